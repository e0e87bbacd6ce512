// Joining a workspace through an invite link, once signed in.
import { HttpError, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { checkInvite, redeemInvite } from '../store/invites.ts'
import { workspaceRecord } from './views.ts'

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
]
