import type { Route } from '../http/router.ts'
import { accountRoutes } from './account.ts'
import { authRoutes } from './auth.ts'
import { deviceLinkRoutes } from './device-links.ts'
import { inviteRoutes } from './invites.ts'
import { profileRoutes } from './profile.ts'
import { sessionRoutes } from './sessions.ts'
import { systemRoutes } from './system.ts'
import { userStatusRoutes } from './user-status.ts'

// Routes under /api/v1, one table per REST family. A new family is a module
// exporting its Route[] (see auth.ts), listed here.
export const apiRoutes: Route[] = [
  ...systemRoutes,
  ...authRoutes,
  ...accountRoutes,
  ...sessionRoutes,
  ...deviceLinkRoutes,
  ...profileRoutes,
  ...userStatusRoutes,
  ...inviteRoutes,
]

// Paths that keep answering while the server is in maintenance.
export const MAINTENANCE_EXEMPT = new Set(['/system/status'])
