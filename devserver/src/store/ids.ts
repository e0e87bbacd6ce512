import { createHash, randomBytes, randomUUID } from 'node:crypto'

export function newId(): string {
  return randomUUID()
}

// Seeded records get stable ids so that fixtures, bookmarks and e2e tests can
// refer to them across restarts: a name-based UUID (version 5 layout).
export function seedId(name: string): string {
  const h = createHash('sha1').update('korvaz-devserver-seed:').update(name).digest()
  h[6] = (h[6]! & 0x0f) | 0x50
  h[8] = (h[8]! & 0x3f) | 0x80
  const hex = h.subarray(0, 16).toString('hex')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

// An unguessable secret for tokens and links.
export function newSecret(bytes = 32): string {
  return randomBytes(bytes).toString('base64url')
}

export function sha256(text: string): string {
  return createHash('sha256').update(text).digest('hex')
}
