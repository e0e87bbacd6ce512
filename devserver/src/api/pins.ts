// Pinned messages of a conversation: workspace owners and admins pin and
// unpin, every reader sees the list, newest pin first.
import type { App } from '../app.ts'
import { forbidden, noContent, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { isWorkspaceAdminOf } from '../store/conversations.ts'
import type { Conversation, Message } from '../store/types.ts'
import { recordActOnMessage } from '../ws/publish.ts'
import { readable } from './conversations.ts'
import { readableMessage } from './messages.ts'
import { messageRecord } from './views.ts'

// The path's message, for a workspace owner or admin who may change pins
// there (not in an archived channel).
function pinnable(ctx: AuthedContext): { message: Message, conversation: Conversation } {
  const found = readableMessage(ctx)
  if (!isWorkspaceAdminOf(ctx.app.store, found.conversation.workspaceId, ctx.auth.user.id)) {
    throw forbidden('Only workspace owners and admins can pin messages')
  }
  if (found.conversation.archivedAt !== null) throw forbidden('This channel is archived')
  if (found.message.type === 'system') throw forbidden('System messages cannot be pinned')
  return found
}

function publishPin(app: App, event: 'message_pinned' | 'message_unpinned', message: Message): void {
  const pinnedBy = message.pinnedById === null ? undefined : app.store.users.get(message.pinnedById)
  app.hub.toConversation(message.conversationId, event, {
    conversationId: message.conversationId,
    messageId: message.id,
    ...(event === 'message_pinned' && message.pinnedAt !== null
      ? { pinnedAt: app.clock.iso(message.pinnedAt), pinnedBy: { id: message.pinnedById, displayName: pinnedBy?.displayName ?? '' } }
      : {}),
  })
}

export const pinRoutes: Route[] = [
  authed('GET', '/conversations/:id/pins', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    const pins = [...app.store.messages.values()]
      .filter(m => m.conversationId === conversation.id && m.pinnedAt !== null && m.deletedAt === null)
      .sort((a, b) => b.pinnedAt! - a.pinnedAt! || (a.id < b.id ? 1 : -1))
      .map((m) => {
        const by = m.pinnedById === null ? undefined : app.store.users.get(m.pinnedById)
        return {
          message: messageRecord(app, m, auth.user.id),
          pinnedAt: app.clock.iso(m.pinnedAt!),
          pinnedBy: { id: m.pinnedById, displayName: by?.displayName ?? '' },
        }
      })
    return ok({ pins })
  }),

  // Pinning a pinned message (or unpinning one that is not) changes
  // nothing and tells nobody.
  authed('POST', '/messages/:id/pin', (ctx) => {
    const { app, auth } = ctx
    const { message } = pinnable(ctx)
    if (message.pinnedAt === null) {
      message.pinnedAt = app.clock.now()
      message.pinnedById = auth.user.id
      publishPin(app, 'message_pinned', message)
      recordActOnMessage(app, 'pin', auth.user.id, message)
    }
    return noContent()
  }),

  authed('DELETE', '/messages/:id/pin', (ctx) => {
    const { app, auth } = ctx
    const { message } = pinnable(ctx)
    if (message.pinnedAt !== null) {
      message.pinnedAt = null
      message.pinnedById = null
      publishPin(app, 'message_unpinned', message)
      recordActOnMessage(app, 'unpin', auth.user.id, message)
    }
    return noContent()
  }),
]
