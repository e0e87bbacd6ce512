// Fires due reminders as "reminder" events to every socket of their owner,
// once each, on the server clock (see DueTimer).
import type { App } from '../app.ts'
import { canReadConversation } from '../store/access.ts'
import type { Reminder } from '../store/types.ts'
import { DueTimer } from './due-timer.ts'

export class ReminderTimer extends DueTimer {
  private readonly app: App

  constructor(app: App) {
    super(app.clock)
    this.app = app
  }

  protected runDue(now: number): number {
    let next = Infinity
    const due: Reminder[] = []
    for (const r of this.app.store.reminders.values()) {
      if (r.firedAt !== null) continue
      if (r.remindAt <= now) due.push(r)
      else next = Math.min(next, r.remindAt)
    }
    for (const r of due.sort((a, b) => a.remindAt - b.remindAt)) this.fire(r, now)
    return next
  }

  private fire(reminder: Reminder, now: number): void {
    reminder.firedAt = now
    // The text is the user's own; where it points is shown only while they
    // may still read it.
    const conversation = reminder.conversationId === null ? undefined : this.app.store.conversations.get(reminder.conversationId)
    const reachable = conversation !== undefined && canReadConversation(this.app.store, reminder.userId, conversation)
    this.app.hub.toUser(reminder.userId, 'reminder', {
      id: reminder.id,
      reminderId: reminder.id,
      content: reminder.content,
      remindAt: this.app.clock.iso(reminder.remindAt),
      conversationId: reachable ? reminder.conversationId : null,
      messageId: reachable ? reminder.messageId : null,
    })
  }
}
