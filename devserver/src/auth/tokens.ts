import type { IncomingMessage } from 'node:http'
import type { App } from '../app.ts'
import type { AuthInfo } from '../http/router.ts'
import { newId, newSecret, sha256 } from '../store/ids.ts'
import type { ClientKind, Session, User } from '../store/types.ts'

// Tokens are opaque random strings; the server keeps only their digests, so
// revoking a session (sign-out, "end session") takes effect at once.
export interface TokenPair {
  token: string
  refreshToken: string
}

export interface ClientDescription {
  client: ClientKind
  version: string | null
  browser: string | null
  os: string | null
  device: string | null
}

// "X-Korvaz-Client: desktop/0.2.26" names the kind and version; the user
// agent fills in the rest for the sessions list.
export function describeClient(req: IncomingMessage): ClientDescription {
  const header = String(req.headers['x-korvaz-client'] ?? '').trim()
  const ua = String(req.headers['user-agent'] ?? '')
  const slash = header.indexOf('/')
  const kind = slash < 0 ? header : header.slice(0, slash)
  const version = slash < 0 ? '' : header.slice(slash + 1).trim()
  const client: ClientKind = kind === 'desktop' || kind === 'mobile' || kind === 'web' ? kind : header ? 'unknown' : 'web'
  const os = /Windows/.test(ua)
    ? 'Windows'
    : /iPhone|iPad/.test(ua)
      ? 'iOS'
      : /Mac OS X|Macintosh/.test(ua)
        ? 'macOS'
        : /Android/.test(ua) ? 'Android' : /Linux/.test(ua) ? 'Linux' : null
  const browser = client !== 'web'
    ? null
    : /Edg\//.test(ua)
      ? 'Edge'
      : /Firefox\//.test(ua)
        ? 'Firefox'
        : /Chrome\//.test(ua) ? 'Chrome' : /Safari\//.test(ua) ? 'Safari' : null
  return { client, version: version && version !== 'unknown' ? version : null, browser, os, device: deviceOf(ua) }
}

// A phone or tablet model when the user agent names one.
function deviceOf(ua: string): string | null {
  const apple = /\b(iPhone|iPad)\b/.exec(ua)
  if (apple) return apple[1]!
  const android = /Android [^;)]*;\s*([^;)]+?)(?:\s+Build\/[^;)]*)?\)/.exec(ua)
  const model = android?.[1]?.trim()
  return model && model !== 'K' && model !== 'wv' ? model : null
}

function fillTokens(app: App, session: Session): TokenPair {
  const now = app.clock.now()
  const token = `kat_${newSecret()}`
  const refreshToken = `krt_${newSecret()}`
  session.accessTokenHash = sha256(token)
  session.accessExpiresAt = now + app.config.accessTokenTtlSeconds * 1000
  session.previousRefreshTokenHash = session.refreshTokenHash || null
  session.refreshTokenHash = sha256(refreshToken)
  session.refreshExpiresAt = now + app.config.refreshTokenTtlSeconds * 1000
  session.lastSeenAt = now
  return { token, refreshToken }
}

export function startSession(app: App, user: User, client: ClientDescription): { session: Session, tokens: TokenPair } {
  const now = app.clock.now()
  const session: Session = {
    id: newId(), userId: user.id, accessTokenHash: '', accessExpiresAt: 0, refreshTokenHash: '', refreshExpiresAt: 0,
    previousRefreshTokenHash: null, ...client, createdAt: now, lastSeenAt: now,
  }
  const tokens = fillTokens(app, session)
  app.store.sessions.set(session.id, session)
  return { session, tokens }
}

function usableUser(app: App, userId: string): User | null {
  const user = app.store.users.get(userId)
  return user && user.deactivatedAt === null ? user : null
}

// The session an access token belongs to, if the token is current.
export function authenticateAccessToken(app: App, token: string | null | undefined): AuthInfo | null {
  if (!token) return null
  const digest = sha256(token)
  const now = app.clock.now()
  for (const session of app.store.sessions.values()) {
    if (session.accessTokenHash !== digest) continue
    if (session.accessExpiresAt <= now) return null
    const user = usableUser(app, session.userId)
    if (!user) return null
    session.lastSeenAt = now
    return { user, session }
  }
  return null
}

export type RefreshOutcome
  = | { ok: true, tokens: TokenPair, session: Session }
    | { ok: false, reason: 'invalid' | 'deactivated' }

// Exchanges a refresh token for a new pair. The old pair stops working at
// once (rotation). A spent refresh token presented again means two holders,
// so the session ends for both. A client that names itself (an updated app)
// refreshes the session's description.
export function refreshSession(app: App, refreshToken: string, client: ClientDescription | null = null): RefreshOutcome {
  const digest = sha256(refreshToken)
  const now = app.clock.now()
  for (const session of app.store.sessions.values()) {
    if (session.previousRefreshTokenHash === digest) {
      endSession(app, session.id)
      return { ok: false, reason: 'invalid' }
    }
    if (session.refreshTokenHash !== digest) continue
    if (session.refreshExpiresAt <= now) return { ok: false, reason: 'invalid' }
    if (!usableUser(app, session.userId)) return { ok: false, reason: 'deactivated' }
    if (client) Object.assign(session, { ...client, device: client.device ?? session.device })
    return { ok: true, tokens: fillTokens(app, session), session }
  }
  return { ok: false, reason: 'invalid' }
}

// A session that is still alive: its refresh token has not run out.
export function isLive(app: App, session: Session): boolean {
  return session.refreshExpiresAt > app.clock.now()
}

// Ends a session: both tokens stop working and its sockets close with 4001.
export function endSession(app: App, sessionId: string): boolean {
  const existed = app.store.sessions.delete(sessionId)
  app.hub.closeSession(sessionId, 4001, 'Session ended')
  return existed
}

// Ends every session of a user except the one named; answers how many ended.
export function endSessionsOfUser(app: App, userId: string, exceptSessionId: string | null = null): number {
  let ended = 0
  for (const session of [...app.store.sessions.values()]) {
    if (session.userId !== userId || session.id === exceptSessionId) continue
    if (isLive(app, session)) ended++
    endSession(app, session.id)
  }
  return ended
}

export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization ?? ''
  const m = /^Bearer\s+(\S+)\s*$/i.exec(header)
  return m ? m[1]! : null
}
