// The five availabilities, in the order the status selector lists them.
export const STATUSES = ['online', 'away', 'busy', 'dnd', 'offline'] as const
export type Availability = typeof STATUSES[number]

export const isAvailability = (value: unknown): value is Availability =>
  typeof value === 'string' && (STATUSES as readonly string[]).includes(value)
