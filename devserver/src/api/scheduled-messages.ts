// Messages the user wrote for later. Each is private to its author until
// it is due; then, on the server clock, it is sent like any other message
// (stored, pushed, counted) by the scheduled-message timer.
import type { App } from '../app.ts'
import { created, fieldProblem, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { addScheduledMessage } from '../store/builders.ts'
import { postRefusal } from '../store/conversations.ts'
import type { Id, Message, ScheduledMessage } from '../store/types.ts'
import { readable } from './conversations.ts'
import { readContent, readFormat, refusePosting, storeMessage } from './messages.ts'

export function scheduledMessageRecord(app: App, s: ScheduledMessage) {
  return {
    id: s.id,
    conversationId: s.conversationId,
    content: s.content,
    format: s.format,
    scheduledAt: app.clock.iso(s.scheduledAt),
    replyToId: s.replyToId,
    createdAt: app.clock.iso(s.createdAt),
  }
}

// Sends a due message as its author, if they may still post there (and a
// thread it answers is still there); otherwise it is dropped unsent.
export function deliverScheduled(app: App, s: ScheduledMessage): Message | null {
  app.store.scheduledMessages.delete(s.id)
  const conversation = app.store.conversations.get(s.conversationId)
  const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
  const author = app.store.users.get(s.userId)
  if (!conversation || !workspace || workspace.archivedAt !== null || !author || author.deactivatedAt !== null) return null
  if (postRefusal(app.store, s.userId, conversation) !== null) return null
  const parent = s.replyToId === null ? undefined : app.store.messages.get(s.replyToId)
  if (s.replyToId !== null && (!parent || parent.deletedAt !== null)) return null
  return storeMessage(app, conversation, {
    conversationId: conversation.id, senderId: s.userId, content: s.content, format: s.format,
    replyToId: s.replyToId, createdAt: app.clock.now(),
  })
}

// Delivers what is due at `now`, oldest first; answers the next due time.
export function deliverDue(app: App, now: number): number {
  let next = Infinity
  const due: ScheduledMessage[] = []
  for (const s of app.store.scheduledMessages.values()) {
    if (s.scheduledAt <= now) due.push(s)
    else next = Math.min(next, s.scheduledAt)
  }
  for (const s of due.sort((a, b) => a.scheduledAt - b.scheduledAt || a.createdAt - b.createdAt)) deliverScheduled(app, s)
  return next
}

export const scheduledMessageRoutes: Route[] = [
  // The user's own messages waiting in the conversation, soonest first.
  authed('GET', '/conversations/:id/scheduled-messages', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    const mine = [...app.store.scheduledMessages.values()]
      .filter(s => s.conversationId === conversation.id && s.userId === auth.user.id)
      .sort((a, b) => a.scheduledAt - b.scheduledAt)
    return ok({ scheduledMessages: mine.map(s => scheduledMessageRecord(app, s)) })
  }),

  authed('POST', '/conversations/:id/scheduled-messages', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    refusePosting(app, auth.user.id, conversation)
    const f = new Fields(ctx.body)
    const content = readContent(f)
    const format = readFormat(f, 'plain')
    const at = f.get('scheduledAt')
    const scheduledAt = typeof at === 'string' ? Date.parse(at) : NaN
    if (Number.isNaN(scheduledAt)) f.add('scheduledAt', 'scheduledAt must be an ISO 8601 time')
    else if (scheduledAt <= app.clock.now()) f.add('scheduledAt', 'scheduledAt must be in the future')
    const attachmentIds = f.get('attachmentIds')
    if (attachmentIds !== undefined && attachmentIds !== null && !(Array.isArray(attachmentIds) && attachmentIds.length === 0)) {
      f.add('attachmentIds', 'Messages with attachments cannot be scheduled')
    }
    const replyToId = f.get('replyToId') ?? null
    if (replyToId !== null && typeof replyToId !== 'string') f.add('replyToId', 'replyToId must be a message id')
    f.check()
    if (typeof replyToId === 'string') {
      const parent = app.store.messages.get(replyToId)
      if (!parent || parent.conversationId !== conversation.id || parent.deletedAt !== null || parent.replyToId !== null) {
        throw fieldProblem(400, 'replyToId', 'replyToId must be a top-level message of this conversation')
      }
    }
    const scheduled = addScheduledMessage(app.store, {
      conversationId: conversation.id, userId: auth.user.id, content, format, replyToId: replyToId as Id | null,
      scheduledAt, createdAt: app.clock.now(),
    })
    app.scheduledTimer.check()
    return created({ scheduledMessage: scheduledMessageRecord(app, scheduled) })
  }),

  authed('DELETE', '/scheduled-messages/:id', ({ app, auth, params }) => {
    const scheduled = app.store.scheduledMessages.get(params['id']!)
    if (!scheduled || scheduled.userId !== auth.user.id) throw notFound('Scheduled message not found')
    app.store.scheduledMessages.delete(scheduled.id)
    app.scheduledTimer.check()
    return noContent()
  }),
]
