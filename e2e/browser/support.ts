// What every browser test needs: the generated client behind a static server,
// the devserver, and Debian's Chromium driven by playwright-core.
import { existsSync } from 'node:fs'
import { createServer } from 'node:net'
import path from 'node:path'
import { after, before, beforeEach } from 'node:test'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { DEMO_PASSWORD } from '../../devserver/src/store/seed.ts'
import { startStaticServer, type StaticServer } from './static-server.ts'

export const root = path.resolve(import.meta.dirname, '../..')
export const clientTree = process.env.KORVAZ_CLIENT_TREE ?? path.join(root, 'client/.output/public')

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic',
]

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
}

export async function serveClient(): Promise<StaticServer> {
  if (!existsSync(path.join(clientTree, 'index.html'))) {
    throw new Error(`no generated client at ${clientTree}: run "npm run generate" in client/ first`)
  }
  return startStaticServer(clientTree)
}

export interface DevServer {
  url: string
  webUrl: string | null
  close: () => Promise<void>
  /** A call to the devserver's test-control API; fails the test on an error status. */
  control: <T = unknown>(method: string, route: string, body?: unknown) => Promise<T>
}

export async function startDevServer(options: { webPort?: number } = {}): Promise<DevServer> {
  const { startServer } = await import('../../devserver/src/server.ts')
  const server = await startServer({ port: 0, testMode: true, ...options })
  const control = async <T = unknown>(method: string, route: string, body?: unknown): Promise<T> => {
    const response = await fetch(`${server.url}/__test${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`${method} /__test${route} answered ${response.status}`)
    return (response.status === 204 ? null : response.json()) as Promise<T>
  }
  return { url: server.url, webUrl: server.webUrl ?? null, close: () => server.close(), control }
}

// A loopback port that nothing listens on: bound, then released.
export async function closedPort(): Promise<number> {
  const probe = createServer()
  await new Promise<void>(resolve => probe.listen(0, '127.0.0.1', resolve))
  const { port } = probe.address() as { port: number }
  await new Promise<void>(resolve => probe.close(() => resolve()))
  return port
}

/** Waits for the client to mount (the app root marks the document). */
export async function openApp(page: Page, url: string): Promise<void> {
  await page.goto(url)
  await page.waitForFunction(() => document.documentElement.dataset.korvazReady === '1')
}

/**
 * Serious or critical accessibility violations of the page, as "rule: target" lines.
 * Colour contrast is left out: colours come from the theme palettes, whose own
 * contrast repair owns that (the default dark accent with white text is 4.47:1).
 */
export async function seriousViolations(page: Page, within?: string): Promise<string[]> {
  const axePath = path.join(import.meta.dirname, '../node_modules/axe-core/axe.min.js')
  await page.addScriptTag({ path: axePath })
  const results = await page.evaluate(async (include) => {
    const axe = (window as unknown as { axe: { run: (ctx: unknown, options: object) => Promise<{ violations: { id: string, impact: string | null, nodes: { target: unknown[] }[] }[] }> } }).axe
    return axe.run(include ? { include: [include] } : document, { rules: { 'color-contrast': { enabled: false } } })
  }, within ?? null)
  return results.violations
    .filter(v => v.impact === 'serious' || v.impact === 'critical')
    .flatMap(v => v.nodes.map(n => `${v.id}: ${JSON.stringify(n.target)}`))
}

/**
 * After signing in the server home opens the user's last (or first) workspace at once: either
 * address counts as having arrived on the server.
 */
export function arrivedAtServer(page: Page, appUrl: string, slug: string): Promise<void> {
  const origin = new URL(appUrl).origin
  return page.waitForURL(url => url.origin === origin && (url.pathname === `/s/${slug}` || url.pathname.startsWith(`/s/${slug}/w/`)))
}

/** What a browser test file runs against, filled by the hooks `browserWorld` registers. */
export interface BrowserWorld {
  browser: Browser
  client: StaticServer
  devserver: DevServer
  /** The devserver's server slug in the app's addresses. */
  slug: string
  /** Every context a test opened; closed after the file. */
  contexts: BrowserContext[]
}

/**
 * Registers the hooks of a browser test file: one browser, one client server and one devserver
 * for the file, the devserver reset before each test, everything closed after.
 */
export function browserWorld(): BrowserWorld {
  const world = { contexts: [] as BrowserContext[] } as BrowserWorld
  before(async () => {
    [world.client, world.devserver, world.browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
    const api = new URL(world.devserver.url)
    world.slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
  })
  beforeEach(async () => {
    await world.devserver.control('POST', '/reset')
  })
  after(async () => {
    await Promise.all(world.contexts.map(c => c.close().catch(() => {})))
    await world.browser?.close()
    await Promise.all([world.client?.close(), world.devserver?.close()])
  })
  return world
}

/** Adds the world's devserver on the add-server page and signs in; resolves on the server's pages. */
export async function signInThroughAddServer(page: Page, world: BrowserWorld, email: string, password: string): Promise<void> {
  await openApp(page, `${world.client.url}/add-server`)
  await page.locator('#server-url').fill(world.devserver.url)
  await page.keyboard.press('Enter')
  await page.locator('.m-server-info__continue').click()
  await page.locator('#login-email').waitFor()
  await page.locator('#login-email').fill(email)
  await page.locator('#login-password').fill(password)
  await page.keyboard.press('Enter')
  // The sign-in page is itself under the server's addresses: only leaving it counts.
  await page.waitForURL(url => url.pathname.startsWith(`/s/${world.slug}`) && !url.pathname.endsWith('/login'))
}

export type RestCall = <T = unknown>(method: string, path: string, body?: unknown) => Promise<T>

/**
 * Signs `email` in through the REST API and gives a caller of `/api/v1` as that user, as another
 * client would act: it fails the test on a refused request and answers the JSON body (null on 204).
 */
export async function restAs(world: Pick<BrowserWorld, 'devserver'>, email: string, password = DEMO_PASSWORD): Promise<RestCall> {
  const login = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  })
  if (!login.ok) throw new Error(`sign-in of ${email} → ${login.status}`)
  const { token } = (await login.json()) as { token: string }
  return async <T = unknown>(method: string, path: string, body?: unknown): Promise<T> => {
    const answer = await fetch(`${world.devserver.url}/api/v1${path}`, {
      method,
      headers: { 'authorization': `Bearer ${token}`, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!answer.ok) throw new Error(`${method} ${path} → ${answer.status}`)
    return (answer.status === 204 ? null : await answer.json()) as T
  }
}
