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
const toCamel = (name: string) => (name.indexOf('_') < 0 ? name : name.replace(SNAKE, (_, letter: string) => letter.toUpperCase()))

/** What conversion needs to know about one member name, worked out once per name. */
interface NameInfo {
  key: string
  renamed: boolean
  map: boolean
}
// The same few dozen member names come in every event; ids used as member names could grow
// this without end, hence the cap (names past it are worked out each time).
const names = new Map<string, NameInfo>()
const MAX_CACHED_NAMES = 5000

function infoOf(name: string): NameInfo {
  let info = names.get(name)
  if (info === undefined) {
    const key = toCamel(name)
    info = { key, renamed: key !== name, map: MAP_MEMBERS.has(key) }
    if (names.size < MAX_CACHED_NAMES) names.set(name, info)
  }
  return info
}

/** "conversation_id" → "conversationId"; "a_1" keeps its name. */
export function camelKey(name: string): string {
  return infoOf(name).key
}

/**
 * Converts a freshly parsed payload. Lists and objects are converted in place; an object
 * whose member names change is rebuilt. Callers must not hold other references to it.
 */
export function convertKeys(value: unknown): unknown {
  return typeof value === 'object' && value !== null ? convertObject(value) : value
}

// Payloads are converted as they arrive, so this is on the hot path of every event: one walk
// over each object, one name look-up per member, and only objects that need it are rebuilt.
function convertObject(value: object): unknown {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const item: unknown = value[i]
      if (typeof item === 'object' && item !== null) value[i] = convertObject(item)
    }
    return value
  }
  const record = value as Record<string, unknown>
  // Set once the first renamed member is met; members before it are copied over then.
  let out: Record<string, unknown> | null = null
  for (const name in record) {
    const info = infoOf(name)
    let member = record[name]
    if (typeof member === 'object' && member !== null) {
      if (info.map && !Array.isArray(member)) {
        const map = member as Record<string, unknown>
        for (const entry in map) {
          const item = map[entry]
          if (typeof item === 'object' && item !== null) map[entry] = convertObject(item)
        }
      }
      else {
        member = convertObject(member)
        if (out === null) record[name] = member
      }
    }
    if (out === null) {
      if (!info.renamed) continue
      out = {}
      for (const before in record) {
        if (before === name) break
        out[infoOf(before).key] = record[before]
      }
    }
    out[info.key] = member
  }
  return out ?? record
}
