// Connecting a phone from a signed-in device (the owner's side of the flow;
// the phone's side lives with the device-link domain in auth/).
import { createDeviceLink, decideDeviceLink } from '../auth/device-links.ts'
import { created, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { deviceLinkRecord } from './views.ts'

function ownLink({ app, auth, params }: AuthedContext) {
  const link = app.store.deviceLinks.get(params['id']!)
  if (!link || link.userId !== auth.user.id) throw notFound('Device link not found')
  return link
}

export const deviceLinkRoutes: Route[] = [
  authed('POST', '/auth/device-link', ({ app, auth }) => created(deviceLinkRecord(app, createDeviceLink(app, auth.user)))),

  authed('GET', '/auth/device-link/:id', ctx => ok(deviceLinkRecord(ctx.app, ownLink(ctx)))),

  authed('POST', '/auth/device-link/:id/approve', (ctx) => {
    decideDeviceLink(ctx.app, ownLink(ctx), 'approved')
    return noContent()
  }),

  authed('POST', '/auth/device-link/:id/reject', (ctx) => {
    decideDeviceLink(ctx.app, ownLink(ctx), 'rejected')
    return noContent()
  }),
]
