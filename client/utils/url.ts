// Address rules shared by the server registry, discovery and the API client.

/**
 * Trimmed, with "https://" unless the address names http or https (lower case),
 * without trailing "/". The empty string means there is no address.
 */
export function normaliseUrl(input: string | null | undefined): string {
  const trimmed = (input ?? '').trim()
  if (!trimmed) return ''
  const withScheme = trimmed.startsWith('http://') || trimmed.startsWith('https://') ? trimmed : `https://${trimmed}`
  return withScheme.replace(/\/+$/, '')
}

/** The address without trailing "/", for comparing a configured address with a record. */
export function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '')
}

function dashed(text: string): string {
  return text.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '')
}

/**
 * Route name of a server: its host name with "." turned into "-", plus "-" and the
 * port when one is named. Scheme and path take no part, so one host reached two
 * ways shares a slug.
 */
export function generateSlug(url: string): string {
  try {
    const parsed = new URL(url)
    const host = parsed.hostname.replace(/\./g, '-')
    return parsed.port ? `${host}-${parsed.port}` : host
  }
  catch {
    return dashed(url)
  }
}

/** Names every per-server store ("auth-" + key and so on). */
export function serverKey(url: string): string {
  return dashed(url)
}

/** A secure typed address never leads to an insecure API. */
export function allowsCandidate(typed: string, candidate: string): boolean {
  return !typed.startsWith('https://') || candidate.startsWith('https://')
}

function hasControlOrSpace(text: string): boolean {
  for (const char of text) {
    const code = char.charCodeAt(0)
    if (code < 0x21 || code === 0x7F || /\s/.test(char)) return true
  }
  return false
}

/**
 * A redirect target that stays inside the app: a path starting with "/" not
 * followed by "/" or "\". Control characters and blanks are refused as well,
 * because browsers drop some of them and "/<tab>/host" would become "//host".
 */
export function localRedirect(value: unknown): string | null {
  if (typeof value !== 'string' || !value.startsWith('/')) return null
  if (value[1] === '/' || value[1] === '\\' || hasControlOrSpace(value)) return null
  const base = 'http://app.invalid'
  try {
    return new URL(value, base).origin === base ? value : null
  }
  catch {
    return null
  }
}

export const DEFAULT_WS_PORT = 9000

/**
 * The realtime address of a server: the announced wsUrl as is when it is a ws(s) address
 * (only wss for an HTTPS server); else "/ws" on the same host over wss for an HTTPS server,
 * or over ws on wsPort (9000 when unset) for a plain one. The empty string means no
 * connection is made.
 */
export function deriveWebSocketUrl(url: string, wsPort?: number | null, wsUrl?: string | null): string {
  let parsed: URL
  try {
    parsed = new URL(url)
  }
  catch {
    return ''
  }
  // The token travels in the address: a secure server never leads to a plain socket.
  const secure = parsed.protocol === 'https:'
  if (wsUrl && (secure ? /^wss:\/\//i : /^wss?:\/\//i).test(wsUrl)) return wsUrl
  if (parsed.protocol === 'https:') return `wss://${parsed.host}/ws`
  return `ws://${parsed.hostname}:${wsPort || DEFAULT_WS_PORT}/ws`
}
