// Phone sign-in by code: a signed-in device shows a short-lived code, the
// phone claims it, the owner approves or rejects, and an approved phone
// picks up a session of its own once.
import { randomInt } from 'node:crypto'
import type { App } from '../app.ts'
import { HttpError } from '../http/reply.ts'
import { newId } from '../store/ids.ts'
import type { DeviceLink, User } from '../store/types.ts'
import { startSession, type ClientDescription, type TokenPair } from './tokens.ts'

export const DEVICE_LINK_TTL_MS = 5 * 60_000
// How long an approved phone has to pick up its session.
export const PICKUP_WINDOW_MS = 5 * 60_000
// No 0/O or 1/I/L, so a code read aloud or typed is not mistaken.
const ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789'
const CODE_LENGTH = 8

// "expired" is derived: a link nobody decided on in time.
export function deviceLinkStatus(app: App, link: DeviceLink): DeviceLink['status'] | 'expired' {
  const open = link.status === 'pending' || link.status === 'claimed'
  return open && link.expiresAt <= app.clock.now() ? 'expired' : link.status
}

function normalizeCode(code: string): string {
  return code.replace(/[\s-]/g, '').toUpperCase()
}

export function createDeviceLink(app: App, user: User): DeviceLink {
  const live = new Set([...app.store.deviceLinks.values()].filter(l => deviceLinkStatus(app, l) !== 'expired').map(l => l.code))
  let code: string
  do {
    code = Array.from({ length: CODE_LENGTH }, () => ALPHABET[randomInt(ALPHABET.length)]).join('')
  } while (live.has(code))
  const now = app.clock.now()
  const link: DeviceLink = {
    id: newId(), userId: user.id, code, status: 'pending', deviceName: null, expiresAt: now + DEVICE_LINK_TTL_MS,
    decidedAt: null, sessionId: null, createdAt: now,
  }
  app.store.deviceLinks.set(link.id, link)
  return link
}

// The phone's side: a code it scanned, claimed under the phone's name.
export function claimDeviceLink(app: App, code: string, deviceName: string | null): DeviceLink {
  const wanted = normalizeCode(code)
  const link = [...app.store.deviceLinks.values()].find(l => l.code === wanted && deviceLinkStatus(app, l) !== 'expired')
  if (!link) throw new HttpError(400, 'Invalid or expired code')
  if (link.status !== 'pending') throw new HttpError(409, 'This code has already been used')
  link.status = 'claimed'
  link.deviceName = deviceName ?? 'Phone'
  return link
}

// The owner's decision, which only a claimed, unexpired link accepts
// (rejecting also cancels a link nobody claimed yet).
export function decideDeviceLink(app: App, link: DeviceLink, decision: 'approved' | 'rejected'): void {
  const status = deviceLinkStatus(app, link)
  if (status === 'expired') throw new HttpError(410, 'This code has expired')
  if (status === 'approved' || status === 'rejected') throw new HttpError(409, `This code was already ${status}`)
  if (decision === 'approved' && status !== 'claimed') throw new HttpError(409, 'No phone has scanned this code yet')
  link.status = decision
  link.decidedAt = app.clock.now()
}

// The approved phone's session, handed out once.
export function pickUpDeviceSession(app: App, link: DeviceLink, client: ClientDescription): { tokens: TokenPair, user: User } {
  if (link.status !== 'approved') throw new HttpError(409, 'This code has not been approved')
  if (link.sessionId !== null) throw new HttpError(409, 'This code has already been used')
  if (app.clock.now() > (link.decidedAt ?? 0) + PICKUP_WINDOW_MS) throw new HttpError(410, 'This code has expired')
  const user = app.store.users.get(link.userId)
  if (!user || user.deactivatedAt !== null) throw new HttpError(403, 'This account has been deactivated')
  const { session, tokens } = startSession(app, user, { ...client, device: client.device ?? link.deviceName })
  link.sessionId = session.id
  return { tokens, user }
}
