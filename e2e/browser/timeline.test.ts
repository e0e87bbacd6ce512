import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { installFakeHost, setFocused } from './fake-host.ts'
import { browserWorld, openApp, seriousViolations, signInThroughAddServer } from './support.ts'

const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id
const RANDOM = seedId('conv:acme:random')
const GENERAL = seedId('conv:acme:general')

interface ApiMessage {
  id: string
  content: string
}

describe('the conversation timeline', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)
  const conversationUrl = (slug: string) => `${world.client.url}/s/${world.slug}/w/acme-studio/c/${slug}`

  async function tokenOf(email: string): Promise<string> {
    const response = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    return ((await response.json()) as { token: string }).token
  }

  async function rest<T = unknown>(token: string, method: string, path: string, body?: unknown): Promise<{ status: number, body: T }> {
    const response = await fetch(`${world.devserver.url}/api/v1${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    return { status: response.status, body: (response.status === 204 ? null : await response.json()) as T }
  }

  const latest = async (token: string, conversation: string) =>
    (await rest<{ messages: ApiMessage[] }>(token, 'GET', `/conversations/${conversation}/messages?limit=100`)).body.messages

  async function signedIn(who: keyof typeof DEMO_USERS, prepare?: (page: Page) => Promise<void>) {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    await installFakeHost(context)
    const page = await context.newPage()
    await prepare?.(page)
    await signInThroughAddServer(page, world, DEMO_USERS[who].email, DEMO_PASSWORD)
    await page.locator('[data-test="sidebar-conversations"]').waitFor()
    return page
  }

  async function openConversation(page: Page, slug: string) {
    await openApp(page, conversationUrl(slug))
    await page.locator('[data-test="timeline"] [data-message-id]').first().waitFor({ timeout: 15_000 })
  }

  const timeline = (page: Page) => page.locator('[data-test="timeline"]')
  const rows = (page: Page) => page.locator('[data-test="timeline"] [data-message-id]')
  const rowWith = (page: Page, text: string) => rows(page).filter({ hasText: text })
  const composer = (page: Page) => page.locator('[data-test="composer"]')

  async function send(page: Page, text: string) {
    await composer(page).fill(text)
    await composer(page).press('Enter')
  }

  /** A row's distance from the top of the timeline's viewport. */
  const offsetOf = (page: Page, id: string) => page.evaluate((rowId) => {
    const box = document.querySelector('[data-test="timeline"]')!.getBoundingClientRect()
    return document.querySelector(`[data-message-id="${rowId}"]`)!.getBoundingClientRect().top - box.top
  }, id)

  test('#random opens at the unread divider with dots; focus marks it read, Ben sees the receipt; axe passes', async () => {
    const page = await signedIn('ayse')
    // Unfocused at first: the page must not mark read yet.
    await setFocused(page, false)
    await page.locator('[data-test="conversation-row-random"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    const divider = page.locator('[data-test="unread-divider"]')
    await divider.waitFor()
    // The divider stands right above the first unread message (three are unread for Ayşe).
    const nextRow = divider.locator('xpath=following-sibling::*[@data-message-id][1]')
    assert.match(await nextRow.innerText(), /Anyone up for lunch/)
    assert.equal(await page.locator('[data-test="unread-dot"]').count(), 3)
    const badge = page.locator('[data-test="sidebar-row"]:has([data-test="conversation-row-random"]) [data-test="row-badge-unread"]')
    assert.equal(await badge.count(), 1, 'still unread while the window has no focus')

    await setFocused(page, true)
    await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await badge.waitFor({ state: 'detached' })
    await page.locator('[data-test="unread-dot"]').first().waitFor({ state: 'detached' })
    // The divider stays for this visit.
    assert.equal(await divider.count(), 1)

    const ben = await tokenOf(DEMO_USERS.ben.email)
    const [newest] = await latest(ben, RANDOM)
    const receipts = (await rest<{ readReceipts: { userId: string, lastReadAt: string | null }[] }>(ben, 'GET', `/conversations/${RANDOM}/read-receipts`)).body.readReceipts
    const ayse = receipts.find(r => r.userId === AYSE)
    const newestAt = (await rest<{ message: { createdAt: string } }>(ben, 'GET', `/messages/${newest!.id}`)).body.message.createdAt
    assert.ok(ayse?.lastReadAt && Date.parse(ayse.lastReadAt) >= Date.parse(newestAt), 'Ayşe read up to the newest message')

    assert.deepEqual(await seriousViolations(page), [])
  })

  test('400 messages: paging up keeps the watched row still; past 300 a live message waits behind "jump to latest"', async () => {
    await control('POST', `/conversations/${RANDOM}/seed`, { count: 400, senderIds: [BEN, AYSE], markRead: true })
    const page = await signedIn('ayse')
    await openConversation(page, 'random')
    const box = timeline(page)

    // Scroll to the top page by page: each prepend leaves the row that was at the top in place,
    // and one reach of the top loads one page.
    const firstId = () => rows(page).first().getAttribute('data-message-id')
    let pages = 0
    while (await page.locator('[data-test="load-more"]').count()) {
      assert.ok(pages++ < 12, 'the start of the history comes within 12 pages')
      const watched = (await firstId())!
      const count = await rows(page).count()
      // Scrolled to the top and measured in one go, before the page comes in.
      const before = await box.evaluate((el, id) => {
        el.scrollTop = 0
        return el.querySelector(`[data-message-id="${id}"]`)!.getBoundingClientRect().top - el.getBoundingClientRect().top
      }, watched)
      await page.waitForFunction(first => document.querySelector('[data-test="timeline"] [data-message-id]')?.getAttribute('data-message-id') !== first, watched)
      // Past 300 the oldest rows stay and the newest are cut: never more than 50 new rows per reach.
      assert.ok((await rows(page).count()) - count <= 50, 'one page per reach of the top')
      const after = await offsetOf(page, watched)
      assert.ok(Math.abs(after - before) < 1, `row ${watched} stayed put (${before} → ${after})`)
    }
    assert.ok((await rows(page).count()) <= 300)
    // Past 300 the window is detached from the newest messages.
    await page.locator('[data-test="jump-to-latest"]').waitFor()

    await control('POST', '/messages', { conversationId: RANDOM, senderId: BEN, content: 'A live one from Ben' })
    const jump = page.locator('[data-test="jump-to-latest"]')
    await page.waitForFunction(() => document.querySelector('[data-test="jump-to-latest"]')?.getAttribute('aria-label') === '1 new message, jump to latest')
    assert.equal(await rowWith(page, 'A live one from Ben').count(), 0, 'not appended while detached')

    await jump.click()
    await rowWith(page, 'A live one from Ben').waitFor()
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-test="timeline"]')!
      return el.scrollHeight - el.scrollTop - el.clientHeight < 160
    })
    await jump.waitFor({ state: 'detached' })
  })

  test('sending: an answer held past its echo keeps one row and node; identical texts stay two; failed sends survive a reload and retry once', async () => {
    // Realtime frames about "Answer lost" never reach the page: only the retry can settle it.
    const page = await signedIn('ayse', p => p.routeWebSocket(/\/ws/, (ws) => {
      const server = ws.connectToServer()
      ws.onMessage(frame => server.send(frame))
      server.onMessage((frame) => {
        if (!String(frame).includes('Answer lost')) ws.send(frame)
      })
    }))
    await openConversation(page, 'general')
    const ayse = await tokenOf(DEMO_USERS.ayse.email)

    // The answer is held until after the realtime copy replaced the row.
    const held = await control<{ id: string }>('POST', '/faults', { method: 'POST', path: '/conversations/:id/messages', afterRoute: true, hold: true, times: 1 })
    await send(page, 'Held past its echo')
    const row = rowWith(page, 'Held past its echo')
    await row.waitFor()
    const node = await row.elementHandle()
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="timeline"] [data-message-id]')]
      .some(el => el.textContent?.includes('Held past its echo') && !el.getAttribute('data-message-id')!.startsWith('local-')))
    await control('POST', `/faults/${held.id}/release`)
    await page.waitForFunction(() => !document.querySelector('[data-test="local-send-failed"]'))
    assert.equal(await row.count(), 1)
    assert.equal(await node!.evaluate(el => el.isConnected), true, 'the same node carries the server copy')

    await send(page, 'Twice the same')
    await send(page, 'Twice the same')
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="timeline"] [data-message-id]')]
      .filter(el => el.textContent?.includes('Twice the same') && !el.getAttribute('data-message-id')!.startsWith('local-')).length === 2)
    assert.equal((await latest(ayse, GENERAL)).filter(m => m.content === 'Twice the same').length, 2)

    // A refused send stays as "Not sent." and survives a reload; the retry makes one message.
    await control('POST', '/faults', { method: 'POST', path: '/conversations/:id/messages', status: 500, times: 1 })
    await send(page, 'Refused at first')
    await rowWith(page, 'Refused at first').locator('[data-test="local-send-failed"]').waitFor()
    await composer(page).waitFor()
    await page.reload()
    await rowWith(page, 'Refused at first').locator('[data-test="local-send-retry"]').click()
    await page.waitForFunction(() => !document.querySelector('[data-test="local-send-failed"]'))
    assert.equal((await latest(ayse, GENERAL)).filter(m => m.content === 'Refused at first').length, 1)

    // An answer lost after the server stored the message, with no realtime copy to settle the
    // row: the retry carries the same key and finds the same message.
    // (The browser itself repeats a request whose connection closed unanswered, so every
    // answer is lost until the fault goes.)
    await control('POST', '/faults', { method: 'POST', path: '/conversations/:id/messages', afterRoute: true, drop: true })
    await send(page, 'Answer lost')
    const retry = rowWith(page, 'Answer lost').locator('[data-test="local-send-retry"]')
    await retry.waitFor()
    await control('DELETE', '/faults')
    await retry.click()
    await page.waitForFunction(() => !document.querySelector('[data-message-id^="local-"]'))
    assert.equal((await latest(ayse, GENERAL)).filter(m => m.content === 'Answer lost').length, 1)
    assert.equal(await rowWith(page, 'Answer lost').count(), 1)
  })

  test('edit shows "(edited)" and its history; Chloé may not delete others\' rows, a bulk delete skips them; a refused reaction reverts', async () => {
    const ayse = await tokenOf(DEMO_USERS.ayse.email)
    const chloeToken = await tokenOf(DEMO_USERS.chloe.email)
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    await send(page, 'Before the edit')
    const row = rowWith(page, 'Before the edit')
    await page.waitForFunction(() => !document.querySelector('[data-message-id^="local-"]'))
    await row.hover()
    await row.locator('[data-action="edit"]').click()
    await page.locator('[data-test="composer-edit-bar"]').waitFor()
    assert.equal(await composer(page).innerText(), 'Before the edit')
    await send(page, 'After the edit')
    const edited = rowWith(page, 'After the edit')
    await edited.locator('[data-test="edited-marker"]').click()
    const history = page.getByRole('dialog')
    await history.getByText('Before the edit').waitFor()
    await page.keyboard.press('Escape')
    const ayseMessageId = (await edited.getAttribute('data-message-id'))!

    const chloe = await signedIn('chloe')
    await openConversation(chloe, 'general')
    const othersRow = rowWith(chloe, 'After the edit')
    await othersRow.hover()
    await othersRow.locator('[data-action="select"]').waitFor()
    assert.equal(await othersRow.locator('[data-action="delete"]').count(), 0, 'no Delete on someone else\'s row')
    assert.equal((await rest(chloeToken, 'DELETE', `/messages/${ayseMessageId}`)).status, 403)

    // Her own row and Ayşe's selected: hers goes, Ayşe's is skipped and she is told.
    await send(chloe, 'Mine to delete')
    const mine = rowWith(chloe, 'Mine to delete')
    await chloe.waitForFunction(() => !document.querySelector('[data-message-id^="local-"]'))
    await mine.hover()
    await mine.locator('[data-action="select"]').click()
    await othersRow.locator('[data-test="select-message"]').click()
    await chloe.locator('[data-test="selection-bar"]').getByText('2 selected').waitFor()
    await chloe.locator('[data-test="delete-selected"]').click()
    await chloe.locator('.m-confirm-dialog').getByText('Delete 2 message(s)?').waitFor()
    await chloe.locator('.m-confirm-dialog__confirm').click()
    await chloe.locator('.o-toast').getByText('1 message(s) could not be deleted (no permission)').waitFor()
    await mine.waitFor({ state: 'detached' })
    assert.equal(await othersRow.count(), 1)
    assert.ok((await latest(ayse, GENERAL)).some(m => m.id === ayseMessageId))

    // Ben's reaction shows live; Chloé's own is refused and the chip goes back to Ben's alone.
    await rest(await tokenOf(DEMO_USERS.ben.email), 'POST', `/messages/${ayseMessageId}/reactions`, { emoji: '👍' })
    const chip = othersRow.locator('[data-test="reaction-chip"]')
    await chloe.waitForFunction(() => !!document.querySelector('[data-test="reaction-chip"][aria-label="👍 1"]'))
    await control('POST', '/faults', { method: 'POST', path: '/messages/:id/reactions', status: 500, times: 1 })
    await chip.first().click()
    await chloe.locator('.o-toast--error').waitFor()
    await chloe.waitForFunction(() => !!document.querySelector('[data-test="reaction-chip"][aria-label="👍 1"]'))
    assert.equal(await chip.count(), 1)
  })

  test('links: ?highlight= 120 messages back centres and pulses the row, then leaves the address; unknown → toast; a thread reply opens its thread', async () => {
    const { messageIds } = await control<{ messageIds: string[] }>('POST', `/conversations/${RANDOM}/seed`, { count: 200, senderIds: [BEN], markRead: true })
    const target = messageIds[messageIds.length - 121]!
    const page = await signedIn('ayse')
    await openApp(page, `${conversationUrl('random')}?highlight=${target}`)
    const row = page.locator(`[data-message-id="${target}"]`)
    await row.locator('xpath=self::*[contains(@class, "m-bubble--highlighted")]').waitFor({ timeout: 15_000 })
    await page.waitForURL(url => !url.searchParams.has('highlight'))
    await page.waitForFunction((id) => {
      const box = document.querySelector('[data-test="timeline"]')!.getBoundingClientRect()
      const r = document.querySelector(`[data-message-id="${id}"]`)!.getBoundingClientRect()
      return Math.abs((r.top + r.bottom) / 2 - (box.top + box.bottom) / 2) < 40
    }, target)

    await openApp(page, `${conversationUrl('random')}?highlight=00000000-0000-4000-8000-000000000000`)
    await page.locator('.o-toast--error').waitFor()
    await page.waitForURL(url => !url.searchParams.has('highlight'))

    // A reply that stayed in its thread: the address names the thread instead.
    const parent = messageIds[messageIds.length - 1]!
    const reply = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: RANDOM, senderId: BEN, content: 'In the thread only', parentId: parent })
    await openApp(page, `${conversationUrl('random')}?highlight=${reply.message.id}`)
    await page.waitForURL(url => url.searchParams.get('thread') === parent && !url.searchParams.has('highlight'))
    assert.equal(await rowWith(page, 'In the thread only').count(), 0)
  })

  test('a ninth conversation evicts the first cached timeline; going back loads it again', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    const latestLoads: string[] = []
    page.on('request', (request) => {
      const url = new URL(request.url())
      const match = /\/conversations\/([^/]+)\/messages$/.exec(url.pathname)
      if (match && request.method() === 'GET' && !url.searchParams.has('before') && !url.searchParams.has('after')) latestLoads.push(match[1]!)
    })
    const rowsInSidebar = await page.locator('[data-test^="conversation-row-"]').evaluateAll(list =>
      list.map(el => el.getAttribute('data-test')!).filter(test => test !== 'conversation-row-general'))
    const others = rowsInSidebar.slice(0, 8)
    assert.equal(others.length, 8)
    const visit = async (testId: string) => {
      const before = page.url()
      await page.locator(`[data-test="${testId}"]`).click()
      await page.waitForURL(url => url.href !== before)
      await page.locator('.message-list__content--positioned').waitFor()
      // A channel's welcome note may greet the first visit.
      const welcome = page.locator('dialog[open]')
      if (await welcome.count()) {
        await page.keyboard.press('Escape')
        await welcome.waitFor({ state: 'detached' })
      }
    }
    for (const testId of others) await visit(testId)
    assert.equal(latestLoads.length, 8, 'each new conversation loaded once')
    assert.ok(!latestLoads.includes(GENERAL))
    // The most recent ones are still cached; #general, the least recently loaded, is not.
    await visit(others[6]!)
    assert.equal(latestLoads.length, 8)
    await visit('conversation-row-general')
    assert.equal(latestLoads.at(-1), GENERAL)
    await rows(page).first().waitFor()
  })
})
