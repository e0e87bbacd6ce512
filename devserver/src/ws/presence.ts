// Presence follows the sockets: a user's first connection makes them
// visible with their status, closing the last one makes them "offline"
// (and notes when they were last seen). Custom statuses end on the server
// clock, whether or not anyone reads them then.
import type { App } from '../app.ts'
import { publishStatus } from '../api/user-status.ts'
import { chosenStatus, visibleStatus } from '../api/views.ts'
import type { Store } from '../store/store.ts'
import type { Availability, User } from '../store/types.ts'
import { DueTimer } from './due-timer.ts'
import type { Connection } from './hub.ts'

// "presence" to the user and everyone sharing a workspace with them.
export function publishPresence(app: App, user: User, status: Availability): void {
  for (const userId of app.store.peersOf(user.id)) app.hub.toUser(userId, 'presence', { userId: user.id, status })
}

export function connectionOpened(app: App, conn: Connection): void {
  const user = app.store.users.get(conn.userId)
  const before = user ? visibleStatus(app, user) : 'offline'
  app.hub.add(conn)
  if (!user) return
  const after = visibleStatus(app, user)
  if (after !== before) publishPresence(app, user, after)
}

// `store` is the world the socket was opened in: a reset closes every socket
// of the old world, which must not touch the new one.
export function connectionClosed(app: App, conn: Connection, store: Store): void {
  if (!app.hub.remove(conn) || store !== app.store) return
  const user = store.users.get(conn.userId)
  if (!user || visibleStatus(app, user) !== 'offline') return
  user.lastSeenAt = app.clock.now()
  if (chosenStatus(user) !== 'offline') publishPresence(app, user, 'offline')
}

// Clears custom statuses whose end has come and tells the user and their peers.
export class StatusExpiryTimer extends DueTimer {
  private readonly app: App

  constructor(app: App) {
    super(app.clock)
    this.app = app
  }

  protected runDue(now: number): number {
    let next = Infinity
    for (const user of this.app.store.users.values()) {
      if (user.statusExpiresAt === null) continue
      if (user.statusExpiresAt > now) {
        next = Math.min(next, user.statusExpiresAt)
        continue
      }
      const before = visibleStatus(this.app, user)
      user.statusEmoji = null
      user.statusText = null
      user.statusExpiresAt = null
      publishStatus(this.app, user, before)
    }
    return next
  }
}
