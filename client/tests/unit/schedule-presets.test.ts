import { describe, expect, it } from 'vitest'
import { defaultCustomTime, isFutureTime, parseFutureTime, schedulePresets } from '../../utils/schedule-presets'

// Local times, so the expectations hold in any time zone.
const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0) => new Date(y, mo - 1, d, h, mi, s)
const local = (date: Date) =>
  `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()} ${date.getHours()}:${String(date.getMinutes()).padStart(2, '0')}`

describe('send-later presets', () => {
  // 2026-12-14 is a Monday.
  it.each([
    ['Monday morning', at(2026, 12, 14, 8, 30), ['inOneHour 2026-12-14 9:30', 'thisEvening 2026-12-14 18:00', 'tomorrowMorning 2026-12-15 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['Monday evening, after 18:00', at(2026, 12, 14, 19, 0), ['inOneHour 2026-12-14 20:00', 'tomorrowMorning 2026-12-15 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['Sunday: Monday is tomorrow', at(2026, 12, 20, 10, 0), ['inOneHour 2026-12-20 11:00', 'thisEvening 2026-12-20 18:00', 'tomorrowMorning 2026-12-21 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['Saturday', at(2026, 12, 19, 12, 0), ['inOneHour 2026-12-19 13:00', 'thisEvening 2026-12-19 18:00', 'tomorrowMorning 2026-12-20 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['17:54:59, evening just over 5 minutes away', at(2026, 12, 15, 17, 54, 59), ['inOneHour 2026-12-15 18:54', 'thisEvening 2026-12-15 18:00', 'tomorrowMorning 2026-12-16 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['17:55, evening exactly 5 minutes away', at(2026, 12, 15, 17, 55), ['inOneHour 2026-12-15 18:55', 'tomorrowMorning 2026-12-16 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['17:56', at(2026, 12, 15, 17, 56), ['inOneHour 2026-12-15 18:56', 'tomorrowMorning 2026-12-16 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['18:00', at(2026, 12, 15, 18, 0), ['inOneHour 2026-12-15 19:00', 'tomorrowMorning 2026-12-16 9:00', 'mondayMorning 2026-12-21 9:00']],
    ['month end', at(2026, 4, 30, 23, 30), ['inOneHour 2026-5-1 0:30', 'tomorrowMorning 2026-5-1 9:00', 'mondayMorning 2026-5-4 9:00']],
    ['year end', at(2026, 12, 31, 10, 0), ['inOneHour 2026-12-31 11:00', 'thisEvening 2026-12-31 18:00', 'tomorrowMorning 2027-1-1 9:00', 'mondayMorning 2027-1-4 9:00']],
    ['leap day', at(2028, 2, 28, 7, 0), ['inOneHour 2028-2-28 8:00', 'thisEvening 2028-2-28 18:00', 'tomorrowMorning 2028-2-29 9:00', 'mondayMorning 2028-3-6 9:00']],
  ])('%s', (_name, now, expected) => {
    expect(schedulePresets(now).map(p => `${p.key} ${local(p.at)}`)).toEqual(expected)
  })

  it('one hour is exactly an hour, seconds included', () => {
    const now = at(2026, 12, 15, 10, 0, 42)
    expect(schedulePresets(now)[0]!.at.getTime() - now.getTime()).toBe(3_600_000)
  })
})

describe('the custom time', () => {
  it.each([
    [at(2026, 12, 15, 10, 0, 42), '2026-12-15T10:05'],
    [at(2026, 12, 31, 23, 57, 59), '2027-01-01T00:02'],
    [at(2026, 2, 28, 23, 59), '2026-03-01T00:04'],
  ])('defaults to five minutes ahead without seconds (%s)', (now, expected) => {
    expect(defaultCustomTime(now)).toBe(expected)
  })

  const now = at(2026, 12, 15, 10, 0, 30)
  it.each([
    ['2026-12-15T10:05', at(2026, 12, 15, 10, 5)],
    ['2026-12-15T10:01', at(2026, 12, 15, 10, 1)],
    ['2027-01-01T00:00:15', at(2027, 1, 1, 0, 0, 15)],
    // Same minute as now but earlier, and the past.
    ['2026-12-15T10:00', null],
    ['2026-12-14T23:59', null],
    // Not a real time, or not a field value at all.
    ['2026-02-30T10:00', null],
    ['2026-12-15T24:00', null],
    ['2026-12-15 10:05', null],
    ['tomorrow', null],
    ['', null],
  ])('%j', (value, expected) => {
    expect(parseFutureTime(value, now)).toEqual(expected)
    expect(isFutureTime(value, now)).toBe(expected !== null)
  })

  it('accepts its own default', () => {
    expect(parseFutureTime(defaultCustomTime(now), now)).not.toBeNull()
  })
})
