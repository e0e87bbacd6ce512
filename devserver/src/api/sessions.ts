// The signed-in devices of the user: listing them and ending them.
import { endSession, endSessionsOfUser, isLive } from '../auth/tokens.ts'
import { noContent, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { sessionRecord } from './views.ts'

export const sessionRoutes: Route[] = [
  authed('GET', '/auth/sessions', ({ app, auth }) => {
    const sessions = [...app.store.sessions.values()]
      .filter(s => s.userId === auth.user.id && isLive(app, s))
      .sort((a, b) => b.lastSeenAt - a.lastSeenAt)
    return ok({ sessions: sessions.map(s => sessionRecord(app, s, auth.session.id)) })
  }),

  // Static segment, so it wins over "/auth/sessions/:id".
  authed('POST', '/auth/sessions/revoke-others', ({ app, auth }) =>
    ok({ revoked: endSessionsOfUser(app, auth.user.id, auth.session.id) })),

  // Ending the current session this way is the same as signing out.
  authed('DELETE', '/auth/sessions/:id', ({ app, auth, params }) => {
    const session = app.store.sessions.get(params['id']!)
    if (!session || session.userId !== auth.user.id || !isLive(app, session)) throw notFound('Session not found')
    endSession(app, session.id)
    return noContent()
  }),
]
