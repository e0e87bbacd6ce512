// Custom-status times: the expiry text, the tooltip, and the minutes a duration choice sends.
// Plain functions (no stores) so rows, avatars, the selector and the dialog share them.
import { formatShortDateTime, formatTime, isSameDay } from './dates'
import type { TimeFormat } from './time-format'

export type StatusTranslate = (key: string, params?: Record<string, unknown>) => string

export type ExpiryDay = 'time' | 'tomorrow' | 'date'

/** Which day an expiry falls on, or null when absent, unparsable or not in the future. */
export function expiryDay(expiresAt: string | null | undefined, now: Date | number = Date.now()): { day: ExpiryDay, at: Date } | null {
  if (!expiresAt) return null
  const at = new Date(expiresAt)
  const current = new Date(now)
  if (Number.isNaN(at.getTime()) || at.getTime() <= current.getTime()) return null
  if (isSameDay(at, current)) return { day: 'time', at }
  const tomorrow = new Date(current)
  tomorrow.setDate(tomorrow.getDate() + 1)
  return { day: isSameDay(at, tomorrow) ? 'tomorrow' : 'date', at }
}

const UNTIL: Record<ExpiryDay, string> = { time: 'auth.status.untilTime', tomorrow: 'auth.status.untilTomorrow', date: 'auth.status.untilDate' }
const KEEP: Record<ExpiryDay, string> = { time: 'auth.status.durationKeepTime', tomorrow: 'auth.status.durationKeepTomorrow', date: 'auth.status.durationKeepDate' }

function dayText(keys: Record<ExpiryDay, string>, expiresAt: string | null | undefined, now: Date | number,
  t: StatusTranslate, locale?: string, timeFormat: TimeFormat = 'auto'): string {
  const found = expiryDay(expiresAt, now)
  if (!found) return ''
  if (found.day === 'date') return t(keys.date, { date: formatShortDateTime(found.at, locale, timeFormat) })
  return t(keys[found.day], { time: formatTime(found.at, locale, timeFormat) })
}

/** "Until 14:30", "Until tomorrow 09:00", "Until Fri, Dec 18, 17:00", or "" when none. */
export function expiryText(expiresAt: string | null | undefined, now: Date | number, t: StatusTranslate,
  locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return dayText(UNTIL, expiresAt, now, t, locale, timeFormat)
}

/** The "keep" choice of the custom status dialog, or "" when the expiry is not in the future. */
export function keepText(expiresAt: string | null | undefined, now: Date | number, t: StatusTranslate,
  locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return dayText(KEEP, expiresAt, now, t, locale, timeFormat)
}

/** The trimmed text and the expiry joined by " · ", leaving out an empty part. */
export function statusTooltip(text: string | null | undefined, expiry: string | null | undefined): string {
  return [(text ?? '').trim(), expiry ?? ''].filter(Boolean).join(' · ')
}

/** What the client lets a custom status text be; the server checks it too. */
export const STATUS_TEXT_MAX = 100

export type DurationKey = '30m' | '1h' | '4h' | 'today' | 'week' | 'none' | 'keep'

export const DURATION_KEYS: readonly Exclude<DurationKey, 'keep'>[] = ['30m', '1h', '4h', 'today', 'week', 'none']

export const DURATION_LABELS: Record<Exclude<DurationKey, 'keep'>, string> = {
  '30m': 'auth.status.duration30min',
  '1h': 'auth.status.duration1hour',
  '4h': 'auth.status.duration4hours',
  'today': 'auth.status.durationToday',
  'week': 'auth.status.durationThisWeek',
  'none': 'auth.status.durationNone',
}

/** Whole minutes since the epoch of each end, subtracted; never below 1. */
export function minutesBetween(start: number, end: number): number {
  return Math.max(1, Math.floor(end / 60_000) - Math.floor(start / 60_000))
}

/** What `status_duration_minutes` carries for a choice made at `now` (null: until cleared). */
export function durationMinutes(key: DurationKey, now: number, currentExpiry?: string | null): number | null {
  switch (key) {
    case '30m': return 30
    case '1h': return 60
    case '4h': return 240
    case 'today': {
      const end = new Date(now)
      end.setHours(23, 59, 59, 999)
      return minutesBetween(now, end.getTime())
    }
    case 'week': {
      const end = new Date(now)
      end.setDate(end.getDate() + ((7 - end.getDay()) % 7))
      end.setHours(23, 59, 59, 999)
      return minutesBetween(now, end.getTime())
    }
    case 'keep': {
      const at = currentExpiry ? new Date(currentExpiry).getTime() : Number.NaN
      return Number.isNaN(at) ? null : minutesBetween(now, at)
    }
    default: return null
  }
}

export interface RecentStatus {
  emoji: string | null
  text: string | null
  duration?: Exclude<DurationKey, 'keep'>
}

export const RECENT_LIMIT = 4

/** The list with `entry` first: nothing added when both parts are empty, one entry per emoji and text. */
export function withRecent(list: readonly RecentStatus[], entry: RecentStatus): RecentStatus[] {
  if (!entry.emoji && !entry.text) return list.slice(0, RECENT_LIMIT)
  const rest = list.filter(r => (r.emoji ?? null) !== (entry.emoji ?? null) || (r.text ?? null) !== (entry.text ?? null))
  return [entry, ...rest].slice(0, RECENT_LIMIT)
}

/** Only well-formed entries survive a read from storage. */
export function parseRecent(raw: string | null): RecentStatus[] | null {
  if (raw === null) return null
  try {
    const value: unknown = JSON.parse(raw)
    if (!Array.isArray(value)) return null
    const ok = (v: unknown) => v === null || v === undefined || typeof v === 'string'
    return value
      .filter((r): r is RecentStatus => !!r && typeof r === 'object' && ok(r.emoji) && ok(r.text))
      .map(r => ({ emoji: r.emoji ?? null, text: r.text ?? null, ...(DURATION_KEYS.includes(r.duration as never) ? { duration: r.duration } : {}) }))
      .slice(0, RECENT_LIMIT)
  }
  catch {
    return null
  }
}

export type StatusExpiry = { kind: 'today' | 'tomorrow' | 'later', at: Date } | null

/** Nothing when absent, unreadable or past; else whether it ends today, tomorrow or later. */
export function statusExpiry(expiresAt: string | null | undefined, now: Date = new Date()): StatusExpiry {
  const found = expiryDay(expiresAt, now)
  if (!found) return null
  return { kind: found.day === 'time' ? 'today' : found.day === 'tomorrow' ? 'tomorrow' : 'later', at: found.at }
}
