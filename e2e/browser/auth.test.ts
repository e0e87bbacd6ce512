import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import { arrivedAtServer, launchBrowser, openApp, root, seriousViolations, serveClient, startDevServer, type DevServer } from './support.ts'

const DEMO = { email: 'ayse@korvaz.test', password: 'korvaz-demo' }
const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))
const tr = JSON.parse(readFileSync(path.join(root, 'client/locales/tr.json'), 'utf8'))

describe('signing in and the account pages in the browser', () => {
  let browser: Browser
  let client: StaticServer
  let devserver: DevServer
  let slug: string
  const contexts: BrowserContext[] = []

  const control = <T = unknown>(method: string, route: string, body?: unknown) => devserver.control<T>(method, route, body)

  /** The link of the newest mail of a kind, on the client's own origin (the devserver names its own). */
  async function mailedLink(to: string, kind: string): Promise<string> {
    const { mails } = await control<{ mails: { data: { link: string } }[] }>('GET', `/mails?to=${encodeURIComponent(to)}&kind=${kind}`)
    assert.ok(mails.length > 0, `a ${kind} mail was sent to ${to}`)
    const link = new URL(mails.at(-1)!.data.link)
    return `${client.url}${link.pathname}${link.search}`
  }

  before(async () => {
    [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
    const api = new URL(devserver.url)
    slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
  })

  beforeEach(async () => {
    await control('POST', '/reset')
  })

  after(async () => {
    await Promise.all(contexts.map(c => c.close().catch(() => {})))
    await browser?.close()
    await Promise.all([client?.close(), devserver?.close()])
  })

  /** A fresh profile with the devserver added through the add-server page; ends on its sign-in page. */
  async function withServer(init?: string): Promise<Page> {
    const context = await browser.newContext()
    contexts.push(context)
    if (init) await context.addInitScript(init)
    const page = await context.newPage()
    await openApp(page, `${client.url}/add-server`)
    await page.locator('#server-url').fill(devserver.url)
    await page.keyboard.press('Enter')
    await page.locator('.m-server-info__continue').click()
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await page.locator('#login-email').waitFor()
    return page
  }

  async function signIn(page: Page, email: string, password: string): Promise<void> {
    await page.locator('#login-email').fill(email)
    await page.locator('#login-password').fill(password)
    await page.keyboard.press('Enter')
  }

  const storedTokens = (page: Page) =>
    page.evaluate(() => JSON.parse(localStorage.getItem('korvaz-server-tokens') ?? '{}'))

  const text = async (page: Page, selector: string) => (await page.locator(selector).textContent())?.trim() ?? ''

  test('the demo account signs in and lands on the server home; the sign-in page then forwards there', async () => {
    const page = await withServer()
    assert.equal(await text(page, 'h1'), en.auth.login.title)
    assert.deepEqual(await seriousViolations(page), [])

    await signIn(page, DEMO.email, DEMO.password)
    await arrivedAtServer(page, client.url, slug)
    const tokens = await storedTokens(page)
    assert.deepEqual(Object.keys(tokens), [devserver.url])
    assert.ok(tokens[devserver.url].accessToken && tokens[devserver.url].refreshToken && tokens[devserver.url].userId)

    // A restart restores the session, and the guest guard keeps a signed-in user off the sign-in page.
    await openApp(page, `${client.url}/s/${slug}/login`)
    await arrivedAtServer(page, client.url, slug)
  })

  test('a wrong password says so and offers the reset link, in English and in Turkish', async () => {
    const page = await withServer()
    await signIn(page, DEMO.email, 'not-the-password')
    const alert = page.locator('[data-test="login-error"]')
    await alert.waitFor()
    assert.match((await alert.textContent()) ?? '', new RegExp(`^\\s*${en.auth.login.error.invalid.replace(/\./g, '\\.')}`))
    const reset = alert.locator('a')
    assert.equal((await reset.textContent())?.trim(), en.auth.login.error.recoveryLink)
    assert.equal(await reset.getAttribute('href'), `/s/${slug}/forgot-password`)
    assert.equal(new URL(page.url()).pathname, `/s/${slug}/login`)
    assert.deepEqual(await seriousViolations(page), [])

    await page.evaluate(() => localStorage.setItem('korvaz-preferences', JSON.stringify({ locale: 'tr' })))
    await openApp(page, `${client.url}/s/${slug}/login`)
    await page.locator('#login-email').waitFor()
    assert.equal(await text(page, 'h1'), tr.auth.login.title)
    await signIn(page, DEMO.email, 'not-the-password')
    await page.locator('[data-test="login-error"]').waitFor()
    assert.match(await text(page, '[data-test="login-error"]'), new RegExp(`^${tr.auth.login.error.invalid.replace(/\./g, '\\.')}`))
  })

  test('a new account registers, verifies its address through the mailed link and signs in', async () => {
    const email = 'new.person@example.com'
    const page = await withServer()
    await page.getByRole('link', { name: en.auth.login.register }).click()
    await page.waitForURL(`${client.url}/s/${slug}/register`)
    await page.locator('#register-name').fill('New Person')
    await page.locator('#register-email').fill(email)
    await page.locator('#register-password').fill('a-good-password')
    assert.deepEqual(await seriousViolations(page), [])
    await page.keyboard.press('Enter')
    await page.locator('[data-test="register-success"]').waitFor()
    assert.equal(await text(page, '[data-test="register-success"]'), en.auth.register.success)
    assert.deepEqual(await storedTokens(page), {}, 'registration does not sign in')

    // The mailed link points at the client; the start-up router takes it to this server's page.
    await openApp(page, await mailedLink(email, 'verify-email'))
    await page.waitForURL(new RegExp(`/s/${slug}/verify-email\\?token=`))
    const outcome = page.locator('[data-test="verify-outcome"]')
    await outcome.waitFor()
    assert.equal(await text(page, 'h1'), en.auth.verifyEmail.success)
    assert.equal((await outcome.textContent())?.trim(), en.auth.verifyEmail.successDescription)
    assert.deepEqual(await seriousViolations(page), [])

    await page.getByRole('link', { name: en.auth.verifyEmail.goToLogin }).click()
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await signIn(page, email, 'a-good-password')
    await arrivedAtServer(page, client.url, slug)
    const token = (await storedTokens(page))[devserver.url].accessToken
    const me = await (await fetch(`${devserver.url}/api/v1/auth/me`, { headers: { authorization: `Bearer ${token}` } })).json()
    assert.equal(me.emailVerified, true)
  })

  test('a forgotten password is reset through the mailed link, checked locally first', async () => {
    const page = await withServer()
    await page.getByRole('link', { name: en.auth.login.forgotPassword }).click()
    await page.waitForURL(`${client.url}/s/${slug}/forgot-password`)
    await page.locator('#forgot-email').fill(DEMO.email)
    assert.deepEqual(await seriousViolations(page), [])
    await page.keyboard.press('Enter')
    await page.locator('[data-test="forgot-success"]').waitFor()
    assert.equal(await text(page, '[data-test="forgot-success"]'), en.auth.forgotPassword.success)

    const resets: string[] = []
    page.on('request', (request) => {
      if (request.url().endsWith('/api/v1/auth/reset-password')) resets.push(request.url())
    })
    await openApp(page, await mailedLink(DEMO.email, 'reset-password'))
    await page.waitForURL(new RegExp(`/s/${slug}/reset-password\\?token=`))
    await page.locator('#reset-password').fill('short12')
    await page.locator('#reset-confirm').fill('something-else')
    await page.keyboard.press('Enter')
    const error = page.locator('[data-test="reset-error"]')
    await error.waitFor()
    assert.equal((await error.textContent())?.trim(), en.auth.resetPassword.error.passwordTooShort)
    await page.locator('#reset-password').fill('brand-new-password')
    await page.keyboard.press('Enter')
    await page.getByText(en.auth.resetPassword.error.passwordMismatch).waitFor()
    assert.deepEqual(resets, [], 'nothing is sent before both checks pass')
    assert.deepEqual(await seriousViolations(page), [])

    await page.locator('#reset-confirm').fill('brand-new-password')
    await page.keyboard.press('Enter')
    await page.locator('[data-test="reset-success"]').waitFor()
    assert.equal(resets.length, 1)
    await page.getByRole('link', { name: en.auth.resetPassword.backToLogin }).click()
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await signIn(page, DEMO.email, 'brand-new-password')
    await arrivedAtServer(page, client.url, slug)
  })

  test('an expired access token is refreshed quietly when the app opens again', async () => {
    await control('PATCH', '/config', { accessTokenTtlSeconds: 2 })
    const page = await withServer()
    await signIn(page, DEMO.email, DEMO.password)
    await arrivedAtServer(page, client.url, slug)
    const before = (await storedTokens(page))[devserver.url]

    // Past the access token's life on the server's clock, well within the refresh token's.
    await control('POST', '/clock', { advanceMs: 60_000 })
    const refreshes: number[] = []
    page.on('response', (response) => {
      if (response.url().endsWith('/api/v1/auth/refresh')) refreshes.push(response.status())
    })
    await openApp(page, `${client.url}/s/${slug}/w/acme-studio`)
    await page.waitForFunction(
      ([server, old]) => JSON.parse(localStorage.getItem('korvaz-server-tokens') ?? '{}')[server]?.accessToken !== old,
      [devserver.url, before.accessToken],
    )
    assert.equal(new URL(page.url()).pathname, `/s/${slug}/w/acme-studio`, 'no detour through the sign-in page')
    assert.deepEqual(refreshes, [200])
    const after = (await storedTokens(page))[devserver.url]
    assert.notEqual(after.refreshToken, before.refreshToken)
    assert.equal(after.userId, before.userId)
  })

  test('a session ended elsewhere leads back to the sign-in page and leaves no tokens behind', async () => {
    const page = await withServer()
    await signIn(page, DEMO.email, DEMO.password)
    await arrivedAtServer(page, client.url, slug)
    const { accessToken } = (await storedTokens(page))[devserver.url]
    const ended = await fetch(`${devserver.url}/api/v1/auth/logout`, { method: 'POST', headers: { authorization: `Bearer ${accessToken}` } })
    assert.equal(ended.status, 204)

    await openApp(page, `${client.url}/s/${slug}`)
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await page.locator('#login-email').waitFor()
    assert.deepEqual(await storedTokens(page), {})
  })

  test('a workspace page needs a session, and /link opens without any server', async () => {
    const page = await withServer()
    await openApp(page, `${client.url}/s/${slug}/w/acme-studio/c/general`)
    await page.waitForURL(`${client.url}/s/${slug}/login`)

    const context = await browser.newContext()
    contexts.push(context)
    const fresh = await context.newPage()
    await openApp(fresh, `${client.url}/link`)
    assert.equal(await text(fresh, 'h1'), en.qrLanding.title)
    assert.equal(new URL(fresh.url()).pathname, '/link')
    assert.deepEqual(await seriousViolations(fresh), [])
  })
})
