import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { MAINTENANCE_EXEMPT, apiRoutes } from './api/index.ts'
import { App, type AppOptions } from './app.ts'
import { dispatcher, type Mount } from './http/dispatch.ts'
import { HttpError } from './http/reply.ts'
import { Router } from './http/router.ts'
import { maintenanceRefusal } from './status.ts'
import { testRoutes } from './testctl/routes.ts'
import { webHandler } from './web/frontend.ts'
import { attachWebSocket, WS_PATH } from './ws/endpoint.ts'

export interface ServerOptions extends AppOptions {
  port?: number // 0 picks a free port
  host?: string // loopback unless told otherwise
  webPort?: number // starts the web front end when given (0 = free port)
}

export interface RunningServer {
  url: string // API base URL
  wsUrl: string
  webUrl: string | null
  app: App
  close(): Promise<void>
}

function listen(server: Server, port: number, host: string): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, host, () => {
      server.off('error', reject)
      resolve((server.address() as AddressInfo).port)
    })
  })
}

// Address to print and announce: wildcard binds are reached over loopback.
function displayHost(host: string): string {
  if (host === '0.0.0.0' || host === '') return '127.0.0.1'
  if (host === '::') return '[::1]'
  return host.includes(':') ? `[${host}]` : host
}

function closeServer(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.close(() => resolve())
    server.closeAllConnections()
  })
}

export async function startServer(options: ServerOptions = {}): Promise<RunningServer> {
  const host = options.host ?? '127.0.0.1'
  const app = new App(options)

  const mounts: Mount[] = [{
    prefix: '/api/v1',
    router: new Router(apiRoutes),
    faults: app.testMode,
    guard: ({ app: a, path }) => {
      const refusal = MAINTENANCE_EXEMPT.has(path) ? null : maintenanceRefusal(a.status())
      if (refusal) throw new HttpError(503, refusal)
    },
  }]
  if (app.testMode) mounts.push({ prefix: '/__test', router: new Router(testRoutes) })

  const api = createServer(dispatcher(app, mounts))
  const wss = attachWebSocket(api, app)
  const apiPort = await listen(api, options.port ?? 0, host)
  const base = `http://${displayHost(host)}`
  app.urls = { api: `${base}:${apiPort}`, apiPort, ws: `ws://${displayHost(host)}:${apiPort}${WS_PATH}`, web: null }

  let web: Server | null = null
  if (options.webPort !== undefined) {
    web = createServer(webHandler(app))
    try {
      app.urls.web = `${base}:${await listen(web, options.webPort, host)}`
    }
    catch (err) {
      await closeServer(api)
      throw err
    }
  }

  // Scheduled messages of the seeded world go out on time.
  app.checkTimers()
  return {
    url: app.urls.api,
    wsUrl: app.urls.ws,
    webUrl: app.urls.web,
    app,
    async close() {
      app.stopTimers()
      for (const client of wss.clients) client.terminate()
      wss.close()
      await Promise.all([closeServer(api), web ? closeServer(web) : Promise.resolve()])
    },
  }
}
