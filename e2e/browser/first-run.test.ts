// A new user's first steps: finding a server (also one that never answers), registering with
// mistakes, invite and e-mail links on a cold start, an offline start and a wrong address.
import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createServer as createHttpServer, type Server as HttpServer } from 'node:http'
import { createServer as createTcpServer, type Server as TcpServer, type Socket } from 'node:net'
import path from 'node:path'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import { arrivedAtServer, launchBrowser, openApp, root, seriousViolations, serveClient, startDevServer, type DevServer } from './support.ts'

const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))
const DEMO_INVITE = 'acme-studio-welcome'

async function listen<T extends HttpServer | TcpServer>(server: T): Promise<{ server: T, url: string }> {
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as { port: number }
  return { server, url: `http://127.0.0.1:${port}` }
}

describe('a new user\'s first steps in the browser', () => {
  let browser: Browser
  let client: StaticServer
  let devserver: DevServer
  let slug: string
  // Accepts connections and never says a word.
  let silent: { server: TcpServer, url: string }
  const sockets = new Set<Socket>()
  // A second, minimal chat server: only its status document.
  let other: { server: HttpServer, url: string }
  const contexts: BrowserContext[] = []

  const control = <T = unknown>(method: string, route: string, body?: unknown) => devserver.control<T>(method, route, body)

  before(async () => {
    [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
    const api = new URL(devserver.url)
    slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
    silent = await listen(createTcpServer((socket) => {
      sockets.add(socket)
      socket.on('close', () => sockets.delete(socket))
    }))
    other = await listen(createHttpServer((req, res) => {
      res.setHeader('access-control-allow-origin', '*')
      res.setHeader('access-control-allow-headers', '*')
      if (req.url === '/api/v1/system/status') {
        res.setHeader('content-type', 'application/json')
        res.end(JSON.stringify({ apiVersion: '1.0.0', appName: 'Other Chat', allowRegistration: true }))
      }
      else {
        res.statusCode = req.method === 'OPTIONS' ? 204 : 404
        res.end()
      }
    }))
  })

  beforeEach(async () => {
    await control('POST', '/reset')
  })

  after(async () => {
    await Promise.all(contexts.map(c => c.close().catch(() => {})))
    await browser?.close()
    for (const socket of sockets) socket.destroy()
    await Promise.all([
      client?.close(), devserver?.close(),
      new Promise(resolve => silent?.server.close(resolve)),
      new Promise(resolve => other?.server.close(resolve)),
    ])
  })

  async function freshPage(): Promise<Page> {
    const context = await browser.newContext()
    contexts.push(context)
    return context.newPage()
  }

  async function addServer(page: Page, address: string): Promise<void> {
    await openApp(page, `${client.url}/add-server`)
    await page.locator('#server-url').fill(address)
    await page.keyboard.press('Enter')
    await page.locator('.m-server-info__continue').click()
  }

  async function signIn(page: Page, email: string, password: string): Promise<void> {
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await page.locator('#login-email').fill(email)
    await page.locator('#login-password').fill(password)
    await page.keyboard.press('Enter')
    await arrivedAtServer(page, client.url, slug)
  }

  test('an address that never answers shows progress and can be cancelled with Escape; the field stays editable', async () => {
    const page = await freshPage()
    await openApp(page, `${client.url}/add-server`)
    const field = page.locator('#server-url')
    await field.fill(silent.url)
    await page.keyboard.press('Enter')
    const progress = page.locator('[data-test="discovery-progress"]')
    await progress.waitFor()
    assert.match((await progress.textContent()) ?? '', /127\.0\.0\.1/)
    assert.equal(await field.isEditable(), true)
    await field.press('Escape')
    await progress.waitFor({ state: 'detached' })
    assert.equal(await page.locator('#server-url-error').count(), 0)
    assert.equal(await page.locator('button[type="submit"]').isEnabled(), true)
    // The Cancel button does the same.
    await page.keyboard.press('Enter')
    await progress.waitFor()
    await page.locator('[data-test="discovery-cancel"]').click()
    await progress.waitFor({ state: 'detached' })
    assert.deepEqual(await seriousViolations(page), [])
  })

  test('registration marks and describes each field the server refuses', async () => {
    const page = await freshPage()
    await addServer(page, devserver.url)
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await page.goto(`${client.url}/s/${slug}/register`)
    await page.locator('#register-name').fill('Zeynep')
    await page.locator('#register-email').fill('not-an-email')
    await page.locator('#register-password').fill('short')
    await page.keyboard.press('Enter')
    const email = page.locator('#register-email')
    await page.waitForFunction(() => document.querySelector('#register-email')?.getAttribute('aria-invalid') === 'true')
    const described = await email.getAttribute('aria-describedby')
    assert.ok(described, 'the e-mail field names its error text')
    assert.match((await page.locator(`#${described}`).textContent()) ?? '', /\S/)
    assert.equal(await page.locator('#register-password').getAttribute('aria-invalid'), 'true')
    assert.equal(await page.locator('#register-name').getAttribute('aria-invalid'), null)
    assert.deepEqual(await seriousViolations(page), [])
  })

  test('an invite link opened later by a signed-in user joins instead of offering a new account', async () => {
    await control('POST', '/users', { email: 'zeynep@korvaz.test', password: 'zeynep-password', displayName: 'Zeynep' })
    const page = await freshPage()
    await addServer(page, devserver.url)
    await signIn(page, 'zeynep@korvaz.test', 'zeynep-password')
    // A new window: nothing of the session is in memory, only in storage.
    const cold = await page.context().newPage()
    await openApp(cold, `${client.url}/s/${slug}/register?invite=${DEMO_INVITE}`)
    await cold.getByText(en.workspace.invite.accepted).waitFor()
    assert.equal(await cold.locator('form').count(), 0)
  })

  test('an e-mail link opens under the server it names when several are registered, without a detour', async () => {
    await control('POST', '/users', { email: 'ines@korvaz.test', password: 'ines-password', displayName: 'Ines', emailVerified: false })
    const page = await freshPage()
    await addServer(page, other.url)
    await page.waitForURL(/\/login$/)
    await addServer(page, devserver.url)
    await signIn(page, 'ines@korvaz.test', 'ines-password')
    const resend = await fetch(`${devserver.url}/api/v1/auth/login`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'ines@korvaz.test', password: 'ines-password' }),
    }).then(r => r.json())
    await fetch(`${devserver.url}/api/v1/auth/resend-verification`, { method: 'POST', headers: { authorization: `Bearer ${resend.token}` } })
    const { mails } = await control<{ mails: { data: { link: string } }[] }>('GET', `/mails?to=${encodeURIComponent('ines@korvaz.test')}&kind=verify-email`)
    assert.ok(mails.length > 0, 'a verification mail was sent')
    const link = new URL(mails.at(-1)!.data.link)
    await page.goto(`${client.url}${link.pathname}${link.search}`)
    await page.waitForURL(new RegExp(`/s/${slug}/verify-email`))
    await page.locator('[data-test="verify-outcome"]').waitFor()
    assert.equal((await page.locator('[data-test="verify-outcome"]').textContent())?.trim(), en.auth.verifyEmail.successDescription)
  })

  test('an offline start shows the connection problem with Retry, and a wrong address a themed page with a way back', async () => {
    const page = await freshPage()
    await addServer(page, devserver.url)
    await signIn(page, 'ayse@korvaz.test', 'korvaz-demo')
    await page.route(`${devserver.url}/**`, route => route.abort('connectionrefused'))
    await openApp(page, `${client.url}/s/${slug}`)
    const problem = page.locator('[data-test="server-home-offline"]')
    await problem.waitFor()
    assert.match((await problem.textContent()) ?? '', new RegExp(en.workspace.error.connectionTitle.replace(/'/g, '.')))
    await page.unroute(`${devserver.url}/**`)
    await problem.getByRole('button').click()
    await arrivedAtServer(page, client.url, slug)

    // The error page stands in for the whole app, so the app's ready mark never comes.
    await page.goto(`${client.url}/no/such/page`)
    const heading = page.getByRole('heading', { name: en.common.errorPage.notFoundTitle })
    await heading.waitFor()
    assert.equal(await page.getByText(en.common.errorPage.notFound).count(), 1)
    assert.deepEqual(await seriousViolations(page), [])
    await page.locator('[data-test="error-home"]').click()
    await arrivedAtServer(page, client.url, slug)
  })
})
