import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { Browser, BrowserContext, Page, Request, Route } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import { launchBrowser, openApp, root, seriousViolations, serveClient, startDevServer, type DevServer } from './support.ts'
import { DEMO_PASSWORD, DEMO_USERS, DEMO_WORKSPACES } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'

const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))
const ACME = { id: DEMO_WORKSPACES.acme, slug: 'acme-studio' }
const HIKERS = { id: DEMO_WORKSPACES.hikers, slug: 'weekend-hikers' }
const HIKERS_GENERAL = seedId('conv:hikers:general')

const fill = (template: string, params: Record<string, string | number>) =>
  template.replace(/\{(\w+)\}/g, (_, name: string) => String(params[name]))

describe('workspaces in the browser', () => {
  let browser: Browser
  let client: StaticServer
  let devserver: DevServer
  let slug: string
  const contexts: BrowserContext[] = []

  const control = <T = unknown>(method: string, route: string, body?: unknown) => devserver.control<T>(method, route, body)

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

  /** The REST interface as a user, from outside the browser. */
  async function apiAs(email: string, password = DEMO_PASSWORD) {
    const login = await fetch(`${devserver.url}/api/v1/auth/login`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, password }),
    })
    assert.equal(login.status, 200, `${email} signs in`)
    const { token } = await login.json() as { token: string }
    return async <T = unknown>(method: string, route: string, body?: unknown): Promise<{ status: number, body: T }> => {
      const response = await fetch(`${devserver.url}/api/v1${route}`, {
        method,
        headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
      const text = await response.text()
      return { status: response.status, body: (text ? JSON.parse(text) : null) as T }
    }
  }

  /**
   * A fresh profile signed in through the pages; ends wherever the sign-in leads. `prepare`
   * runs on the new page before it opens anything.
   */
  async function signedIn(email: string, password = DEMO_PASSWORD, prepare?: (page: Page) => Promise<unknown>): Promise<Page> {
    const context = await browser.newContext()
    contexts.push(context)
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: client.url })
    const page = await context.newPage()
    await prepare?.(page)
    await openApp(page, `${client.url}/add-server`)
    await page.locator('#server-url').fill(devserver.url)
    await page.keyboard.press('Enter')
    await page.locator('.m-server-info__continue').click()
    await page.waitForURL(`${client.url}/s/${slug}/login`)
    await page.locator('#login-email').fill(email)
    await page.locator('#login-password').fill(password)
    await page.keyboard.press('Enter')
    await page.waitForURL(url => !url.pathname.endsWith('/login'))
    return page
  }

  const tile = (page: Page, workspaceId: string) => page.locator(`[data-test="workspace-tile"][data-workspace-id="${workspaceId}"]`)
  const badgeSelector = (workspaceId: string) => `[data-workspace-id="${workspaceId}"] + [data-test="workspace-tile-badge"]`
  const badgeOf = (page: Page, workspaceId: string) =>
    page.evaluate(sel => document.querySelector(sel)?.textContent?.trim() ?? '', badgeSelector(workspaceId))
  /** Waits for a tile's badge to read `text`; on a timeout says what it read instead. */
  async function badgeReads(page: Page, workspaceId: string, text: string): Promise<void> {
    try {
      await page.waitForFunction(([sel, want]) => (document.querySelector(sel!)?.textContent?.trim() ?? '') === want, [badgeSelector(workspaceId), text], { timeout: 10_000 })
    }
    catch {
      assert.equal(await badgeOf(page, workspaceId), text)
    }
  }
  const tileOrder = (page: Page) => page.locator('[data-test="workspace-tile"]').evaluateAll(els => els.map(e => e.getAttribute('data-workspace-id')))
  /**
   * Watches every REST request of a page from its first one. Once closed, new requests wait
   * (except those `passes` lets through) until `release`; `close` resolves when no request
   * sent before the closing is still on its way, so none of them can reach the server later.
   */
  async function restGate(page: Page, passes: (path: string) => boolean) {
    let open = true
    const onTheWire = new Set<Request>()
    const held: Route[] = []
    let drained: (() => void) | null = null
    const settle = (request: Request) => {
      onTheWire.delete(request)
      if (!onTheWire.size) drained?.()
    }
    page.on('requestfinished', settle)
    page.on('requestfailed', settle)
    await page.route(`${devserver.url}/api/v1/**`, async (route) => {
      if (!open && !passes(new URL(route.request().url()).pathname)) {
        held.push(route)
        return
      }
      onTheWire.add(route.request())
      await route.fallback()
    })
    return {
      async close(): Promise<void> {
        open = false
        if (!onTheWire.size) return
        await new Promise<void>((resolve) => {
          drained = resolve
        })
      },
      async release(): Promise<void> {
        open = true
        await Promise.all(held.splice(0).map(route => route.fallback()))
      },
    }
  }

  const inWorkspace = (page: Page, workspaceSlug: string) =>
    page.waitForURL(url => url.pathname.startsWith(`/s/${slug}/w/${workspaceSlug}/c/`))

  /** The channels the active workspace lists, as the invite dialog's channel choice shows them. */
  async function listedChannels(page: Page): Promise<string[]> {
    await page.locator('[data-test="workspace-menu-button"]').click()
    await page.locator('[data-test="menu-invite"]').click()
    await page.locator('[data-test="invite-tab-email"]').click()
    const names = await page.locator('.m-invite-email-tab__list label').allTextContents()
    await page.keyboard.press('Escape')
    await page.locator('[data-test="invite-dialog"]').waitFor({ state: 'hidden' })
    return names.map(n => n.trim().replace(/^#\s*/, '')).sort()
  }

  test('landing, the remembered workspace, the list and creating a first workspace', async () => {
    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    assert.deepEqual(await seriousViolations(page), [])
    const remembered = await page.evaluate(() => JSON.parse(localStorage.getItem('korvaz:last-workspace') ?? '{}'))
    assert.equal(remembered[devserver.url], ACME.slug)

    // A remembered slug that is gone opens the first workspace.
    await page.evaluate(([url]) => localStorage.setItem('korvaz:last-workspace', JSON.stringify({ [url!]: 'gone' })), [devserver.url])
    await openApp(page, `${client.url}/s/${slug}`)
    await inWorkspace(page, ACME.slug)

    // The bar's home button lists both, with who and where.
    await page.locator('[data-test="workspace-bar-home"]').click()
    await page.waitForURL(url => url.pathname === `/s/${slug}` && url.searchParams.get('choose') === '1')
    const cards = page.locator('[data-test="workspace-card"]')
    await cards.first().waitFor()
    assert.deepEqual(await cards.evaluateAll(els => els.map(e => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim())), ['Acme Studio acme-studio', 'Weekend Hikers weekend-hikers'])
    assert.match(await page.locator('.k-card__subtitle').textContent() ?? '', /Ayşe Kaya/)
    assert.deepEqual(await seriousViolations(page), [])

    // Someone with no workspace and no right to create one reads why.
    await control('POST', '/users', { email: 'nobody@korvaz.test', password: 'a-good-password', displayName: 'No Body', emailVerified: true })
    const nobody = await signedIn('nobody@korvaz.test', 'a-good-password')
    await nobody.locator('[data-test="workspace-list"]').waitFor()
    assert.match(await nobody.locator('[data-test="workspace-list"]').textContent() ?? '', new RegExp(en.workspace.list.empty))
    assert.equal((await nobody.locator('[data-test="no-access-hint"]').textContent())?.trim(), en.workspace.list.noAccessHint)
    assert.equal(await nobody.locator('[data-test="create-workspace"]').count(), 0)
    assert.deepEqual(await seriousViolations(nobody), [])

    // A server administrator without workspaces creates one and lands in its empty workspace page.
    await control('POST', '/users', { email: 'boss@korvaz.test', password: 'a-good-password', displayName: 'Boss', roles: ['ROLE_USER', 'ROLE_ADMIN'], emailVerified: true })
    const boss = await signedIn('boss@korvaz.test', 'a-good-password')
    await boss.locator('[data-test="create-workspace"]').click()
    await boss.getByLabel(en.workspace.create.name).fill('  Night Owls  ')
    await boss.keyboard.press('Enter')
    await boss.waitForURL(url => url.pathname === `/s/${slug}/w/night-owls`)
    await boss.locator('[data-test="workspace-empty"]').waitFor()
    assert.equal((await boss.locator('[data-test="workspace-empty"] h1').textContent())?.trim(), fill(en.workspace.empty.title, { name: 'Night Owls' }))
    assert.deepEqual(await seriousViolations(boss), [])
    // The owner creates the first channel from there.
    await boss.locator('[data-test="create-channel"]').click()
    await boss.getByLabel(en.workspace.createChannel.name).fill('lobby')
    await boss.keyboard.press('Enter')
    await boss.waitForURL(url => url.pathname.startsWith(`/s/${slug}/w/night-owls/c/`))
  })

  test('badges, a mention in another workspace, and switching with snapshots and late answers', async () => {
    const ayse = await apiAs(DEMO_USERS.ayse.email)
    const { body: summary } = await ayse<{ summaries: Record<string, number>, mentions: Record<string, number> }>('GET', '/workspaces/unread-summary')
    const expected = (unread: number, mentions: number) => (mentions > 0 ? `@${mentions}` : unread > 0 ? String(unread) : '')

    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    const hikersBefore = expected(summary.summaries[HIKERS.id]!, summary.mentions[HIKERS.id]!)
    assert.notEqual(hikersBefore, '', 'the demo world leaves Hikers unread for Ayşe')
    await badgeReads(page, HIKERS.id, hikersBefore)
    assert.equal(await badgeOf(page, ACME.id), '', 'the active workspace carries no badge')

    // Ben mentions Ayşe in Hikers. Without the realtime connection yet, a reload brings it.
    await control('POST', '/messages', { conversationId: HIKERS_GENERAL, senderId: DEMO_USERS.ben.id, content: `@[${DEMO_USERS.ayse.id}] are you in on Saturday?` })
    await openApp(page, page.url())
    const mentionsNow = summary.mentions[HIKERS.id]! + 1
    await badgeReads(page, HIKERS.id, `@${mentionsNow}`)
    assert.equal(await tile(page, HIKERS.id).getAttribute('aria-label'), fill(en.workspace.bar.mentionLabel, { name: 'Weekend Hikers', count: mentionsNow }))

    // A workspace not seen yet loads; the way back shows Acme at once while its refresh is held.
    await tile(page, HIKERS.id).click()
    await inWorkspace(page, HIKERS.slug)
    assert.equal(await tile(page, HIKERS.id).getAttribute('aria-current'), 'true')
    let release!: () => void
    const held = new Promise<void>(resolve => (release = resolve))
    let heldRequests = 0
    await page.route(`${devserver.url}/api/v1/workspaces/${ACME.id}/conversations`, async (route: Route) => {
      heldRequests++
      await held
      await route.continue().catch(() => {})
    })
    await tile(page, ACME.id).click()
    await inWorkspace(page, ACME.slug)
    assert.equal(heldRequests, 1, 'the background refresh is still held while Acme shows')
    const refreshed = page.waitForResponse(r => r.url().endsWith(`/workspaces/${ACME.id}/conversations`))
    release()
    assert.equal((await refreshed).status(), 200)
  })

  test('late answers for the workspace the user left do not reach the screen', async () => {
    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    // A fresh start in Acme whose conversations and counts answer 2 s late.
    const slow = async (route: Route) => {
      await new Promise(resolve => setTimeout(resolve, 2000))
      await route.continue().catch(() => {})
    }
    for (const p of ['conversations', 'unread-counts']) await page.route(`${devserver.url}/api/v1/workspaces/${ACME.id}/${p}`, slow)
    await page.goto(`${client.url}/s/${slug}/w/${ACME.slug}`)
    await tile(page, HIKERS.id).click()
    await inWorkspace(page, HIKERS.slug)
    const lateAcme = page.waitForResponse(r => r.url().endsWith(`/workspaces/${ACME.id}/conversations`))
    await lateAcme
    await page.waitForTimeout(300)
    assert.ok(page.url().includes(`/w/${HIKERS.slug}/`), 'still in Hikers after Acme answered')
    assert.equal(await tile(page, HIKERS.id).getAttribute('aria-current'), 'true')
    assert.deepEqual(await listedChannels(page), ['gear', 'general', 'trips'])
    assert.equal(await badgeOf(page, HIKERS.id), '')
  })

  test('reordering with the keyboard survives a reload, and so does a closed bar; a refused order snaps back', async () => {
    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    await tile(page, ACME.id).waitFor()
    assert.deepEqual(await tileOrder(page), [ACME.id, HIKERS.id])
    await tile(page, ACME.id).focus()
    const saved = page.waitForResponse(r => r.url().endsWith('/api/v1/workspaces/order') && r.request().method() === 'PUT')
    await page.keyboard.press('Alt+ArrowDown')
    assert.equal((await saved).status(), 204)
    assert.deepEqual(await tileOrder(page), [HIKERS.id, ACME.id])
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-workspace-id')), ACME.id, 'focus stays on the moved tile')
    // At the end nothing moves.
    await page.keyboard.press('Alt+ArrowDown')
    assert.deepEqual(await tileOrder(page), [HIKERS.id, ACME.id])

    await openApp(page, page.url())
    await tile(page, ACME.id).waitFor()
    assert.deepEqual(await tileOrder(page), [HIKERS.id, ACME.id])

    // Closing the bar keeps the other workspaces' news on its toggle, and stays closed after a reload.
    const toggle = page.locator('[data-test="workspace-bar-toggle"]')
    assert.equal(await toggle.getAttribute('aria-label'), en.workspace.bar.hideWorkspaces)
    await toggle.click()
    assert.equal(await toggle.getAttribute('aria-label'), en.workspace.bar.showWorkspaces)
    await page.waitForFunction(() => document.querySelector('[data-test="workspace-bar"]')!.getBoundingClientRect().width === 0)
    assert.notEqual(await page.locator('[data-test="workspace-bar-toggle-badge"]').textContent(), '')
    await openApp(page, page.url())
    await page.locator('[data-test="workspace-bar-toggle-badge"]').waitFor()
    assert.equal(await toggle.getAttribute('aria-label'), en.workspace.bar.showWorkspaces)
    await toggle.click()
    await page.waitForFunction(() => document.querySelector('[data-test="workspace-bar"]')!.getBoundingClientRect().width === 56)

    await page.route(`${devserver.url}/api/v1/workspaces/order`, route => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"down"}' }))
    await tile(page, ACME.id).focus()
    const refused = page.waitForResponse(r => r.url().endsWith('/api/v1/workspaces/order'))
    await page.keyboard.press('Alt+ArrowUp')
    await refused
    await page.waitForFunction(([first]) => document.querySelector('[data-test="workspace-tile"]')?.getAttribute('data-workspace-id') === first, [HIKERS.id])
    assert.deepEqual(await tileOrder(page), [HIKERS.id, ACME.id])
  })

  test('the people directory: filters, an owner manages roles, others only look', async () => {
    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    await page.locator('[data-test="workspace-menu-button"]').click()
    await page.locator('[data-test="menu-people"]').click()
    const dialog = page.locator('[data-test="people-dialog"]')
    await dialog.locator('[data-test="people-list"]').waitFor()
    assert.deepEqual(await seriousViolations(page), [])

    await dialog.locator('[data-test="people-role"]').selectOption('guest')
    await page.waitForFunction(() => {
      const names = [...document.querySelectorAll('[data-test="people-card"] .m-people-card__name')].map(e => e.textContent?.trim())
      return names.length === 1 && names[0]!.startsWith('Deniz')
    })
    await dialog.locator('[data-test="people-role"]').selectOption('')
    await dialog.locator('[data-test="people-search"]').fill('chlo')
    await page.waitForFunction(() => document.querySelectorAll('[data-test="people-card"]').length === 1)

    // The owner makes Chloé an admin.
    await dialog.locator('[data-test="people-card"]').first().click()
    const card = dialog.locator('[data-test="profile-card"]')
    await card.locator('[data-test="role-select"]').selectOption('admin')
    await card.locator('[data-role="admin"]').waitFor()
    const ayse = await apiAs(DEMO_USERS.ayse.email)
    const { body } = await ayse<{ members: { userId: string, role: string }[] }>('GET', `/workspaces/${ACME.id}/members`)
    assert.equal(body.members.find(m => m.userId === DEMO_USERS.chloe.id)?.role, 'admin')

    // Her own card has neither selector nor removal.
    await card.getByRole('button', { name: en.common.back }).click()
    await dialog.locator('[data-test="people-search"]').fill('Ayşe')
    await page.waitForFunction(() => {
      const names = [...document.querySelectorAll('[data-test="people-card"] .m-people-card__name')].map(e => e.textContent?.trim())
      return names.length === 1 && names[0]!.startsWith('Ayşe')
    })
    await dialog.locator('[data-test="people-card"]').first().click()
    await card.waitFor()
    assert.equal(await card.locator('[data-test="role-select"]').count(), 0)
    assert.equal(await card.locator('[data-test="remove-member"]').count(), 0)
    // And the server refuses removing the owner anyway.
    assert.equal((await ayse('DELETE', `/workspaces/${ACME.id}/members/${DEMO_USERS.ayse.id}`)).status, 400)

    // Ben (an admin, not the owner) sees no role selector on anyone.
    const ben = await signedIn(DEMO_USERS.ben.email)
    await ben.waitForURL(url => url.pathname.includes('/w/'))
    await ben.goto(`${client.url}/s/${slug}/w/${ACME.slug}`)
    await inWorkspace(ben, ACME.slug)
    await ben.locator('[data-test="workspace-menu-button"]').click()
    await ben.locator('[data-test="menu-people"]').click()
    await ben.locator('[data-test="people-search"]').fill('chlo')
    await ben.waitForFunction(() => document.querySelectorAll('[data-test="people-card"]').length === 1)
    await ben.locator('[data-test="people-card"]').first().click()
    await ben.locator('[data-test="profile-card"]').waitFor()
    assert.equal(await ben.locator('[data-test="role-select"]').count(), 0)
  })

  test('invites: a two-use link brings a new user in, the links list counts and revokes, guests by e-mail', async () => {
    const page = await signedIn(DEMO_USERS.ayse.email)
    await inWorkspace(page, ACME.slug)
    await page.locator('[data-test="workspace-menu-button"]').click()
    await page.locator('[data-test="menu-invite"]').click()
    const dialog = page.locator('[data-test="invite-dialog"]')
    await dialog.locator('[data-test="invite-uses-mode"]').selectOption('custom')
    await dialog.locator('[data-test="invite-uses"]').fill('2')
    await dialog.locator('[data-test="invite-expiry"]').selectOption('1d')
    assert.deepEqual(await seriousViolations(page), [])
    await dialog.locator('[data-test="invite-generate"]').click()
    const link = await dialog.locator('[data-test="invite-link"]').inputValue()
    assert.equal((await dialog.locator('[data-test="invite-usage"]').textContent())?.trim(), fill(en.workspace.invite.linkUsage, { count: 0, max: 2 }))
    const url = new URL(link)
    assert.equal(url.origin, devserver.url)
    assert.equal(Buffer.from(url.searchParams.get('server')!, 'base64').toString(), devserver.url)
    await dialog.locator('[data-test="invite-copy"]').click()
    await dialog.getByText(en.workspace.invite.copied).waitFor()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link)

    // A newcomer registers through it (the client runs on its own origin here).
    const context = await browser.newContext()
    contexts.push(context)
    const newcomer = await context.newPage()
    await openApp(newcomer, `${client.url}${url.pathname}${url.search}`)
    await newcomer.locator('#register-name').fill('Fresh Face')
    await newcomer.locator('#register-email').fill('fresh@example.com')
    await newcomer.locator('#register-password').fill('a-good-password')
    await newcomer.keyboard.press('Enter')
    await newcomer.locator('[data-test="register-success"]').waitFor()
    const fresh = await apiAs('fresh@example.com', 'a-good-password')
    const { body: theirs } = await fresh<{ workspaces: { slug: string }[] }>('GET', '/workspaces')
    assert.deepEqual(theirs.workspaces.map(w => w.slug), [ACME.slug])

    // The links list: only valid ones by default, the count, and a revoke that asks first.
    await dialog.locator('[data-test="invite-tab-links"]').click()
    const row = dialog.locator('[data-test="invite-row"]', { hasText: `…${url.searchParams.get('invite')!.slice(0, 10)}` })
    await row.waitFor()
    assert.equal((await row.locator('[data-test="invite-uses"]').textContent())?.trim(), fill(en.workspace.invite.links.uses, { used: 1, max: 2 }))
    const revoke = row.locator('[data-test="invite-revoke"]')
    await revoke.click()
    assert.equal((await revoke.textContent())?.trim(), en.workspace.invite.links.revokeConfirm)
    await revoke.click()
    await row.locator('[data-test="invite-status"]', { hasText: en.workspace.invite.links.status.revoked }).waitFor()

    // Guests by e-mail: a bad address is refused, a good one is mailed.
    await dialog.locator('[data-test="invite-tab-email"]').click()
    await dialog.locator('[data-test="invite-email"]').fill('not-an-address')
    await dialog.locator('[data-test="invite-send"]').click()
    await dialog.locator('[data-test="invite-email-error"]').waitFor()
    assert.equal(await dialog.locator('[data-test="invite-email"]').inputValue(), 'not-an-address', 'what was typed stays')
    await dialog.locator('[data-test="invite-email"]').fill('guest@example.com')
    await dialog.locator('.m-invite-email-tab__list label', { hasText: 'general' }).first().click()
    await dialog.locator('[data-test="invite-send"]').click()
    await dialog.locator('[data-test="invite-email-done"]').waitFor()
    assert.equal((await dialog.locator('[data-test="invite-email-done"]').textContent())?.trim(), en.workspace.invite.emailInviteSent)
    const { mails } = await control<{ mails: unknown[] }>('GET', '/mails?to=guest%40example.com&kind=guest-invite')
    assert.equal(mails.length, 1)
  })

  test('an ended session on the server home says so and leads to sign-in', async () => {
    // Only the server home's list (and the refresh it tries) may meet the ended session: a
    // request of the workspace page meeting it first rightly ends the session there and opens
    // the sign-in page, which is another scenario.
    let gate!: Awaited<ReturnType<typeof restGate>>
    const page = await signedIn(DEMO_USERS.ayse.email, DEMO_PASSWORD, async (p) => {
      gate = await restGate(p, path => path === '/api/v1/workspaces' || path === '/api/v1/auth/refresh')
    })
    await inWorkspace(page, ACME.slug)
    const home = page.locator('[data-test="workspace-bar-home"]')
    await home.waitFor()
    // The workspace page's own loads are answered before the session ends; later ones wait.
    await gate.close()
    // Signed in elsewhere, the user ends every other session, this browser's included.
    const elsewhere = await apiAs(DEMO_USERS.ayse.email)
    assert.equal((await elsewhere('POST', '/auth/sessions/revoke-others')).status, 200)
    await home.click()
    const ended = page.locator('[data-test="session-ended"]')
    await ended.waitFor()
    assert.match(await ended.textContent() ?? '', new RegExp(en.auth.login.sessionExpired))
    assert.deepEqual(await seriousViolations(page), [])
    // What waited goes on now, to meet the ended session too.
    await gate.release()
    await ended.locator('[data-test="sign-in-again"]').click()
    await page.waitForURL(`${client.url}/s/${slug}/login`)
  })
})
