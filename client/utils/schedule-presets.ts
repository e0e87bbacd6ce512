// The "Send later" choices, in local time.

export type SchedulePresetKey = 'inOneHour' | 'thisEvening' | 'tomorrowMorning' | 'mondayMorning'

export interface SchedulePreset {
  key: SchedulePresetKey
  at: Date
}

const MINUTE = 60_000
/** "This evening" is left out when 18:00 is this close or already past. */
const EVENING_MARGIN = 5 * MINUTE

// Built from calendar fields, so month and year ends and clock changes come out right.
const atLocal = (now: Date, dayOffset: number, hours: number) =>
  new Date(now.getFullYear(), now.getMonth(), now.getDate() + dayOffset, hours, 0, 0, 0)

export function schedulePresets(now: Date): SchedulePreset[] {
  const presets: SchedulePreset[] = [{ key: 'inOneHour', at: new Date(now.getTime() + 60 * MINUTE) }]
  const evening = atLocal(now, 0, 18)
  if (evening.getTime() - now.getTime() > EVENING_MARGIN) presets.push({ key: 'thisEvening', at: evening })
  presets.push({ key: 'tomorrowMorning', at: atLocal(now, 1, 9) })
  // Days until the next Monday; a Monday looks a week ahead.
  const toMonday = (8 - now.getDay()) % 7 || 7
  presets.push({ key: 'mondayMorning', at: atLocal(now, toMonday, 9) })
  return presets
}

const pad = (n: number) => String(n).padStart(2, '0')

/** A local time as a date-time field's value ("2026-12-15T18:05"). */
export function toDateTimeLocal(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`
}

/** The custom field's starting value: five minutes from now, without seconds. */
export function defaultCustomTime(now: Date): string {
  return toDateTimeLocal(new Date(now.getTime() + 5 * MINUTE))
}

const FIELD_VALUE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/

/** The field's value as a local time when it is a real time after `now`, else null. */
export function parseFutureTime(value: string, now: Date): Date | null {
  const match = FIELD_VALUE.exec(value.trim())
  if (!match) return null
  const [year, month, day, hours, minutes, seconds] = match.slice(1).map(part => Number(part ?? 0)) as [number, number, number, number, number, number]
  const date = new Date(year, month - 1, day, hours, minutes, seconds)
  // Rolled-over fields ("02-30", "24:00") are not a time the user meant.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day
    || date.getHours() !== hours || date.getMinutes() !== minutes) return null
  return date.getTime() > now.getTime() ? date : null
}

export function isFutureTime(value: string, now: Date): boolean {
  return parseFutureTime(value, now) !== null
}
