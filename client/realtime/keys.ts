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
// The same few dozen member names come in every event.
const names = new Map<string, string>()
const MAX_CACHED_NAMES = 5000

/** "conversation_id" → "conversationId"; "a_1" keeps its name. */
export function camelKey(name: string): string {
  if (name.indexOf('_') < 0) return name
  let out = names.get(name)
  if (out === undefined) {
    out = name.replace(SNAKE, (_, letter: string) => letter.toUpperCase())
    if (names.size < MAX_CACHED_NAMES) names.set(name, out)
  }
  return out
}

/**
 * Converts a freshly parsed payload. Lists and objects are converted in place; an object
 * whose member names change is rebuilt. Callers must not hold other references to it.
 */
export function convertKeys(value: unknown): unknown {
  if (typeof value !== 'object' || value === null) return value
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = convertKeys(value[i])
    return value
  }
  const record = value as Record<string, unknown>
  let renamed = false
  for (const name in record) {
    const key = camelKey(name)
    if (key !== name) renamed = true
    const member = record[name]
    if (typeof member !== 'object' || member === null) continue
    if (MAP_MEMBERS.has(key) && !Array.isArray(member)) {
      const map = member as Record<string, unknown>
      for (const entry in map) map[entry] = convertKeys(map[entry])
    }
    else {
      record[name] = convertKeys(member)
    }
  }
  if (!renamed) return record
  const out: Record<string, unknown> = {}
  for (const name in record) out[camelKey(name)] = record[name]
  return out
}
