// Single-use tokens that travel by e-mail (address verification, password
// reset, first password) and the mails that carry them. Only digests are
// stored; the raw token exists in the mail alone.
import type { App } from '../app.ts'
import { sendMail } from '../mail.ts'
import { newSecret, sha256 } from '../store/ids.ts'
import type { EmailToken, EmailTokenPurpose, Millis, User } from '../store/types.ts'

const HOUR = 3600_000
export const TOKEN_TTL: Record<EmailTokenPurpose, Millis> = {
  'verify-email': 24 * HOUR,
  'reset-password': 1 * HOUR,
  'set-password': 7 * 24 * HOUR,
}

export function issueEmailToken(app: App, user: User, purpose: EmailTokenPurpose): string {
  const token = newSecret()
  const now = app.clock.now()
  app.store.emailTokens.set(sha256(token), {
    tokenHash: sha256(token), userId: user.id, purpose, expiresAt: now + TOKEN_TTL[purpose], usedAt: null, createdAt: now,
  })
  return token
}

// Spends a token if it is current and of one of the purposes; null otherwise.
export function consumeEmailToken(app: App, token: string, purposes: readonly EmailTokenPurpose[]): EmailToken | null {
  const record = app.store.emailTokens.get(sha256(token))
  const now = app.clock.now()
  if (!record || !purposes.includes(record.purpose) || record.usedAt !== null || record.expiresAt <= now) return null
  record.usedAt = now
  return record
}

// Spends every outstanding token of the user for these purposes.
export function spendEmailTokens(app: App, userId: string, purposes: readonly EmailTokenPurpose[]): void {
  const now = app.clock.now()
  for (const t of app.store.emailTokens.values()) {
    if (t.userId === userId && purposes.includes(t.purpose) && t.usedAt === null) t.usedAt = now
  }
}

// When the last token of this purpose was issued to the user, or null.
export function lastIssuedAt(app: App, userId: string, purpose: EmailTokenPurpose): Millis | null {
  let last: Millis | null = null
  for (const t of app.store.emailTokens.values()) {
    if (t.userId === userId && t.purpose === purpose && (last === null || t.createdAt > last)) last = t.createdAt
  }
  return last
}

// Where links in mails point: the web front end, else the API address (the
// client's e-mail link routes live on whichever serves the app).
function publicOrigin(app: App): string {
  const status = app.status()
  const pick = (v: unknown) => (typeof v === 'string' && v !== '' ? v.replace(/\/+$/, '') : null)
  return pick(status['frontendUrl']) ?? pick(status['appUrl']) ?? app.urls.api
}

// The link names the server it came from (its API address, Base64), as invite links do, so a
// client with several servers opens it under the right one.
function emailLink(app: App, page: 'verify-email' | 'reset-password', token: string): string {
  const server = Buffer.from(app.urls.api, 'utf8').toString('base64')
  return `${publicOrigin(app)}/${page}?token=${encodeURIComponent(token)}&server=${encodeURIComponent(server)}`
}

function appName(app: App): string {
  return app.store.settings.appName
}

export function sendVerificationMail(app: App, user: User): void {
  const token = issueEmailToken(app, user, 'verify-email')
  const link = emailLink(app, 'verify-email', token)
  sendMail(app, {
    to: user.email, kind: 'verify-email', subject: `Verify your email address for ${appName(app)}`,
    text: `Hello ${user.displayName},\n\nconfirm your email address by opening this link within 24 hours:\n${link}\n`,
    data: { token, link },
  })
}

export function sendPasswordResetMail(app: App, user: User): void {
  const token = issueEmailToken(app, user, 'reset-password')
  const link = emailLink(app, 'reset-password', token)
  sendMail(app, {
    to: user.email, kind: 'reset-password', subject: `Reset your ${appName(app)} password`,
    text: `Hello ${user.displayName},\n\nchoose a new password by opening this link within an hour:\n${link}\n\nIf you did not ask for this, ignore this mail.\n`,
    data: { token, link },
  })
}
