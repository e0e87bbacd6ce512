// Runs work that falls due on the server clock: it sleeps until the next
// due time and is asked again whenever the records or the clock change
// (tests move the clock instead of waiting).
import type { Clock } from '../clock.ts'

// Longer waits are split so that timers stay within what Node accepts.
const MAX_SLEEP_MS = 60 * 60 * 1000

export abstract class DueTimer {
  private timer: NodeJS.Timeout | null = null
  private readonly clock: Clock

  constructor(clock: Clock) {
    this.clock = clock
  }

  // Does what is due at `now` and answers when the next thing falls due (Infinity: nothing left).
  protected abstract runDue(now: number): number

  check(): void {
    this.stop()
    const now = this.clock.now()
    const next = this.runDue(now)
    if (next !== Infinity) {
      this.timer = setTimeout(() => this.check(), Math.max(0, Math.min(next - now, MAX_SLEEP_MS)))
      this.timer.unref()
    }
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }
}
