import { describe, expect, it } from 'vitest'
import { durationMinutes, expiryText, keepText, minutesBetween, parseRecent, statusTooltip, withRecent, type RecentStatus } from '../../utils/status-expiry'

const t = (key: string, params?: Record<string, unknown>) => `${key.split('.').pop()}:${Object.values(params ?? {}).join()}`
// Local times: the test process runs in the machine's zone, so build instants from local parts.
const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, s, ms).getTime()

describe('expiry text', () => {
  const now = at(2026, 12, 16, 10, 0) // a Wednesday
  it.each([
    [null, ''],
    ['not a date', ''],
    [new Date(now - 1000).toISOString(), ''],
    [new Date(now).toISOString(), ''],
    [new Date(at(2026, 12, 16, 14, 5)).toISOString(), 'untilTime:14:05'],
    [new Date(at(2026, 12, 17, 9, 0)).toISOString(), 'untilTomorrow:09:00'],
    [new Date(at(2026, 12, 18, 17, 0)).toISOString(), 'untilDate:Fri 18 Dec, 17:00'],
  ])('%s → %s', (expires, text) => {
    expect(expiryText(expires, now, t, 'en-GB', '24h')).toBe(text)
  })

  it('honours the 12-hour preference; "keep" follows the same rule with its own words', () => {
    const expires = new Date(at(2026, 12, 16, 14, 5)).toISOString()
    expect(expiryText(expires, now, t, 'en-US', '12h')).toBe('untilTime:02:05 PM')
    expect(keepText(expires, now, t, 'en-GB', '24h')).toBe('durationKeepTime:14:05')
    expect(keepText(new Date(now - 60_000).toISOString(), now, t)).toBe('')
  })

  it('tooltip joins the trimmed text and the expiry, leaving out an empty part', () => {
    expect(statusTooltip('  In a meeting ', 'Until 10:30')).toBe('In a meeting · Until 10:30')
    expect(statusTooltip('   ', 'Until 10:30')).toBe('Until 10:30')
    expect(statusTooltip('Lunch', '')).toBe('Lunch')
  })
})

describe('duration minutes', () => {
  it.each([
    ['Sunday 22:00:30, this week', at(2026, 12, 20, 22, 0, 30), 'week', 119],
    ['Wednesday 10:00, this week runs to Sunday 23:59', at(2026, 12, 16, 10, 0), 'week', 4 * 1440 + 13 * 60 + 59],
    ['today at 23:59:30 is still at least a minute', at(2026, 12, 16, 23, 59, 30), 'today', 1],
    ['today at 22:00:30', at(2026, 12, 16, 22, 0, 30), 'today', 119],
    ['fixed choices', at(2026, 12, 16, 10, 0), '4h', 240],
    ['none keeps it until cleared', at(2026, 12, 16, 10, 0), 'none', null],
  ] as const)('%s', (_name, now, key, minutes) => {
    expect(durationMinutes(key, now)).toBe(minutes)
  })

  it('"keep" counts whole minutes to the current expiry', () => {
    const now = at(2026, 12, 16, 10, 0, 50)
    expect(durationMinutes('keep', now, new Date(at(2026, 12, 16, 10, 30, 10)).toISOString())).toBe(30)
    expect(minutesBetween(at(2026, 12, 16, 10, 0, 59), at(2026, 12, 16, 10, 1, 0))).toBe(1)
    expect(minutesBetween(10, 5)).toBe(1)
  })
})

describe('recent statuses', () => {
  const meeting: RecentStatus = { emoji: '🗓', text: 'In a meeting', duration: '30m' }
  it('one entry per emoji and text, newest first, at most 4, nothing for an empty status', () => {
    let list = withRecent([], meeting)
    list = withRecent(list, { ...meeting, duration: '1h' })
    expect(list).toEqual([{ ...meeting, duration: '1h' }])
    for (const text of ['a', 'b', 'c', 'd']) list = withRecent(list, { emoji: null, text })
    expect(list.map(r => r.text)).toEqual(['d', 'c', 'b', 'a'])
    expect(withRecent(list, { emoji: null, text: null })).toEqual(list)
  })

  it('reads only well-formed lists', () => {
    expect(parseRecent(null)).toBeNull()
    expect(parseRecent('{')).toBeNull()
    expect(parseRecent('[{"emoji":"🌴","text":null,"duration":"week"},{"emoji":3},{"text":"x","duration":"keep"}]'))
      .toEqual([{ emoji: '🌴', text: null, duration: 'week' }, { emoji: null, text: 'x' }])
  })
})
