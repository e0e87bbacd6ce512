import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page, Request } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { installFakeHost } from './fake-host.ts'
import { browserWorld, openApp, signInThroughAddServer } from './support.ts'

const AYSE = DEMO_USERS.ayse.id
const MIN = 60_000

describe('presence and status in the browser', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)
  const general = () => `${world.client.url}/s/${world.slug}/w/acme-studio/c/general`

  async function tokenOf(email: string): Promise<string> {
    const response = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    return ((await response.json()) as { token: string }).token
  }

  async function putStatus(email: string, body: unknown): Promise<Response> {
    return fetch(`${world.devserver.url}/api/v1/users/me/status`, {
      method: 'PUT',
      headers: { 'authorization': `Bearer ${await tokenOf(email)}`, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    })
  }

  /** A signed-in page on #general; `time` installs the page clock at that instant first. */
  async function signedIn(who: keyof typeof DEMO_USERS, options: { time?: Date, timezoneId?: string } = {}) {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: options.timezoneId ?? 'Europe/Istanbul' })
    world.contexts.push(context)
    await installFakeHost(context)
    const page = await context.newPage()
    if (options.time) await page.clock.install({ time: options.time })
    await signInThroughAddServer(page, world, DEMO_USERS[who].email, DEMO_PASSWORD)
    await openApp(page, general())
    await page.locator('[data-test="status-avatar"]').waitFor({ timeout: 15_000 })
    return page
  }

  const statusRequests = (page: Page) => {
    const bodies: unknown[] = []
    page.on('request', (request: Request) => {
      if (request.method() === 'PUT' && request.url().endsWith('/api/v1/users/me/status')) bodies.push(request.postDataJSON())
    })
    return bodies
  }

  async function openSelector(page: Page) {
    await page.locator('[data-test="status-avatar"]').click()
    await page.locator('[data-test="status-selector"]').waitFor()
  }

  /** Ben's person panel on Ayşe, opened from the member panel. */
  async function personPanelOn(page: Page, name: string) {
    await page.locator('[data-test="chat-header-members"]').click()
    await page.locator('[data-test="member-open-person"]', { hasText: name }).click()
    await page.locator('[data-test="person-panel"] [data-test="user-details"]').waitFor()
  }

  async function saveCustom(page: Page, text: string, duration: string, emojiSearch?: string) {
    await openSelector(page)
    await page.locator('[data-test="status-set-custom"]').click()
    const dialog = page.locator('[data-test="custom-status"]')
    await dialog.waitFor()
    if (emojiSearch) {
      await dialog.locator('[data-test="custom-status-emoji"]').click()
      await page.keyboard.type(emojiSearch)
      await page.keyboard.press('Enter')
    }
    await dialog.locator('[data-test="custom-status-text"]').fill(text)
    await dialog.locator(`[data-test="custom-status-duration-${duration}"]`).check()
    await dialog.locator('[data-test="custom-status-save"]').click()
    await dialog.waitFor({ state: 'detached' })
  }

  test('Busy clears the custom status and others see it live; a 30-minute status shows its end, stays one recent entry and ends on the server clock', async () => {
    assert.equal((await putStatus(DEMO_USERS.ayse.email, { status_emoji: '🌴', status_text: 'Holiday', status_duration_minutes: null })).status, 200)
    const ayse = await signedIn('ayse')
    const ben = await signedIn('ben')
    await personPanelOn(ben, 'Ayşe')
    const details = ben.locator('[data-test="person-panel"]')
    await details.locator('[data-test="user-details-custom"]', { hasText: 'Holiday' }).waitFor()

    await openSelector(ayse)
    await ayse.locator('[data-test="status-choice-busy"]').click()
    await details.locator('[data-test="user-details-status"]', { hasText: 'Busy' }).waitFor()
    await details.locator('[data-test="user-details-custom"]').waitFor({ state: 'detached' })
    assert.equal(await ayse.locator('[data-test="status-avatar"] [data-test="avatar-presence"]').getAttribute('data-status'), 'busy')

    // Twice the same status, then four others: the list holds the newest four, the meeting first once.
    await saveCustom(ayse, 'In a meeting', '30m', 'calendar')
    await saveCustom(ayse, 'In a meeting', '30m')
    const custom = details.locator('[data-test="user-details-custom"]')
    await custom.waitFor()
    assert.match(await custom.innerText(), /In a meeting · Until \d\d?:\d\d( [AP]M)?$/)
    await openSelector(ayse)
    assert.equal(await ayse.locator('[data-test="status-recent"]').count(), 1)
    await ayse.keyboard.press('Escape')
    for (const text of ['One', 'Two', 'Three', 'Four']) await saveCustom(ayse, text, 'none')
    await openSelector(ayse)
    const recent = await ayse.locator('[data-test="status-recent"] .m-status-selector__text').allInnerTexts()
    assert.deepEqual(recent, ['Four', 'Three', 'Two', 'One'])
    await ayse.keyboard.press('Escape')

    // The meeting again (from the dialog) with 30 minutes; 31 server minutes later it has gone.
    await saveCustom(ayse, 'In a meeting', '30m')
    await custom.waitFor()
    await control('POST', '/clock', { advanceMs: 31 * MIN })
    await custom.waitFor({ state: 'detached' })
  })

  test('this week on a Sunday at 22:00:30 is 119 minutes; an expiry behind the page clock offers no keep', async () => {
    // Sunday 20 December 2026, 22:00:30 in Istanbul (UTC+3)
    const ayse = await signedIn('ayse', { time: new Date('2026-12-20T19:00:30Z') })
    const sent = statusRequests(ayse)
    await saveCustom(ayse, 'Away this week', 'week')
    assert.deepEqual(sent, [{ status_emoji: null, status_text: 'Away this week', status_duration_minutes: 119 }])
    // The server's clock is days before the page's: the expiry it set is already past here.
    await openSelector(ayse)
    await ayse.locator('[data-test="status-set-custom"]').click()
    const dialog = ayse.locator('[data-test="custom-status"]')
    await dialog.waitFor()
    assert.equal(await dialog.locator('[data-test="custom-status-duration-keep"]').count(), 0)
    assert.equal(await dialog.locator('[data-test="custom-status-duration-none"]').isChecked(), true)
  })

  test('idle 20 minutes reports away once, moving resumes once per 30 s, busy is never reported, and two pages share activity', async () => {
    const ayse = await signedIn('ayse', { time: new Date() })
    const ben = await signedIn('ben')
    await personPanelOn(ben, 'Ayşe')
    const status = ben.locator('[data-test="person-panel"] [data-test="user-details-status"]')
    const sent = statusRequests(ayse)
    await ayse.clock.fastForward(20 * MIN + 1000)
    await status.filter({ hasText: 'Away' }).waitFor()
    assert.deepEqual(sent, [{ idle: true }])
    // The page learns of its away before the mouse moves.
    await ayse.locator('[data-test="status-avatar"] [data-test="avatar-presence"][data-status="away"]').waitFor()
    for (let i = 0; i < 5; i++) {
      await ayse.mouse.move(200 + i * 10, 300)
      await ayse.clock.fastForward(2000)
    }
    await status.filter({ hasText: 'Online' }).waitFor()
    assert.deepEqual(sent, [{ idle: true }, { idle: false }])

    // Busy: nothing is ever sent on its own.
    await openSelector(ayse)
    await ayse.locator('[data-test="status-choice-busy"]').click()
    await status.filter({ hasText: 'Busy' }).waitFor()
    await ayse.clock.fastForward(45 * MIN)
    assert.deepEqual(sent.slice(2), [{ availability: 'busy', clear_custom_status: true }])

    // A second page of the same server: its activity keeps the first from reporting.
    await openSelector(ayse)
    await ayse.locator('[data-test="status-choice-online"]').click()
    await status.filter({ hasText: 'Online' }).waitFor()
    const second = await ayse.context().newPage()
    await second.clock.install({ time: await ayse.evaluate(() => Date.now()) })
    await openApp(second, general())
    await second.locator('[data-test="status-avatar"]').waitFor({ timeout: 15_000 })
    const before = sent.length
    await ayse.mouse.move(10, 10)
    await ayse.clock.fastForward(10 * MIN)
    await second.mouse.move(20, 20)
    await ayse.clock.fastForward(15 * MIN)
    assert.deepEqual(sent.slice(before), [])
  })

  test('do not disturb survives a dropped connection; a refused change toasts and changes nothing', async () => {
    const ayse = await signedIn('ayse')
    await openSelector(ayse)
    await ayse.locator('[data-test="status-choice-dnd"]').click()
    const dot = ayse.locator('[data-test="status-avatar"] [data-test="avatar-presence"]')
    await ayse.locator('[data-test="status-avatar"] [data-test="avatar-presence"][data-status="dnd"]').waitFor()
    await control('POST', '/ws/close', { userId: AYSE, code: 4000 })
    // Back on a new socket: still do not disturb.
    const deadline = Date.now() + 15_000
    for (;;) {
      const { connections } = await control<{ connections: { userId: string }[] }>('GET', '/ws/connections')
      if (connections.some(c => c.userId === AYSE)) break
      assert.ok(Date.now() < deadline, 'no new socket')
      await new Promise(resolve => setTimeout(resolve, 100))
    }
    await ayse.waitForTimeout(500)
    assert.equal(await dot.getAttribute('data-status'), 'dnd')

    await control('POST', '/faults', { method: 'PUT', path: '/api/v1/users/me/status', status: 500 })
    await openSelector(ayse)
    await ayse.locator('[data-test="status-choice-online"]').click()
    await ayse.locator('.o-toast--error').first().waitFor()
    assert.equal(await dot.getAttribute('data-status'), 'dnd')
  })

  test('the person panel: local time and owned channels, "Person not found" for an unknown id; 101 characters are refused', async () => {
    const ayse = await signedIn('ayse')
    await personPanelOn(ayse, 'Ben')
    const panel = ayse.locator('[data-test="person-panel"]')
    assert.match(await panel.locator('[data-test="user-details-local-time"]').innerText(), /Local time: \d\d:\d\d/)
    // Ben owns #korvaz-desktop in the demo world.
    const owned = panel.locator('[data-test="person-owned"]')
    const names = (await owned.locator('li').allInnerTexts()).map(n => n.trim())
    assert.ok(names.includes('korvaz-desktop'), names.join())
    assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)))
    assert.equal(await owned.locator('h3').innerText(), `Channels they own · ${names.length}`)

    await control('POST', '/messages', { conversationId: (await conversationId(ayse)), senderId: DEMO_USERS.ben.id, content: 'ask @[00000000-0000-4000-8000-000000000000] please' })
    const mention = ayse.locator('[data-test="timeline"] .mention-user').last()
    await mention.click()
    await panel.locator('[data-test="person-missing"]', { hasText: 'Person not found' }).waitFor()

    assert.equal((await putStatus(DEMO_USERS.ayse.email, { status_text: 'x'.repeat(101) })).status, 400)
  })

  async function conversationId(page: Page): Promise<string> {
    const token = await tokenOf(DEMO_USERS.ayse.email)
    const response = await fetch(`${world.devserver.url}/api/v1/workspaces`, { headers: { authorization: `Bearer ${token}` } })
    const { workspaces } = await response.json() as { workspaces: { id: string, slug: string }[] }
    const acme = workspaces.find(w => w.slug === 'acme-studio')!
    const list = await fetch(`${world.devserver.url}/api/v1/workspaces/${acme.id}/conversations`, { headers: { authorization: `Bearer ${token}` } })
    const { conversations } = await list.json() as { conversations: { id: string, slug: string }[] }
    void page
    return conversations.find(c => c.slug === 'general')!.id
  }
})
