import { after } from 'node:test'
import { startServer, type RunningServer, type ServerOptions } from '../src/server.ts'
import { DEMO_PASSWORD, DEMO_USERS } from '../src/store/seed.ts'

// Starts a server on a free port, closed when the calling test file ends.
export async function serve(options: ServerOptions = {}): Promise<RunningServer> {
  const server = await startServer({ port: 0, ...options })
  after(() => server.close())
  return server
}

export interface Answer {
  status: number
  headers: Headers
  // Tests read into whatever the server answered and assert on its shape.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any
}

export async function call(base: string, path: string, init: { method?: string, body?: unknown, token?: string, headers?: Record<string, string> } = {}): Promise<Answer> {
  const headers: Record<string, string> = { Accept: 'application/json', ...init.headers }
  if (init.body !== undefined) headers['Content-Type'] = 'application/json'
  if (init.token) headers['Authorization'] = `Bearer ${init.token}`
  const res = await fetch(base + path, {
    method: init.method ?? 'GET',
    headers,
    ...(init.body !== undefined ? { body: JSON.stringify(init.body) } : {}),
  })
  const text = await res.text()
  let body: unknown = text
  if ((res.headers.get('content-type') ?? '').includes('json')) body = JSON.parse(text)
  return { status: res.status, headers: res.headers, body }
}

export async function login(server: RunningServer, email: string, password = DEMO_PASSWORD): Promise<{ token: string, refreshToken: string }> {
  const res = await call(server.url, '/api/v1/auth/login', { method: 'POST', body: { email, password } })
  if (res.status !== 200) throw new Error(`login of ${email} failed: ${res.status} ${JSON.stringify(res.body)}`)
  return res.body
}

// A realtime client that queues incoming documents for the test to await.
export class Socket {
  readonly ws: WebSocket
  readonly closed: Promise<{ code: number, reason: string }>
  readonly opened: Promise<void>
  // Frames of any shape, as they arrive; tests assert on what they read.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  private readonly queue: any[] = []
  private waiter: (() => void) | null = null

  constructor(wsUrl: string, token?: string) {
    this.ws = new WebSocket(token === undefined ? wsUrl : `${wsUrl}?token=${encodeURIComponent(token)}`)
    this.opened = new Promise(resolve => this.ws.addEventListener('open', () => resolve(), { once: true }))
    this.closed = new Promise(resolve => this.ws.addEventListener('close', e => resolve({ code: e.code, reason: e.reason }), { once: true }))
    this.ws.addEventListener('message', (e) => {
      for (const line of String(e.data).split('\n')) if (line.trim()) this.queue.push(JSON.parse(line))
      this.waiter?.()
    })
  }

  send(action: string, payload: Record<string, unknown> = {}): void {
    this.ws.send(JSON.stringify({ action, payload }))
  }

  // Next document with the given event name; earlier other ones are dropped.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  async next(event: string, timeoutMs = 2000): Promise<any> {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const i = this.queue.findIndex(d => d.event === event)
      if (i >= 0) return this.queue.splice(0, i + 1)[i]
      const left = deadline - Date.now()
      if (left <= 0) throw new Error(`no "${event}" event within ${timeoutMs} ms`)
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left)
        this.waiter = () => {
          clearTimeout(timer)
          resolve()
        }
      })
    }
  }

  // True when no document with that event name arrives within the window.
  async stays(event: string, windowMs = 200): Promise<boolean> {
    try {
      await this.next(event, windowMs)
      return false
    }
    catch {
      return true
    }
  }

  close(): void {
    this.ws.close()
  }
}

// Opens a socket and waits for the server's greeting.
export async function connect(server: RunningServer, token: string): Promise<Socket> {
  const socket = new Socket(server.wsUrl, token)
  after(() => socket.close())
  await socket.next('connected')
  return socket
}

// A call to the test-control API.
export function control(server: RunningServer, method: string, path: string, body?: unknown): Promise<Answer> {
  return call(server.url, `/__test${path}`, { method, ...(body !== undefined ? { body } : {}) })
}

// The newest mail of a kind to an address, as the outbox holds it.
export async function lastMail(server: RunningServer, to: string, kind: string): Promise<{ data: Record<string, string>, text: string } | undefined> {
  const res = await call(server.url, `/__test/mails?to=${encodeURIComponent(to)}&kind=${encodeURIComponent(kind)}`)
  return res.body.mails.at(-1)
}

export type DemoUser = keyof typeof DEMO_USERS

// Signed-in calls as the demo users, with tokens kept until the next reset.
export function demoUsers(server: RunningServer) {
  const tokens = new Map<DemoUser, string>()
  const as = async (who: DemoUser) => {
    if (!tokens.has(who)) tokens.set(who, (await login(server, DEMO_USERS[who].email)).token)
    return tokens.get(who)!
  }
  return {
    as,
    api: async (who: DemoUser, method: string, path: string, body?: unknown) =>
      call(server.url, `/api/v1${path}`, { method, token: await as(who), ...(body !== undefined ? { body } : {}) }),
    upload: async (who: DemoUser, path: string, file: Buffer, type = 'image/png'): Promise<Answer> => {
      const form = new FormData()
      form.append('file', new Blob([new Uint8Array(file)], { type }), 'upload.bin')
      const res = await fetch(`${server.url}/api/v1${path}`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${await as(who)}` } })
      const text = await res.text()
      return { status: res.status, headers: res.headers, body: (res.headers.get('content-type') ?? '').includes('json') ? JSON.parse(text) : text }
    },
    // A fresh demo world, and sign-ins to go with it.
    reset: async () => {
      await control(server, 'POST', '/reset')
      tokens.clear()
    },
  }
}

export const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
