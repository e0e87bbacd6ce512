// The user's own message bookmarks: setting and clearing one (both
// idempotent) and the list, newest bookmark first.
import { badRequest, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { canReadConversation } from '../store/access.ts'
import { newId } from '../store/ids.ts'
import { readableMessage } from './messages.ts'

const PAGE_DEFAULT = 20
const PAGE_MAX = 100

function whole(text: string | null, name: string, fallback: number, min: number, max: number): number {
  if (text === null || text === '') return fallback
  const n = Number(text)
  if (!Number.isInteger(n) || n < min || n > max) throw badRequest(`${name} must be a whole number from ${min} to ${max}`)
  return n
}

export const bookmarkRoutes: Route[] = [
  authed('POST', '/messages/:id/bookmark', (ctx) => {
    const { app, auth } = ctx
    const { message } = readableMessage(ctx)
    const mine = [...app.store.messageBookmarks.values()].some(b => b.messageId === message.id && b.userId === auth.user.id)
    if (!mine) {
      const id = newId()
      app.store.messageBookmarks.set(id, { id, userId: auth.user.id, messageId: message.id, createdAt: app.clock.now() })
    }
    return noContent()
  }),

  authed('DELETE', '/messages/:id/bookmark', (ctx) => {
    const { app, auth, params } = ctx
    // The user's own bookmark goes even from a message they can no longer
    // read (a stale entry); otherwise the message must be in a conversation
    // they read, so that the answer tells nothing about messages elsewhere.
    // A message deleted meanwhile answers 204: its bookmark is gone, as asked.
    const mine = [...app.store.messageBookmarks.values()].filter(b => b.messageId === params['id'] && b.userId === auth.user.id)
    const message = app.store.messages.get(params['id']!)
    const conversation = message ? app.store.conversations.get(message.conversationId) : undefined
    if (mine.length === 0 && (!conversation || !canReadConversation(app.store, auth.user.id, conversation))) throw notFound('Message not found')
    for (const b of mine) app.store.messageBookmarks.delete(b.id)
    return noContent()
  }),

  // Newest bookmark first; `offset` pages, `workspaceId` narrows. Deleted
  // messages and ones the user can no longer read are left out (and out of
  // `total`), so offsets stay consistent with what is shown.
  authed('GET', '/bookmarks', ({ app, auth, query }) => {
    const limit = whole(query.get('limit'), 'limit', PAGE_DEFAULT, 1, PAGE_MAX)
    const offset = whole(query.get('offset'), 'offset', 0, 0, Number.MAX_SAFE_INTEGER)
    const workspaceId = query.get('workspaceId') || null
    if (workspaceId !== null && !app.store.workspaceMember(workspaceId, auth.user.id)) throw notFound('Workspace not found')
    const entries = [...app.store.messageBookmarks.values()]
      .filter(b => b.userId === auth.user.id)
      .flatMap((b) => {
        const message = app.store.messages.get(b.messageId)
        const conversation = message ? app.store.conversations.get(message.conversationId) : undefined
        const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
        if (!message || message.deletedAt !== null || !conversation || !workspace || workspace.archivedAt !== null) return []
        if ((workspaceId !== null && workspace.id !== workspaceId) || !canReadConversation(app.store, auth.user.id, conversation)) return []
        return [{ b, message }]
      })
      .sort((x, y) => y.b.createdAt - x.b.createdAt || (x.b.id < y.b.id ? 1 : -1))
    const page = entries.slice(offset, offset + limit)
    return ok({
      bookmarks: page.map(({ b, message }) => {
        const sender = app.store.users.get(message.senderId)
        return {
          bookmarkId: b.id,
          bookmarkedAt: app.clock.iso(b.createdAt),
          message: {
            id: message.id,
            conversationId: message.conversationId,
            content: message.content,
            sender: { id: message.senderId, displayName: sender?.displayName ?? '', avatarUrl: sender?.avatarUrl ?? null },
            createdAt: app.clock.iso(message.createdAt),
          },
        }
      }),
      total: entries.length,
      hasMore: offset + page.length < entries.length,
    })
  }),
]
