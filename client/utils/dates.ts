// Date and time texts in the interface language, honouring the time-format preference.

import type { TimeFormat } from './time-format'

export type DateInput = Date | string | number

const toDate = (value: DateInput): Date => (value instanceof Date ? value : new Date(value))

interface LocaleAware {
  supportedLocalesOf(locales: string[]): string[]
}

/** The language when the platform's formatter supports it, else undefined (the platform default). */
function formatterLocale(locale: string | undefined, formatter: LocaleAware = Intl.DateTimeFormat): string | undefined {
  if (!locale) return undefined
  try {
    return formatter.supportedLocalesOf([locale]).length > 0 ? locale : undefined
  }
  catch {
    return undefined
  }
}

// "auto" leaves the 12/24-hour choice to the language.
function clockOptions(timeFormat: TimeFormat): Intl.DateTimeFormatOptions {
  if (timeFormat === '24h') return { hourCycle: 'h23' }
  if (timeFormat === '12h') return { hour12: true }
  return {}
}

const isValid = (date: Date) => !Number.isNaN(date.getTime())

// An invalid date gives an empty text rather than breaking the view that shows it.
function format(date: DateInput, locale: string | undefined, options: Intl.DateTimeFormatOptions): string {
  const value = toDate(date)
  return isValid(value) ? new Intl.DateTimeFormat(formatterLocale(locale), options).format(value) : ''
}

/** Hour and minute, 2-digit. */
export function formatTime(date: DateInput, locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return format(date, locale, { hour: '2-digit', minute: '2-digit', ...clockOptions(timeFormat) })
}

/** Short weekday, hour and minute ("Tue 09:00"). */
export function formatWeekdayTime(date: DateInput, locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return format(date, locale, { weekday: 'short', hour: '2-digit', minute: '2-digit', ...clockOptions(timeFormat) })
}

/** Numeric year, long month name, numeric day. */
export function formatLongDate(date: DateInput, locale?: string): string {
  return format(date, locale, { year: 'numeric', month: 'long', day: 'numeric' })
}

/** Short weekday, short month, numeric day, hour and minute. */
export function formatShortDateTime(date: DateInput, locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return format(date, locale, {
    weekday: 'short', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', ...clockOptions(timeFormat),
  })
}

/** Numeric year, short month, numeric day, hour and minute. */
export function formatFullDateTime(date: DateInput, locale?: string, timeFormat: TimeFormat = 'auto'): string {
  return format(date, locale, {
    year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', ...clockOptions(timeFormat),
  })
}

const RELATIVE_UNITS: readonly [Intl.RelativeTimeFormatUnit, number][] = [
  ['year', 31_536_000],
  ['month', 2_592_000],
  ['week', 604_800],
  ['day', 86_400],
  ['hour', 3_600],
  ['minute', 60],
]

/** "now", "5 minutes ago", "yesterday", "in 2 hours": the largest whole unit that fits, rounded. */
export function formatRelative(date: DateInput, locale?: string, now: DateInput = Date.now()): string {
  const seconds = (toDate(date).getTime() - toDate(now).getTime()) / 1000
  if (Number.isNaN(seconds)) return ''
  const words = new Intl.RelativeTimeFormat(formatterLocale(locale, Intl.RelativeTimeFormat), { numeric: 'auto' })
  const size = Math.abs(seconds)
  for (const [unit, unitSeconds] of RELATIVE_UNITS) {
    // Rounded away from the present alike in both directions.
    if (size >= unitSeconds) return words.format(Math.sign(seconds) * Math.round(size / unitSeconds), unit)
  }
  return words.format(0, 'second')
}

/** Same calendar day in local time. */
export function isSameDay(a: DateInput, b: DateInput): boolean {
  const x = toDate(a)
  const y = toDate(b)
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate()
}

/** The calendar day before `now`'s, in local time. */
export function isYesterday(date: DateInput, now: DateInput = new Date()): boolean {
  const yesterday = new Date(toDate(now))
  yesterday.setDate(yesterday.getDate() - 1)
  return isSameDay(date, yesterday)
}
