// Realtime payloads arrive in snake_case; the stores speak camelCase. Member names of records
// are converted at every depth, but the keys of map-valued members are data (emoji such as
// ":party_parrot:", award references, ids) and must reach the stores exactly as REST sends them.

/** Members whose value is a map keyed by data, not a record. */
const MAP_MEMBERS = new Set([
  'reactions',
  'awards',
  'unreadCounts',
  'mentionCounts',
  'unreadThreadCounts',
  'summaries',
  'mentions',
])

const SNAKE = /_([a-z])/g

/** "conversation_id" → "conversationId"; "a_1" keeps its name. */
export function camelKey(name: string): string {
  return name.includes('_') ? name.replace(SNAKE, (_, letter: string) => letter.toUpperCase()) : name
}

export function convertKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(convertKeys)
  if (value === null || typeof value !== 'object') return value
  const out: Record<string, unknown> = {}
  for (const [name, member] of Object.entries(value as Record<string, unknown>)) {
    const key = camelKey(name)
    out[key] = MAP_MEMBERS.has(key) && isPlainObject(member) ? convertMapValues(member) : convertKeys(member)
  }
  return out
}

function convertMapValues(map: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const [key, member] of Object.entries(map)) out[key] = convertKeys(member)
  return out
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}
