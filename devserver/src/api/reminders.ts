// The user's reminders. Due ones are pushed as "reminder" events by the
// app's reminder timer (ws/reminders.ts).
import type { App } from '../app.ts'
import { created, fieldProblem, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { canReadConversation } from '../store/access.ts'
import { addReminder } from '../store/builders.ts'
import type { Id } from '../store/types.ts'
import { reminderRecord } from './views.ts'

const CONTENT_MAX = 1000

// A message or conversation a reminder may point at: one the user can read.
// The message decides the conversation when only it is given.
export function reminderTarget(app: App, userId: Id, messageId: unknown, conversationId: unknown): { messageId: Id | null, conversationId: Id | null } {
  if (messageId !== undefined && messageId !== null && typeof messageId !== 'string') {
    throw fieldProblem(400, 'messageId', 'messageId must be a message id')
  }
  if (conversationId !== undefined && conversationId !== null && typeof conversationId !== 'string') {
    throw fieldProblem(400, 'conversationId', 'conversationId must be a conversation id')
  }
  const message = messageId ? app.store.messages.get(messageId) : undefined
  if (messageId && (!message || message.deletedAt !== null)) throw fieldProblem(400, 'messageId', 'Unknown message')
  const convId = (conversationId as string | null | undefined) || message?.conversationId || null
  if (message && convId !== message.conversationId) {
    throw fieldProblem(400, 'conversationId', 'The message is not in this conversation')
  }
  const conversation = convId === null ? undefined : app.store.conversations.get(convId)
  if (convId !== null && (!conversation || !canReadConversation(app.store, userId, conversation))) {
    throw fieldProblem(400, message ? 'messageId' : 'conversationId', message ? 'Unknown message' : 'Unknown conversation')
  }
  return { messageId: message?.id ?? null, conversationId: convId }
}

export const reminderRoutes: Route[] = [
  authed('POST', '/reminders', ({ app, auth, body }) => {
    const f = new Fields(body)
    const content = f.requiredString('content', 'Content', { maxLength: CONTENT_MAX })
    const at = f.get('remindAt')
    const remindAt = typeof at === 'string' ? Date.parse(at) : NaN
    if (Number.isNaN(remindAt)) f.add('remindAt', 'remindAt must be an ISO 8601 time')
    else if (remindAt <= app.clock.now()) f.add('remindAt', 'remindAt must be in the future')
    f.check()
    const target = reminderTarget(app, auth.user.id, f.get('messageId'), f.get('conversationId'))
    const reminder = addReminder(app.store, { userId: auth.user.id, content, remindAt, ...target, createdAt: app.clock.now() })
    app.reminderTimer.check()
    return created({ reminder: reminderRecord(app, reminder) })
  }),

  // Those still to come, soonest first.
  authed('GET', '/reminders', ({ app, auth }) => {
    const reminders = [...app.store.reminders.values()]
      .filter(r => r.userId === auth.user.id && r.firedAt === null)
      .sort((a, b) => a.remindAt - b.remindAt)
    return ok({ reminders: reminders.map(r => reminderRecord(app, r)) })
  }),

  authed('DELETE', '/reminders/:id', ({ app, auth, params }) => {
    const reminder = app.store.reminders.get(params['id']!)
    if (!reminder || reminder.userId !== auth.user.id) throw notFound('Reminder not found')
    app.store.reminders.delete(reminder.id)
    app.reminderTimer.check()
    return noContent()
  }),
]
