// Fires due reminders as "reminder" events to every socket of their owner,
// once each. It sleeps until the next one is due on the server clock, and
// is asked again whenever reminders or the clock change (tests move the
// clock instead of waiting).
import type { App } from '../app.ts'
import { canReadConversation } from '../store/access.ts'
import type { Reminder } from '../store/types.ts'

// Longer waits are split so that timers stay within what Node accepts.
const MAX_SLEEP_MS = 60 * 60 * 1000

export class ReminderTimer {
  private timer: NodeJS.Timeout | null = null
  private readonly app: App

  constructor(app: App) {
    this.app = app
  }

  check(): void {
    this.stop()
    const now = this.app.clock.now()
    let next = Infinity
    const due: Reminder[] = []
    for (const r of this.app.store.reminders.values()) {
      if (r.firedAt !== null) continue
      if (r.remindAt <= now) due.push(r)
      else next = Math.min(next, r.remindAt)
    }
    for (const r of due.sort((a, b) => a.remindAt - b.remindAt)) this.fire(r, now)
    if (next !== Infinity) {
      this.timer = setTimeout(() => this.check(), Math.min(next - now, MAX_SLEEP_MS))
      this.timer.unref()
    }
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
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
