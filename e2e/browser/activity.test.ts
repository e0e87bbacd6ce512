import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { browserWorld, openApp, restAs, seriousViolations, signInThroughAddServer } from './support.ts'

const ACME = seedId('workspace:acme')
const GENERAL = seedId('conv:acme:general')
const AYSE = DEMO_USERS.ayse.id

describe('the Activity panel', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)

  const as = (user: { email: string }) => restAs(world, user.email)

  async function ayseAt(path: string): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/${path}`)
    return page
  }

  /** Waits for Ayşe's socket, so a live event reaches the page rather than an earlier count. */
  async function connected(): Promise<void> {
    for (let i = 0; i < 200; i++) {
      const { connections } = await control<{ connections: { userId: string }[] }>('GET', '/ws/connections')
      if (connections.some(c => c.userId === AYSE)) return
      await new Promise(resolve => setTimeout(resolve, 50))
    }
    assert.fail('Ayşe never connected')
  }

  const badge = (page: Page) => page.locator('[data-test="panel-row-news"] [data-test="panel-badge"]')
  const pressedFilter = (page: Page) => page.locator('[data-test="activity-filters"] [aria-pressed="true"]')
  const path = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search

  test('a reaction is counted, listed under Unread and opened; nothing unread shows All; old and unknown addresses are replaced', async () => {
    const ayse = await as(DEMO_USERS.ayse)
    await ayse('POST', `/workspaces/${ACME}/activities/mark-read`, {})
    const { message } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: GENERAL, senderId: AYSE, content: 'Checklist for Friday' })
    const page = await ayseAt('c/general')
    await page.locator('[data-test="panel-row-news"]').waitFor()
    assert.equal(await badge(page).count(), 0)
    await connected()

    const ben = await as(DEMO_USERS.ben)
    await ben('POST', `/messages/${message.id}/reactions`, { emoji: '👍' })
    await badge(page).filter({ hasText: '1' }).waitFor()

    await page.locator('[data-test="panel-row-news"] a').click()
    await page.waitForURL(url => url.pathname.endsWith('/news'))
    // The opening filter is decided after a forced count; the list waits for it.
    await pressedFilter(page).filter({ hasText: 'Unread' }).waitFor()
    const item = page.locator('[data-test="activity-item"]').filter({ hasText: 'Ben Okafor reacted 👍 to your message' })
    await item.waitFor()
    assert.equal(await page.locator('[data-test="activity-item"]').count(), 1)
    assert.deepEqual(await seriousViolations(page), [])

    await item.locator('button').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/general'))
    await badge(page).waitFor({ state: 'detached' })

    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/news`)
    await page.locator('[data-test="activity-filters"]').waitFor()
    await pressedFilter(page).filter({ hasText: 'All' }).waitFor()

    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/reactions`)
    await page.waitForURL(url => url.pathname.endsWith('/news') && url.searchParams.get('filter') === 'reactions')
    await pressedFilter(page).filter({ hasText: 'Reactions' }).waitFor()

    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/nonsense`)
    await page.waitForURL(url => !url.pathname.includes('nonsense'))
    assert.ok(!path(page).includes('/news'))
  })

  test('under Mentions a live reaction raises the count without a row; an answer of a filter left since never shows', async () => {
    const ayse = await as(DEMO_USERS.ayse)
    await ayse('POST', `/workspaces/${ACME}/activities/mark-read`, {})
    const { message } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: GENERAL, senderId: AYSE, content: 'React to this one' })
    const page = await ayseAt('news?filter=mentions')
    await pressedFilter(page).filter({ hasText: 'Mentions' }).waitFor()
    const items = page.locator('[data-test="activity-item"]')
    await items.first().waitFor()
    const mentions = await items.allInnerTexts()
    await connected()

    const ben = await as(DEMO_USERS.ben)
    await ben('POST', `/messages/${message.id}/reactions`, { emoji: '👍' })
    await page.locator('[data-test="news-unread-count"]').filter({ hasText: '1' }).waitFor()
    await badge(page).filter({ hasText: '1' }).waitFor()
    assert.deepEqual(await items.allInnerTexts(), mentions)

    // Unread → Mentions → Unread with the first Unread answer held back: by the time it comes,
    // Unread is shown again from a newer answer that the old one must not replace.
    const { id: fault } = await control<{ id: string }>('POST', '/faults', { method: 'GET', path: '/workspaces/:id/activities', hold: true, afterRoute: true, times: 1 })
    const unread = page.locator('[data-test="activity-filter-unread"]')
    const [held] = await Promise.all([
      page.waitForRequest(r => r.url().includes('/activities?') && r.url().includes('unreadOnly=1')),
      unread.click(),
    ])
    await pressedFilter(page).filter({ hasText: 'Unread' }).waitFor()
    await page.locator('[data-test="activity-filter-mentions"]').click()
    await pressedFilter(page).filter({ hasText: 'Mentions' }).waitFor()
    await ben('POST', `/messages/${message.id}/reactions`, { emoji: '🎉' })
    await page.locator('[data-test="news-unread-count"]').filter({ hasText: '2' }).waitFor()
    assert.deepEqual(await items.allInnerTexts(), mentions)

    await unread.click()
    const reacted = items.filter({ hasText: 'reacted' })
    await reacted.filter({ hasText: '🎉' }).waitFor()
    assert.equal(await reacted.count(), 2)

    await Promise.all([
      page.waitForEvent('requestfinished', r => r === held),
      control('POST', `/faults/${fault}/release`),
    ])
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    assert.equal(await reacted.count(), 2)
    assert.equal(await reacted.filter({ hasText: '🎉' }).count(), 1)
  })

  test('under Replies a second reply lifts its thread\'s group to the top with its counts increased', async () => {
    const ayse = await as(DEMO_USERS.ayse)
    const post = (body: Record<string, unknown>) => control<{ message: { id: string } }>('POST', '/messages', body).then(r => r.message)
    const older = await post({ conversationId: GENERAL, senderId: AYSE, content: 'Older question' })
    const newer = await post({ conversationId: GENERAL, senderId: AYSE, content: 'Newer question' })
    await post({ parentId: older.id, senderId: DEMO_USERS.ben.id, content: 'First answer to the older' })
    await post({ parentId: newer.id, senderId: DEMO_USERS.ben.id, content: 'First answer to the newer' })
    await ayse('POST', `/workspaces/${ACME}/activities/mark-read`, {})
    await post({ parentId: older.id, senderId: DEMO_USERS.ben.id, content: 'Second answer to the older' })
    await post({ parentId: newer.id, senderId: DEMO_USERS.ben.id, content: 'Second answer to the newer' })

    const page = await ayseAt('news?filter=replies')
    const groups = page.locator('[data-test="activity-item"]')
    const footer = (n: number) => groups.nth(n).locator('[data-test="activity-group-footer"]').innerText()
    await groups.first().filter({ hasText: 'Second answer to the newer' }).waitFor()
    assert.match(await groups.nth(1).innerText(), /Second answer to the older/)
    assert.equal(await footer(0), '1 new replies')
    assert.equal(await footer(1), '1 new replies')
    await connected()

    await post({ parentId: older.id, senderId: DEMO_USERS.ben.id, content: 'Third answer to the older' })
    await groups.first().filter({ hasText: 'Third answer to the older' }).waitFor()
    assert.equal(await footer(0), '2 new replies')
    assert.match(await groups.nth(1).innerText(), /Second answer to the newer/)
    assert.equal(await groups.filter({ hasText: 'answer to the older' }).count(), 1)
    await page.locator('[data-test="news-unread-count"]').filter({ hasText: '3' }).waitFor()
  })

  test('mark all read zeroes the badge; a refused request changes nothing', async () => {
    const ayse = await as(DEMO_USERS.ayse)
    await ayse('POST', `/workspaces/${ACME}/activities/mark-read`, {})
    const { message } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: GENERAL, senderId: AYSE, content: 'Two reactions please' })
    const ben = await as(DEMO_USERS.ben)
    await ben('POST', `/messages/${message.id}/reactions`, { emoji: '👍' })
    await ben('POST', `/messages/${message.id}/reactions`, { emoji: '🎉' })
    const page = await ayseAt('news')
    await page.locator('[data-test="news-mark-all"]').waitFor()
    assert.equal(await page.locator('[data-test="news-unread-count"]').textContent().then(t => t?.trim()), '2')

    await control('POST', '/faults', { method: 'POST', path: '/workspaces/:id/activities/mark-read', status: 500, times: 1 })
    await Promise.all([
      page.waitForResponse(r => r.url().endsWith('/activities/mark-read')),
      page.locator('[data-test="news-mark-all"]').click(),
    ])
    assert.equal(await page.locator('[data-test="news-unread-count"]').textContent().then(t => t?.trim()), '2')
    assert.equal(await badge(page).textContent().then(t => t?.trim()), '2')

    await page.locator('[data-test="news-mark-all"]').click()
    await page.locator('[data-test="news-mark-all"]').waitFor({ state: 'detached' })
    await badge(page).waitFor({ state: 'detached' })
    assert.equal(await page.locator('[data-test="news-unread-count"]').count(), 0)
  })

  test('threads: unfollowing drops the row, a refused unfollow brings it back, the conversation chip clears the filter', async () => {
    const { message: parent } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: GENERAL, senderId: AYSE, content: 'Followed for the panel' })
    await control('POST', '/messages', { parentId: parent.id, senderId: DEMO_USERS.ben.id, content: 'A reply' })
    const page = await ayseAt('threads')
    const rows = page.locator('[data-test="thread-row"]')
    await rows.first().waitFor()
    const before = await rows.count()
    assert.deepEqual(await seriousViolations(page), [])

    const first = await rows.first().locator('a').textContent()
    await rows.first().locator('[data-test="thread-row-unfollow"]').click()
    await page.waitForFunction(n => document.querySelectorAll('[data-test="thread-row"]').length === n, before - 1)
    assert.ok(!(await rows.locator('a').allTextContents()).includes(first!))

    await control('POST', '/faults', { method: 'DELETE', path: '/messages/:id/follow', status: 500, times: 1 })
    const second = await rows.first().locator('a').textContent()
    await rows.first().locator('[data-test="thread-row-unfollow"]').click()
    await rows.locator('a', { hasText: second!.trim() }).waitFor()
    // The reload brings a whole first page again; the thread unfollowed before stays gone.
    assert.ok(!(await rows.locator('a').allTextContents()).includes(first!))

    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/threads?conversation=${GENERAL}`)
    await page.getByRole('heading', { name: 'Threads · general' }).waitFor()
    await page.locator('[data-test="threads-clear-filter"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/threads') && url.search === '')
    await page.getByRole('heading', { name: 'Threads', exact: true }).waitFor()
  })
})
