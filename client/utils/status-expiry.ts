// When a custom status ends, as the profile and status views word it.

export type StatusExpiry = { kind: 'today' | 'tomorrow' | 'later', at: Date } | null

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()

/** Nothing when absent, unreadable or past; else whether it ends today, tomorrow or later. */
export function statusExpiry(expiresAt: string | null | undefined, now: Date = new Date()): StatusExpiry {
  if (!expiresAt) return null
  const at = new Date(expiresAt)
  if (Number.isNaN(at.getTime()) || at.getTime() <= now.getTime()) return null
  const tomorrow = new Date(now)
  tomorrow.setDate(now.getDate() + 1)
  return { kind: sameDay(at, now) ? 'today' : sameDay(at, tomorrow) ? 'tomorrow' : 'later', at }
}
