// Getting an account and getting back into it: registration (optionally
// with an invite), address verification, forgotten and reset passwords.
import type { App } from '../app.ts'
import {
  consumeEmailToken, lastIssuedAt, sendPasswordResetMail, sendVerificationMail, spendEmailTokens,
} from '../auth/email-links.ts'
import { hashPassword } from '../auth/passwords.ts'
import { describeClient, endSessionsOfUser, startSession } from '../auth/tokens.ts'
import { badRequest, created, fieldProblem, forbidden, HttpError, noContent, ok } from '../http/reply.ts'
import { authed, open, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { addUser } from '../store/builders.ts'
import { checkInvite, redeemInvite } from '../store/invites.ts'
import type { Invite } from '../store/types.ts'
import { DEACTIVATED } from './auth.ts'
import { userRecord, workspaceRecord } from './views.ts'

// Mails of one kind go out at most once a minute per account.
export const MAIL_COOLDOWN_MS = 60_000

const BAD_VERIFICATION = 'This verification link is invalid or has expired'
const BAD_RESET = 'This reset link is invalid or has expired'

// Whether this registration may go ahead; answers the invite it redeems.
function admission(app: App, email: string, inviteToken: string | null | undefined): Invite | null {
  let invite: Invite | null = null
  if (inviteToken) {
    const check = checkInvite(app.store, app.clock.now(), inviteToken, { userId: null, email })
    if (!check.ok) throw new HttpError(check.status, check.error)
    invite = check.invite
  }
  else if (app.status()['allowRegistration'] === false) {
    // Closed servers still let invite-link holders in.
    throw forbidden('Registration is disabled on this server')
  }
  if (app.store.userByEmail(email)) throw fieldProblem(409, 'email', 'An account with this email already exists')
  return invite
}

function cooldownLeft(app: App, userId: string, purpose: 'verify-email' | 'reset-password'): number {
  const last = lastIssuedAt(app, userId, purpose)
  return last === null ? 0 : Math.max(0, last + MAIL_COOLDOWN_MS - app.clock.now())
}

export const accountRoutes: Route[] = [
  open('POST', '/auth/register', async ({ app, body, req }) => {
    const f = new Fields(body)
    // In the order the form shows them: the answer's text is the first problem.
    const displayName = f.requiredString('displayName', 'Display name', { maxLength: 100 })
    const email = f.email('email')
    const password = f.newPassword('password')
    const inviteToken = f.optionalText('inviteToken', 'Invite token', 512)
    f.check()

    admission(app, email, inviteToken)
    const passwordHash = await hashPassword(password)
    // Checked again: the world may have changed while hashing.
    const invite = admission(app, email, inviteToken)

    const now = app.clock.now()
    const user = addUser(app.store, now, { email, displayName, passwordHash, emailVerified: false })
    if (invite) redeemInvite(app.store, now, invite, user)
    sendVerificationMail(app, user)
    const { tokens } = startSession(app, user, describeClient(req))
    const workspace = invite ? app.store.workspaces.get(invite.workspaceId) : undefined
    return created({
      ...tokens, user: userRecord(app, user), emailVerified: false,
      workspace: workspace ? workspaceRecord(app, workspace) : null,
    })
  }),

  open('GET', '/auth/verify-email', ({ app, query }) => {
    const token = query.get('verificationToken') ?? ''
    if (token === '') throw badRequest('Verification token is required')
    const record = consumeEmailToken(app, token, ['verify-email'])
    const user = record ? app.store.users.get(record.userId) : undefined
    if (!user) throw badRequest(BAD_VERIFICATION)
    user.emailVerifiedAt ??= app.clock.now()
    return ok({ emailVerified: true })
  }),

  authed('POST', '/auth/resend-verification', ({ app, auth }) => {
    if (auth.user.emailVerifiedAt !== null) throw badRequest('Email is already verified')
    const wait = cooldownLeft(app, auth.user.id, 'verify-email')
    if (wait > 0) {
      throw new HttpError(429, 'Please wait before requesting another verification email', [], {
        'Retry-After': String(Math.ceil(wait / 1000)),
      })
    }
    sendVerificationMail(app, auth.user)
    return noContent()
  }),

  // Answers the same whether or not the address has an account, so it
  // cannot be used to find out who has one.
  open('POST', '/auth/forgot-password', ({ app, body }) => {
    const f = new Fields(body)
    const email = f.email('email')
    f.check()
    const user = app.store.userByEmail(email)
    if (user && user.deactivatedAt === null && !user.isBot && cooldownLeft(app, user.id, 'reset-password') === 0) {
      sendPasswordResetMail(app, user)
    }
    return noContent()
  }),

  open('POST', '/auth/reset-password', async ({ app, body }) => {
    const f = new Fields(body)
    const token = f.requiredString('token', 'Reset token')
    const newPassword = f.newPassword('newPassword', 'New password')
    f.check()

    const record = consumeEmailToken(app, token, ['reset-password', 'set-password'])
    const user = record ? app.store.users.get(record.userId) : undefined
    if (!user) throw badRequest(BAD_RESET)
    if (user.deactivatedAt !== null) throw forbidden(DEACTIVATED)
    user.passwordHash = await hashPassword(newPassword)
    // The mailbox owner chose the password: older links die, the address is
    // proven, and whoever was signed in with the old password is signed out.
    spendEmailTokens(app, user.id, ['reset-password', 'set-password'])
    user.emailVerifiedAt ??= app.clock.now()
    endSessionsOfUser(app, user.id)
    return noContent()
  }),
]
