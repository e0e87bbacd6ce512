// A person's local time in their own zone. One formatter per zone for the whole directory:
// creating an Intl formatter costs far more than using one.

const formatters = new Map<string, Intl.DateTimeFormat | null>()
let created = 0

function formatterFor(zone: string): Intl.DateTimeFormat | null {
  if (formatters.has(zone)) return formatters.get(zone)!
  let formatter: Intl.DateTimeFormat | null = null
  try {
    formatter = new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
    created++
  }
  catch {
    // An unknown zone shows no time.
  }
  formatters.set(zone, formatter)
  return formatter
}

/** "HH:MM" in the zone, or "" for a missing or unknown zone. */
export function localTimeIn(zone: string | null | undefined, now: Date = new Date()): string {
  if (!zone) return ''
  const formatter = formatterFor(zone)
  if (!formatter) return ''
  const parts = formatter.formatToParts(now)
  const hour = parts.find(p => p.type === 'hour')?.value ?? ''
  const minute = parts.find(p => p.type === 'minute')?.value ?? ''
  return hour && minute ? `${hour}:${minute}` : ''
}

/** How many formatters were made so far (benchmarks compare it with the number of zones). */
export function zoneFormattersCreated(): number {
  return created
}
