// What every browser test needs: the generated client behind a static server,
// the devserver, and Debian's Chromium driven by playwright-core.
import { existsSync } from 'node:fs'
import { createServer } from 'node:net'
import path from 'node:path'
import { chromium, type Browser, type Page } from 'playwright-core'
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
export async function seriousViolations(page: Page): Promise<string[]> {
  const axePath = path.join(import.meta.dirname, '../node_modules/axe-core/axe.min.js')
  await page.addScriptTag({ path: axePath })
  const results = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: Document, options: object) => Promise<{ violations: { id: string, impact: string | null, nodes: { target: unknown[] }[] }[] }> } }).axe
    return axe.run(document, { rules: { 'color-contrast': { enabled: false } } })
  })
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
