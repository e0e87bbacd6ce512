import { hashPasswordSync, verifyPassword } from '../auth/passwords.ts'
import { describeClient, endSession, refreshSession, startSession } from '../auth/tokens.ts'
import { HttpError, noContent, ok, unauthorized } from '../http/reply.ts'
import { authed, open, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { userRecord } from './views.ts'

// Compared against when the e-mail is unknown, so both failures take as long.
let decoyHash: string | null = null

export const DEACTIVATED = 'This account has been deactivated'

export const authRoutes: Route[] = [
  open('POST', '/auth/login', async ({ app, body, req }) => {
    const f = new Fields(body)
    const email = f.requiredString('email', 'Email')
    const password = f.requiredString('password', 'Password', { trim: false })
    f.check()

    const user = app.store.userByEmail(email)
    decoyHash ??= hashPasswordSync('decoy')
    const valid = await verifyPassword(password, user ? user.passwordHash : decoyHash)
    if (!user || !valid) throw unauthorized('Invalid email or password')
    if (user.deactivatedAt !== null) throw new HttpError(403, DEACTIVATED)

    const { tokens } = startSession(app, user, describeClient(req))
    return ok({ ...tokens, user: userRecord(app, user) })
  }),

  open('POST', '/auth/refresh', ({ app, body, req }) => {
    const f = new Fields(body)
    const refreshToken = f.requiredString('refreshToken', 'Refresh token')
    f.check()
    const outcome = refreshSession(app, refreshToken, req.headers['x-korvaz-client'] ? describeClient(req) : null)
    if (!outcome.ok) {
      throw outcome.reason === 'deactivated' ? new HttpError(403, DEACTIVATED) : unauthorized('Invalid or expired refresh token')
    }
    return ok(outcome.tokens)
  }),

  authed('GET', '/auth/me', ({ app, auth }) =>
    ok({ user: userRecord(app, auth.user), emailVerified: auth.user.emailVerifiedAt !== null })),

  authed('POST', '/auth/logout', ({ app, auth }) => {
    endSession(app, auth.session.id)
    return noContent()
  }),
]
