// Control routes for the account families: invites to redeem and the
// phone's side of a device link.
import { inviteRecord, userRecord } from '../api/views.ts'
import { claimDeviceLink, pickUpDeviceSession } from '../auth/device-links.ts'
import { describeClient } from '../auth/tokens.ts'
import { badRequest, conflict, created, notFound, ok } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { addInvite } from '../store/builders.ts'

function isoTime(value: unknown, field: string): number | null {
  if (value === undefined || value === null) return null
  const at = typeof value === 'string' ? Date.parse(value) : NaN
  if (Number.isNaN(at)) throw badRequest(`${field} must be an ISO 8601 time`)
  return at
}

export const accountControlRoutes: Route[] = [
  // An invite link of any shape, including ones already spent, expired or
  // revoked, so that refusals can be tried without the admin screens.
  open('POST', '/invites', ({ app, body }) => {
    const f = new Fields(body)
    const workspaceId = f.requiredString('workspaceId', 'workspaceId')
    f.check()
    const workspace = app.store.workspaces.get(workspaceId)
    if (!workspace) throw notFound('Workspace not found')
    const channelIds = f.get('channelIds') ?? []
    if (!Array.isArray(channelIds) || !channelIds.every(c => typeof c === 'string')) throw badRequest('channelIds must be a list of ids')
    const count = (field: string) => {
      const n = f.get(field) ?? 0
      if (!Number.isInteger(n) || (n as number) < 0) throw badRequest(`${field} must be a whole number`)
      return n as number
    }
    const now = app.clock.now()
    const token = f.optionalText('token', 'token', 200)
    if (token && app.store.inviteByToken(token)) throw conflict('An invite with this token exists')
    const invite = addInvite(app.store, now, {
      workspaceId,
      createdById: f.optionalText('createdById', 'createdById', 64) ?? workspace.createdById,
      ...(token ? { token } : {}),
      isGuest: f.get('isGuest') === true,
      email: f.optionalText('email', 'email', 254) ?? null,
      channelIds: channelIds as string[],
      maxUses: count('maxUses'),
      expiresAt: isoTime(f.get('expiresAt'), 'expiresAt'),
    })
    invite.usedCount = count('usedCount')
    if (f.get('revoked') === true) invite.revokedAt = now
    return created({ invite: inviteRecord(app, invite) })
  }),

  // What a phone does after scanning the code.
  open('POST', '/device-links/claim', ({ app, body }) => {
    const f = new Fields(body)
    const code = f.requiredString('code', 'code')
    const deviceName = f.optionalText('deviceName', 'deviceName', 100) ?? null
    f.check()
    const link = claimDeviceLink(app, code, deviceName)
    return ok({ deviceLink: { id: link.id, status: link.status, deviceName: link.deviceName } })
  }),

  // The approved phone collects its own session; the request's client
  // headers describe the phone in the sessions list.
  open('POST', '/device-links/:id/session', ({ app, params, req }) => {
    const link = app.store.deviceLinks.get(params['id']!)
    if (!link) throw notFound('Device link not found')
    const client = req.headers['x-korvaz-client'] ? describeClient(req) : { ...describeClient(req), client: 'mobile' as const }
    const { tokens, user } = pickUpDeviceSession(app, link, client)
    return ok({ ...tokens, user: userRecord(app, user) })
  }),
]
