import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import {
  closedPort, launchBrowser, openApp, seriousViolations, serveClient, startDevServer, type DevServer,
} from './support.ts'

// Texts may still render as their catalog keys while the catalogs are being written.
const UNREACHABLE = /^(Unable to connect to server\. Check the address and try again\.|server\.add\.error\.unreachable)$/

describe('adding a server in the browser', () => {
  let browser: Browser
  let client: StaticServer
  let devserver: DevServer

  before(async () => {
    [client, devserver, browser] = await Promise.all([serveClient(), startDevServer({ webPort: 0 }), launchBrowser()])
  })

  after(async () => {
    await browser?.close()
    await Promise.all([client?.close(), devserver?.close()])
  })

  async function freshPage(): Promise<{ context: BrowserContext, page: Page }> {
    const context = await browser.newContext()
    const page = await context.newPage()
    return { context, page }
  }

  async function connect(page: Page, address: string): Promise<void> {
    await page.locator('#server-url').fill(address)
    await page.keyboard.press('Enter')
  }

  test('a first start goes to add-server; a bare address finds the devserver over plain HTTP and opens its sign-in page', async () => {
    const { context, page } = await freshPage()
    try {
      await openApp(page, `${client.url}/`)
      await page.waitForURL(`${client.url}/add-server`)
      assert.deepEqual(await seriousViolations(page), [])

      const api = new URL(devserver.url)
      const slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
      // Typed without a scheme: HTTPS gets no answer from the plain-HTTP devserver, so HTTP is tried.
      await connect(page, api.host)
      const appName = page.locator('[data-test="app-name"]')
      await appName.waitFor()
      assert.notEqual((await appName.textContent())?.trim(), '')
      assert.deepEqual(await seriousViolations(page), [])

      await page.locator('.m-server-info__continue').click()
      await page.waitForURL(`${client.url}/s/${slug}/login`)
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('korvaz-servers') ?? '[]'))
      assert.deepEqual(stored.map((s: { url: string, slug: string }) => [s.url, s.slug]), [[devserver.url, slug]])

      // The next start opens that server (the sign-in guard may take it on to its sign-in page).
      await openApp(page, `${client.url}/`)
      await page.waitForURL(new RegExp(`/s/${slug}(/login)?$`))
    }
    finally {
      await context.close()
    }
  })

  test('a web front end address leads to the API it announces', async () => {
    assert.ok(devserver.webUrl, 'the devserver runs its web front end')
    const { context, page } = await freshPage()
    try {
      await openApp(page, `${client.url}/add-server`)
      await connect(page, devserver.webUrl!)
      await page.locator('.m-server-info__continue').click()
      await page.waitForURL(/\/s\/[^/]+\/login$/)
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('korvaz-servers') ?? '[]'))
      assert.deepEqual(stored.map((s: { url: string }) => s.url), [devserver.url])
    }
    finally {
      await context.close()
    }
  })

  test('an address where nothing answers shows the unreachable message and registers nothing', async () => {
    const { context, page } = await freshPage()
    try {
      await openApp(page, `${client.url}/add-server`)
      await connect(page, `127.0.0.1:${await closedPort()}`)
      const alert = page.locator('#server-url-error')
      await alert.waitFor()
      assert.match((await alert.textContent())?.trim() ?? '', UNREACHABLE)
      assert.equal(await page.locator('#server-url').getAttribute('aria-invalid'), 'true')
      assert.equal(await page.evaluate(() => localStorage.getItem('korvaz-servers')), null)
      assert.equal(new URL(page.url()).pathname, '/add-server')
    }
    finally {
      await context.close()
    }
  })
})
