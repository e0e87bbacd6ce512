import { describe, expect, it } from 'vitest'
import {
  formatFullDateTime,
  formatLongDate,
  formatRelative,
  formatShortDateTime,
  formatTime,
  formatWeekdayTime,
  isSameDay,
  isYesterday,
} from '../../utils/dates'

// Local time, so the expectations hold in any time zone.
const afternoon = new Date(2025, 2, 4, 14, 5)
const morning = new Date(2025, 2, 4, 9, 7)

describe('time-bearing formats follow the time format', () => {
  it.each([
    ['en', 'auto', afternoon, /^02:05\sPM$/],
    ['en', '24h', afternoon, /^14:05$/],
    ['en', '12h', morning, /^09:07\sAM$/],
    ['tr', 'auto', afternoon, /^14:05$/],
    ['tr', '12h', afternoon, /^ÖS\s02:05$/],
    ['en', '24h', new Date(2025, 2, 4, 0, 30), /^00:30$/],
  ] as const)('time in %s, %s', (locale, timeFormat, date, pattern) => {
    expect(formatTime(date, locale, timeFormat)).toMatch(pattern)
  })

  it('applies the clock to the short and full date-time too', () => {
    expect(formatShortDateTime(afternoon, 'en', '24h')).toMatch(/^Tue, Mar 4,? 14:05$/)
    expect(formatShortDateTime(afternoon, 'en', 'auto')).toMatch(/^Tue, Mar 4,? 02:05\sPM$/)
    expect(formatFullDateTime(afternoon, 'en', '24h')).toMatch(/^Mar 4, 2025,? 14:05$/)
    expect(formatFullDateTime(afternoon, 'tr', '12h')).toMatch(/^4 Mar 2025 ÖS\s02:05$/)
    expect(formatWeekdayTime(afternoon, 'en', '24h')).toMatch(/^Tue,? 14:05$/)
    expect(formatWeekdayTime(morning, 'en', 'auto')).toMatch(/^Tue,? 09:07\sAM$/)
    expect(formatWeekdayTime(afternoon, 'tr', 'auto')).toMatch(/^Sal,? 14:05$/)
  })

  it('writes the long date without a clock', () => {
    expect(formatLongDate(afternoon, 'en')).toBe('March 4, 2025')
    expect(formatLongDate(afternoon, 'tr')).toBe('4 Mart 2025')
  })

  it('falls back to the platform default for a language the formatter does not know', () => {
    expect(formatLongDate(afternoon, 'zz-invalid-')).toBe(formatLongDate(afternoon, undefined))
    expect(formatTime('not a date', 'en')).toBe('')
  })
})

describe('relative time', () => {
  const now = new Date(2025, 2, 4, 12, 0, 0)
  const at = (seconds: number) => new Date(now.getTime() + seconds * 1000)

  it.each([
    [0, 'now'],
    [-59, 'now'],
    [30, 'now'],
    [-60, '1 minute ago'],
    [-150, '3 minutes ago'],
    [2 * 3600, 'in 2 hours'],
    [-86_400, 'yesterday'],
    [-1.4 * 86_400, 'yesterday'],
    [86_400, 'tomorrow'],
    [-8 * 86_400, 'last week'],
    [-2_592_000, 'last month'],
    [-31_536_000 * 2, '2 years ago'],
  ])('%i s gives %s in English', (seconds, text) => {
    expect(formatRelative(at(seconds), 'en', now)).toBe(text)
  })

  it('uses the language\'s wording', () => {
    expect(formatRelative(at(-86_400), 'tr', now)).toBe('dün')
    expect(formatRelative(at(0), 'tr', now)).toBe('şimdi')
  })
})

describe('calendar days', () => {
  it.each([
    [new Date(2025, 2, 4, 0, 0), new Date(2025, 2, 4, 23, 59), true],
    [new Date(2025, 2, 3, 23, 59), new Date(2025, 2, 4, 0, 0), false],
    [new Date(2024, 2, 4, 12), new Date(2025, 2, 4, 12), false],
  ])('same day: %s and %s → %s', (a, b, same) => {
    expect(isSameDay(a, b)).toBe(same)
  })

  it.each([
    [new Date(2025, 2, 3, 23, 59), new Date(2025, 2, 4, 0, 1), true],
    [new Date(2025, 2, 4, 0, 1), new Date(2025, 2, 4, 23, 0), false],
    [new Date(2024, 11, 31, 8), new Date(2025, 0, 1, 8), true],
    [new Date(2025, 1, 28, 8), new Date(2025, 2, 1, 8), true],
    [new Date(2025, 2, 2, 23), new Date(2025, 2, 4, 0, 1), false],
  ])('yesterday: %s seen on %s → %s', (date, now, yesterday) => {
    expect(isYesterday(date, now)).toBe(yesterday)
  })
})
