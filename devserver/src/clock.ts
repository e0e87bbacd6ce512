// Server time. Tests move it with an offset (token expiry, reminders,
// scheduled messages) instead of waiting.
export class Clock {
  offsetMs = 0

  now(): number {
    return Date.now() + this.offsetMs
  }

  iso(ms: number = this.now()): string {
    return new Date(ms).toISOString()
  }
}

export function isoOrNull(ms: number | null): string | null {
  return ms === null ? null : new Date(ms).toISOString()
}
