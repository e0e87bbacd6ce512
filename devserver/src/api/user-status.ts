// The user's own availability and custom status. This body alone uses
// snake_case member names; camelCase ones are not read.
import type { App } from '../app.ts'
import { badRequest, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import type { Availability, User } from '../store/types.ts'
import { statusRecord, userRecord, visibleStatus } from './views.ts'

const AVAILABILITIES: readonly Availability[] = ['online', 'away', 'busy', 'dnd', 'offline']
const KNOWN = ['idle', 'availability', 'status_emoji', 'status_text', 'status_duration_minutes', 'clear_custom_status']
const MAX_DURATION_MINUTES = 366 * 24 * 60

// "user_status_update" to the user and everyone who shares a workspace with
// them, and "presence" as well when the visible status changed.
export function publishStatus(app: App, user: User, before: Availability): void {
  const payload = statusRecord(app, user)
  const moved = payload.status !== before
  for (const userId of app.store.peersOf(user.id)) {
    app.hub.toUser(userId, 'user_status_update', payload)
    if (moved) app.hub.toUser(userId, 'presence', { userId: user.id, status: payload.status })
  }
}

export const userStatusRoutes: Route[] = [
  authed('PUT', '/users/me/status', ({ app, auth, body }) => {
    const f = new Fields(body)
    if (!KNOWN.some(k => f.has(k))) {
      throw badRequest(`Give at least one of: ${KNOWN.join(', ')}`)
    }
    const idle = f.get('idle')
    if (idle !== undefined && typeof idle !== 'boolean') f.add('idle', 'idle must be true or false')
    const availability = f.get('availability')
    if (availability !== undefined && !AVAILABILITIES.includes(availability as Availability)) {
      f.add('availability', `availability must be one of: ${AVAILABILITIES.join(', ')}`)
    }
    const emoji = f.optionalText('status_emoji', 'status_emoji', 64)
    const text = f.optionalText('status_text', 'status_text', 100)
    const duration = f.get('status_duration_minutes')
    if (duration !== undefined && duration !== null
      && !(Number.isInteger(duration) && (duration as number) >= 1 && (duration as number) <= MAX_DURATION_MINUTES)) {
      f.add('status_duration_minutes', 'status_duration_minutes must be a whole number of minutes (at least 1) or null')
    }
    const clear = f.get('clear_custom_status')
    if (clear !== undefined && typeof clear !== 'boolean') {
      f.add('clear_custom_status', 'clear_custom_status must be true or false')
    }
    f.check()

    const user = auth.user
    const before = visibleStatus(app, user)
    const now = app.clock.now()
    if (typeof idle === 'boolean') user.idle = idle
    if (availability !== undefined) {
      // A chosen availability overrides any automatic away.
      user.availability = availability as Availability
      user.idle = false
    }
    if (clear === true) {
      user.statusEmoji = null
      user.statusText = null
      user.statusExpiresAt = null
    }
    if (emoji !== undefined || text !== undefined) {
      // A new custom status: its end comes with it, or it has none.
      if (emoji !== undefined) user.statusEmoji = emoji
      if (text !== undefined) user.statusText = text
      user.statusExpiresAt = typeof duration === 'number' ? now + duration * 60_000 : null
    }
    else if (duration !== undefined) {
      user.statusExpiresAt = typeof duration === 'number' ? now + duration * 60_000 : null
    }
    publishStatus(app, user, before)
    app.statusTimer.check()
    return ok({ user: userRecord(app, user) })
  }),
]
