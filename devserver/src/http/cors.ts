import type { IncomingMessage, ServerResponse } from 'node:http'

// Any origin may call: browsers, the desktop app ("korvaz://app") and
// plain-browser builds on other ports. Requests carry bearer tokens, not
// cookies, so reflecting the origin opens nothing that "*" would not.
const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS'
const DEFAULT_ALLOWED_HEADERS = 'Authorization, Content-Type, Accept, Accept-Language, X-Korvaz-Client'
const EXPOSED_HEADERS = 'Content-Disposition, Retry-After'

export function applyCors(req: IncomingMessage, res: ServerResponse): void {
  const origin = req.headers.origin
  res.setHeader('Access-Control-Allow-Origin', origin ?? '*')
  if (origin) res.setHeader('Vary', 'Origin')
  res.setHeader('Access-Control-Expose-Headers', EXPOSED_HEADERS)
}

// Answers a preflight; true when the request was one.
export function handlePreflight(req: IncomingMessage, res: ServerResponse): boolean {
  if (req.method !== 'OPTIONS') return false
  const requested = req.headers['access-control-request-headers']
  res.setHeader('Access-Control-Allow-Methods', ALLOWED_METHODS)
  res.setHeader('Access-Control-Allow-Headers', requested && requested.trim() !== '' ? requested : DEFAULT_ALLOWED_HEADERS)
  res.setHeader('Access-Control-Max-Age', '600')
  // Pages on public addresses may reach this loopback server.
  if (req.headers['access-control-request-private-network'] === 'true') {
    res.setHeader('Access-Control-Allow-Private-Network', 'true')
  }
  res.setHeader('Vary', 'Origin, Access-Control-Request-Headers')
  res.writeHead(204).end()
  return true
}
