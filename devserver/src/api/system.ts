import { ok } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'

export const systemRoutes: Route[] = [
  // Answers without authentication and even in maintenance: it is how
  // clients find out about both.
  open('GET', '/system/status', ({ app }) => ok(app.status())),
]
