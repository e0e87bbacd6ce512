// Invite links: joining through one once signed in, and a workspace's own
// links and guest invitations.
import type { App } from '../app.ts'
import { publicOrigin } from '../auth/email-links.ts'
import { sendMail } from '../mail.ts'
import { badRequest, conflict, created, forbidden, HttpError, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { addInvite } from '../store/builders.ts'
import { checkInvite, redeemInvite } from '../store/invites.ts'
import type { Invite, Workspace } from '../store/types.ts'
import { inviteRecord, workspaceRecord } from './views.ts'
import { isWorkspaceAdmin, membership, type Membership } from './workspaces.ts'

const HOUR = 3600_000
const GUEST_INVITE_TTL = 7 * 24 * HOUR

// Guests are let into a few channels only; bringing in others is for members.
function inviter(ctx: AuthedContext): Membership {
  const found = membership(ctx)
  if (found.member.role === 'guest') throw forbidden('Guests cannot invite people')
  return found
}

// The same link the app builds: the server travels along as Base64 so a
// client with several servers opens the invite under the right one.
function inviteLink(app: App, invite: Invite): string {
  const server = Buffer.from(app.urls.api, 'utf8').toString('base64')
  return `${publicOrigin(app)}/register?invite=${encodeURIComponent(invite.token)}&server=${encodeURIComponent(server)}`
}

function sendGuestInvite(app: App, invite: Invite, workspace: Workspace, inviterName: string): void {
  const link = inviteLink(app, invite)
  sendMail(app, {
    to: invite.email!, kind: 'guest-invite', subject: `${inviterName} invited you to ${workspace.name}`,
    text: `Hello,\n\n${inviterName} invited you as a guest to ${workspace.name} on ${app.store.settings.appName}.\nJoin within 7 days by opening this link:\n${link}\n`,
    data: { token: invite.token, link },
  })
}

export const inviteRoutes: Route[] = [
  authed('POST', '/invites/accept', ({ app, auth, body }) => {
    const f = new Fields(body)
    const token = f.requiredString('token', 'Invite token')
    f.check()
    const now = app.clock.now()
    const check = checkInvite(app.store, now, token, { userId: auth.user.id, email: auth.user.email })
    if (!check.ok) throw new HttpError(check.status, check.error)
    const role = redeemInvite(app.store, now, check.invite, auth.user)
    return ok({ workspace: workspaceRecord(app, check.workspace), role })
  }),

  authed('POST', '/workspaces/:ws/invite', (ctx) => {
    const { workspace } = inviter(ctx)
    const f = new Fields(ctx.body)
    const maxUses = f.get('maxUses') ?? 0
    if (!Number.isInteger(maxUses) || (maxUses as number) < 0) f.add('maxUses', 'Max uses must be 0 (unlimited) or a positive whole number')
    const hours = f.get('expiresInHours') ?? null
    if (hours !== null && (typeof hours !== 'number' || !Number.isFinite(hours) || hours <= 0)) {
      f.add('expiresInHours', 'Expiry must be a positive number of hours, or null for none')
    }
    f.check()
    const now = ctx.app.clock.now()
    const invite = addInvite(ctx.app.store, now, {
      workspaceId: workspace.id, createdById: ctx.auth.user.id, maxUses: maxUses as number,
      expiresAt: hours === null ? null : now + Math.round((hours as number) * HOUR),
    })
    return created({ invite: inviteRecord(ctx.app, invite) })
  }),

  authed('GET', '/workspaces/:ws/invites', (ctx) => {
    const { workspace } = inviter(ctx)
    const invites = [...ctx.app.store.invites.values()]
      .filter(i => i.workspaceId === workspace.id)
      .sort((a, b) => b.createdAt - a.createdAt)
    return ok({ invites: invites.map(i => inviteRecord(ctx.app, i)) })
  }),

  // Its creator or a workspace admin may revoke a link; revoking twice keeps
  // the first time.
  authed('POST', '/workspaces/:ws/invites/:inviteId/revoke', (ctx) => {
    const { workspace, member } = inviter(ctx)
    const invite = ctx.app.store.invites.get(ctx.params['inviteId']!)
    if (!invite || invite.workspaceId !== workspace.id) throw notFound('Invite not found')
    if (invite.createdById !== ctx.auth.user.id && !isWorkspaceAdmin(member)) {
      throw forbidden('Only workspace admins can revoke links made by others')
    }
    invite.revokedAt ??= ctx.app.clock.now()
    return ok({ invite: inviteRecord(ctx.app, invite) })
  }),

  // A single-use guest link, addressed to the person, valid for a week.
  authed('POST', '/workspaces/:ws/guests', (ctx) => {
    const { workspace, member } = membership(ctx)
    if (!isWorkspaceAdmin(member)) throw forbidden('Only workspace admins can invite guests')
    const f = new Fields(ctx.body)
    const email = f.email('email')
    const ids = f.get('channelIds') ?? []
    if (!Array.isArray(ids) || !ids.every(id => typeof id === 'string')) f.add('channelIds', 'channelIds must be a list of channel ids')
    f.check()
    const store = ctx.app.store
    const channelIds = [...new Set(ids as string[])]
    const foreign = channelIds.find((id) => {
      const c = store.conversations.get(id)
      return !c || c.workspaceId !== workspace.id || c.type !== 'channel' || c.archivedAt !== null
    })
    if (foreign !== undefined) throw badRequest(`Not a channel of this workspace: ${foreign}`, [{ field: 'channelIds', message: `Not a channel of this workspace: ${foreign}` }])
    const existing = store.userByEmail(email)
    if (existing && store.workspaceMember(workspace.id, existing.id)) {
      throw conflict('This person is already a member of the workspace')
    }
    const now = ctx.app.clock.now()
    const invite = addInvite(store, now, {
      workspaceId: workspace.id, createdById: ctx.auth.user.id, isGuest: true, email, channelIds,
      maxUses: 1, expiresAt: now + GUEST_INVITE_TTL,
    })
    sendGuestInvite(ctx.app, invite, workspace, ctx.auth.user.displayName)
    return ok({ emailSent: true, invite: inviteRecord(ctx.app, invite) })
  }),
]
