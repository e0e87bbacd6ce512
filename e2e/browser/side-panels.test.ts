// The side panels as a user meets them: unread previews, reminders across workspaces and
// languages, bookmarks paged by offset, hidden conversations and the files list after a failure.
// Chromium against the devserver.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { seedId } from '../../devserver/src/store/ids.ts'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { browserWorld, restAs, seriousViolations, signInThroughAddServer } from './support.ts'

const HIKERS_GENERAL = seedId('conv:hikers:general')
const ACME_GENERAL = seedId('conv:acme:general')
const BEN_DM = seedId('conv:acme:dm:ayse-ben')

// Ayşe's own preferences on this device, merged in before every load (the Unreads panel is
// offered only when she asked for it).
const showUnreads = `{
  const prefs = JSON.parse(localStorage.getItem('korvaz-preferences') ?? '{}');
  localStorage.setItem('korvaz-preferences', JSON.stringify({ ...prefs, showUnreadsMenu: true }));
}`

describe('side panels in the browser', () => {
  const world = browserWorld()

  async function signedIn(options: { initScript?: string } = {}): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 900 } })
    world.contexts.push(context)
    if (options.initScript) await context.addInitScript(options.initScript)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await page.locator('[data-test="sidebar-section"]').first().waitFor()
    return page
  }

  const panelUrl = (page: Page, name: string) => {
    const url = new URL(page.url())
    const [, , server, , workspace] = url.pathname.split('/')
    return `${url.origin}/s/${server}/w/${workspace}/${name}`
  }

  /** The message lands in its conversation, drawn as the highlighted row. */
  async function landsHighlighted(page: Page, messageId: string): Promise<void> {
    await page.waitForURL(url => url.pathname.includes('/c/'))
    await page.locator(`[data-message-id="${messageId}"].m-bubble--highlighted`).waitFor({ timeout: 15_000 })
  }

  /** Scrolls a panel's list to its end, so the next page loads. */
  const scrollToEnd = (page: Page, panel: string) => page.locator(`[data-test="panel-${panel}"] [data-test="panel-body"]`).evaluate((el) => {
    el.scrollTop = el.scrollHeight
  })

  test('unreads: 10 unread messages show 3 previews and "+7 more messages"; a preview opens its message highlighted', async () => {
    const { messageIds } = await world.devserver.control<{ messageIds: string[] }>('POST', `/conversations/${ACME_GENERAL}/seed`, {
      count: 10, senderIds: [DEMO_USERS.ben.id, DEMO_USERS.chloe.id], content: 'Unread note {n}',
    })
    const page = await signedIn({ initScript: showUnreads })
    await page.locator('[data-test="panel-row-unreads"] a').click()
    await page.waitForURL(url => url.pathname.endsWith('/unreads'))
    const general = page.locator('[data-test="unread-conversation"]', { hasText: 'general' }).filter({ hasText: 'Unread note' })
    await general.locator('[data-test="unread-preview"]').nth(2).waitFor()
    assert.deepEqual(
      (await general.locator('[data-test="unread-preview"]').allInnerTexts()).map(t => t.match(/Unread note \d+/)?.[0]),
      ['Unread note 8', 'Unread note 9', 'Unread note 10'],
    )
    assert.equal((await general.locator('[data-test="unread-more"]').innerText()).trim(), '+7 more messages')
    assert.deepEqual(await seriousViolations(page), [])

    await general.locator('[data-test="unread-preview"]').first().click()
    await landsHighlighted(page, messageIds[7]!)
  })

  test('reminders: "Tomorrow" in English and "Yarın" in Turkish; cancel asks first; a Weekend Hikers reminder opens in Weekend Hikers', async () => {
    const ayse = await restAs(world, DEMO_USERS.ayse.email)
    const { messages } = await ayse<{ messages: { id: string }[] }>('GET', `/conversations/${HIKERS_GENERAL}/messages?limit=1`)
    const tomorrow = new Date()
    tomorrow.setDate(tomorrow.getDate() + 1)
    tomorrow.setHours(10, 0, 0, 0)
    await world.devserver.control('POST', '/reminders', {
      userId: DEMO_USERS.ayse.id, content: 'Bring the map', remindAt: tomorrow.toISOString(), messageId: messages[0]!.id, conversationId: HIKERS_GENERAL,
    })
    const page = await signedIn()
    await page.goto(panelUrl(page, 'reminders'))
    const row = page.locator('[data-test="reminder-row"]', { hasText: 'Bring the map' })
    await row.waitFor()
    assert.match(await row.locator('[data-test="reminder-time"]').innerText(), /Tomorrow/)
    assert.deepEqual(await seriousViolations(page), [])

    await row.locator('[data-test="reminder-cancel"]').click()
    await page.locator('dialog').getByText('Cancel this reminder?').waitFor()
    await page.keyboard.press('Escape')
    assert.equal(await row.count(), 1)

    await row.locator('[data-test="reminder-open"]').click()
    await page.waitForURL(url => url.pathname.includes('/w/weekend-hikers/c/'))
    await landsHighlighted(page, messages[0]!.id)

    // The language is one of the preferences kept on the server as well.
    await ayse('PUT', '/auth/preferences', { locale: 'tr' })
    await page.evaluate(() => {
      const prefs = JSON.parse(localStorage.getItem('korvaz-preferences') ?? '{}') as Record<string, unknown>
      localStorage.setItem('korvaz-preferences', JSON.stringify({ ...prefs, locale: 'tr' }))
    })
    await page.goto(panelUrl(page, 'reminders'))
    assert.match(await page.locator('[data-test="reminder-time"]').first().innerText(), /Yarın/)
  })

  test('bookmarks: 45 page in as 20, 40 and 45 without gaps or repeats; a refused removal keeps the row; "Go to message" lands on it', async () => {
    const ayse = await restAs(world, DEMO_USERS.ayse.email)
    const acme = seedId('workspace:acme')
    const expected: string[] = []
    for (const offset of [0, 20, 40]) {
      const { bookmarks } = await ayse<{ bookmarks: { bookmarkId: string }[] }>('GET', `/bookmarks?limit=20&offset=${offset}&workspaceId=${acme}`)
      expected.push(...bookmarks.map(b => b.bookmarkId))
    }
    assert.equal(new Set(expected).size, 45)

    const page = await signedIn()
    await page.goto(panelUrl(page, 'bookmarks'))
    const rows = page.locator('[data-test="bookmark-row"]')
    await rows.nth(19).waitFor()
    assert.equal(await rows.count(), 20)
    assert.deepEqual(await seriousViolations(page), [])
    for (const shown of [40, 45]) {
      await scrollToEnd(page, 'bookmarks')
      await rows.nth(shown - 1).waitFor()
      assert.equal(await rows.count(), shown)
    }
    assert.deepEqual(await rows.evaluateAll(els => els.map(el => el.getAttribute('data-id'))), expected)
    await page.getByRole('heading', { name: 'Bookmarks (45)' }).waitFor()

    await world.devserver.control('POST', '/faults', { method: 'DELETE', path: '/messages/:id/bookmark', status: 500, times: 1 })
    const first = rows.first()
    await Promise.all([
      page.waitForResponse(r => r.request().method() === 'DELETE' && r.url().endsWith('/bookmark')),
      first.locator('[data-test="bookmark-remove"]').click(),
    ])
    await page.locator('.o-toast--error').first().waitFor()
    assert.equal(await rows.count(), 45)
    assert.equal(await first.getAttribute('data-id'), expected[0])

    const { bookmarks: [target] } = await ayse<{ bookmarks: { message: { id: string } }[] }>('GET', `/bookmarks?limit=1&offset=0&workspaceId=${acme}`)
    await first.locator('[data-test="bookmark-open"]').click()
    await landsHighlighted(page, target!.message.id)
  })

  test('hidden: "Show" brings the row back; files: a failed load shows the failure and retry recovers; drafts: the empty panel', async () => {
    const ayse = await restAs(world, DEMO_USERS.ayse.email)
    await ayse('PUT', `/conversations/${BEN_DM}/hidden`, { hidden: true })
    const page = await signedIn()
    await page.goto(panelUrl(page, 'hidden'))
    const hidden = page.locator('[data-test="hidden-row"]')
    await hidden.first().waitFor()
    assert.deepEqual(await seriousViolations(page), [])
    await hidden.first().locator('[data-test="hidden-show"]').click()
    await page.locator('[data-test="hidden-empty"]').waitFor()
    await page.locator(`li[data-conversation-id="${BEN_DM}"]`).waitFor()

    // Without a count: the client may retry a failed read by itself.
    await world.devserver.control('POST', '/faults', { method: 'GET', path: '/workspaces/:ws/files', status: 500 })
    await page.goto(panelUrl(page, 'files'))
    await page.locator('[data-test="files-failed"]').waitFor()
    await world.devserver.control('DELETE', '/faults')
    await page.locator('[data-test="files-retry"]').click()
    await page.locator('[data-test="file-row"]').first().waitFor()
    assert.equal(await page.locator('[data-test="files-failed"]').count(), 0)
    assert.deepEqual(await seriousViolations(page), [])

    await page.goto(panelUrl(page, 'drafts'))
    await page.locator('[data-test="panel-drafts"]').waitFor()
    assert.deepEqual(await seriousViolations(page), [])
  })
})
