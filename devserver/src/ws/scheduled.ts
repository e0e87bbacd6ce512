// Sends scheduled messages when the server clock reaches their time.
import type { App } from '../app.ts'
import { deliverDue } from '../api/scheduled-messages.ts'
import { DueTimer } from './due-timer.ts'

export class ScheduledMessageTimer extends DueTimer {
  private readonly app: App

  constructor(app: App) {
    super(app.clock)
    this.app = app
  }

  protected runDue(now: number): number {
    return deliverDue(this.app, now)
  }
}
