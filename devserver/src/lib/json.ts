export type JsonObject = { [key: string]: unknown }

export function isPlainObject(value: unknown): value is JsonObject {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false
  const proto: unknown = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

// JSON merge patch: objects merge member by member, null removes a member,
// anything else replaces. Returns a new value; the inputs are not changed.
export function applyMergePatch(target: unknown, patch: unknown): unknown {
  if (!isPlainObject(patch)) return patch
  const result = new Map(Object.entries(isPlainObject(target) ? target : {}))
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) result.delete(key)
    else result.set(key, applyMergePatch(result.get(key), value))
  }
  return Object.fromEntries(result)
}

// Realtime payloads go out with snake_case member names at every depth; the
// client turns them back into camelCase. Only upper-case letters are touched,
// so ids, emoji and lower-case map keys pass unchanged.
export function toSnakeKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(toSnakeKeys)
  if (!isPlainObject(value)) return value
  const out: JsonObject = {}
  for (const [key, v] of Object.entries(value)) {
    out[key.replace(/[A-Z]/g, c => `_${c.toLowerCase()}`)] = toSnakeKeys(v)
  }
  return out
}
