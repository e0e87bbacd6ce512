import type { IncomingMessage, RequestListener, ServerResponse } from 'node:http'
import type { App } from '../app.ts'
import { authenticateAccessToken, bearerToken } from '../auth/tokens.ts'
import { readJsonBody } from './body.ts'
import { applyCors, handlePreflight } from './cors.ts'
import { HttpError, notFound, send, unauthorized, type Reply } from './reply.ts'
import type { Phase } from '../testctl/faults.ts'
import type { Method, RequestContext, Router } from './router.ts'

export interface Mount {
  prefix: string // "/api/v1"
  router: Router
  // Runs after a route matched and before authentication (maintenance).
  guard?: (ctx: { app: App, path: string }) => void
  // Test-mode faults apply to this mount's requests.
  faults?: boolean
}

// One listener for a set of mounted routers: CORS on every answer, JSON
// errors for everything that goes wrong, 404/405 for what does not exist.
export function dispatcher(app: App, mounts: readonly Mount[]): RequestListener {
  return (req, res) => {
    handle(app, mounts, req, res).catch((err: unknown) => {
      console.error('devserver: failed to answer a request', err)
      if (!res.headersSent) send(res, new HttpError(500, 'Internal server error').toReply())
      else res.destroy()
    })
  }
}

async function handle(app: App, mounts: readonly Mount[], req: IncomingMessage, res: ServerResponse): Promise<void> {
  applyCors(req, res)
  if (handlePreflight(req, res)) return
  const url = new URL(req.url ?? '/', 'http://localhost')
  const method = req.method === 'HEAD' ? 'GET' : (req.method ?? 'GET')
  const mount = mounts.find(m => url.pathname === m.prefix || url.pathname.startsWith(`${m.prefix}/`))
  const path = mount ? url.pathname.slice(mount.prefix.length) || '/' : url.pathname
  let reply = await faulted(app, mount, method, path, 'request')
  if (reply === undefined) {
    try {
      reply = await route(app, mount, method, path, url, req)
    }
    catch (err) {
      if (!(err instanceof HttpError)) throw err
      reply = err.toReply()
    }
    // A served request whose answer a test delays, replaces or loses.
    const late = await faulted(app, mount, method, path, 'answer')
    if (late !== undefined) reply = late
  }
  if (reply === null) res.destroy()
  else send(res, reply)
}

// The outcome of a test fault in that phase: a reply to send instead, null
// to drop the connection, undefined to go on.
async function faulted(app: App, mount: Mount | undefined, method: string, path: string, phase: Phase): Promise<Reply | null | undefined> {
  if (!mount?.faults) return undefined
  const outcome = await app.faults.apply(method, path, 'api', phase)
  if (!outcome) return undefined
  return 'drop' in outcome ? null : { status: outcome.status, body: outcome.body }
}

async function route(app: App, mount: Mount | undefined, method: string, path: string, url: URL, req: IncomingMessage): Promise<Reply> {
  if (!mount) throw notFound()

  const match = mount.router.match(method, path)
  if (match.kind === 'none') throw notFound()
  if (match.kind === 'wrong-method') {
    throw new HttpError(405, 'Method not allowed', [], { Allow: match.allowed.join(', ') })
  }
  mount.guard?.({ app, path })

  let auth = null
  if (match.route.auth) {
    const token = bearerToken(req)
    if (!token) throw unauthorized('Authentication required')
    auth = authenticateAccessToken(app, token)
    if (!auth) throw unauthorized('Invalid or expired token')
  }
  const ctx: RequestContext = {
    app, req, method: method as Method, path, params: match.params, query: url.searchParams,
    body: await readJsonBody(req), auth,
  }
  return match.route.handler(ctx)
}
