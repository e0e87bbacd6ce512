// The time-format preference on its own, so the preference stores (loaded with the first page)
// do not carry the date formatters with them.

export type TimeFormat = 'auto' | '24h' | '12h'

export const TIME_FORMATS: readonly TimeFormat[] = ['auto', '24h', '12h']

export function isTimeFormat(value: unknown): value is TimeFormat {
  return value === 'auto' || value === '24h' || value === '12h'
}
