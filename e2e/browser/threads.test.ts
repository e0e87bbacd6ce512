import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { browserWorld, openApp, seriousViolations, signInThroughAddServer } from './support.ts'

const panel = (page: Page) => page.locator('[data-test="thread-panel"]')
const threadEditor = (page: Page) => panel(page).locator('[data-test="composer"]')
/** The timeline's row of the seeded checklist, the parent of a thread. */
const checklistRow = (page: Page) => page.locator('[data-test="timeline"] [data-test="message-row"]')
  .filter({ hasText: 'Release checklist' }).filter({ has: page.locator('[data-test="thread-summary"]') })

describe('threads in the browser', () => {
  const world = browserWorld()

  async function ayse(path = 'general'): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1400, height: 860 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/${path}`)
    return page
  }

  const threadQuery = (page: Page) => new URL(page.url()).searchParams.get('thread')

  test('opening the checklist thread: parent, replies, address; a reload reopens it; a refused reply comes back; close', async () => {
    const page = await ayse()
    const checklist = checklistRow(page)
    await checklist.waitFor()
    const parentId = await checklist.getAttribute('data-message-id')
    await checklist.locator('[data-test="thread-summary"]').getByText('2 replies').click()
    await panel(page).waitFor()
    await panel(page).locator(`[data-message-id="${parentId}"]`).waitFor()
    await panel(page).locator('[data-test="thread-divider"]').getByText('2 replies').waitFor()
    await panel(page).getByText('Screenshots tomorrow morning.').waitFor()
    assert.equal(threadQuery(page), parentId)
    assert.deepEqual(await seriousViolations(page, '[data-test="thread-panel"]'), [])

    await page.reload()
    await panel(page).getByText('Changelog is done.').waitFor()
    assert.equal(threadQuery(page), parentId)

    // The server refuses the reply: a toast, and the text stays in the thread composer.
    await world.devserver.control('POST', '/faults', { method: 'POST', path: '/messages/:id/replies', status: 500, times: 1 })
    await threadEditor(page).click()
    await page.keyboard.type('Store listing is next')
    await page.keyboard.press('Enter')
    await page.locator('.o-toast--error').first().waitFor()
    await threadEditor(page).filter({ hasText: 'Store listing is next' }).waitFor()
    // Sent again, it is accepted and shown once.
    await threadEditor(page).click()
    await page.keyboard.press('Enter')
    await panel(page).locator('[data-message-id]').filter({ hasText: 'Store listing is next' }).waitFor()
    assert.equal(await panel(page).locator('[data-message-id]').filter({ hasText: 'Store listing is next' }).count(), 1)
    assert.equal((await threadEditor(page).innerText()).trim(), '')

    await panel(page).getByRole('button', { name: 'Close' }).click()
    await panel(page).waitFor({ state: 'detached' })
    await page.waitForURL(url => !url.searchParams.has('thread'))
  })

  test('width: a drag past 800 stores 800; a stored 900 opens at 384', async () => {
    const page = await ayse()
    const checklist = checklistRow(page)
    await checklist.waitFor()
    const parentId = await checklist.getAttribute('data-message-id')
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/general?thread=${parentId}`)
    await panel(page).waitFor()
    const handle = panel(page).locator('[data-test="thread-resize"]')
    const box = (await handle.boundingBox())!
    await page.mouse.move(box.x + 2, box.y + 200)
    await page.mouse.down()
    await page.mouse.move(box.x - 700, box.y + 200, { steps: 10 })
    assert.equal(await page.evaluate(() => localStorage.getItem('korvaz-thread-width')), null, 'nothing stored while dragging')
    await page.mouse.up()
    assert.equal(await page.evaluate(() => localStorage.getItem('korvaz-thread-width')), '800')
    assert.equal(Math.round((await panel(page).boundingBox())!.width), 800)

    await page.evaluate(() => localStorage.setItem('korvaz-thread-width', '900'))
    await page.reload()
    await panel(page).waitFor()
    assert.equal(Math.round((await panel(page).boundingBox())!.width), 384)
  })

  test('scrolling up a 120-reply thread loads earlier replies without moving the watched one', async () => {
    const { message } = await world.devserver.control<{ message: { id: string } }>('POST', '/messages', {
      conversationId: seedId('conv:acme:random'), senderId: DEMO_USERS.ben.id, content: 'A long thread',
    })
    await world.devserver.control('POST', '/replies/bulk', { parentId: message.id, count: 120, senderIds: [DEMO_USERS.ben.id, DEMO_USERS.ayse.id] })
    const page = await ayse(`random?thread=${message.id}`)
    await panel(page).getByText('Reply 120', { exact: true }).waitFor()
    const replies = panel(page).locator('[data-test="thread-body"] li [data-test="message-row"]')
    const firstCount = await replies.count()
    assert.ok(firstCount < 120, 'the first page holds part of the thread')

    // At the top the next page is asked for; the reply that was first stays where it was.
    const watched = await replies.first().getAttribute('data-message-id')
    const before = await page.evaluate((id) => {
      const scroller = document.querySelector<HTMLElement>('[data-test="thread-scroller"]')!
      scroller.scrollTop = 0
      scroller.dispatchEvent(new Event('scroll'))
      return document.querySelector(`[data-test="thread-panel"] [data-message-id="${id}"]`)!.getBoundingClientRect().top
    }, watched)
    await page.waitForFunction(n => document.querySelectorAll('[data-test="thread-body"] li [data-test="message-row"]').length > n, firstCount)
    await page.evaluate(() => new Promise(requestAnimationFrame))
    const after = await page.evaluate(id => document.querySelector(`[data-test="thread-panel"] [data-message-id="${id}"]`)!.getBoundingClientRect().top, watched)
    assert.ok(Math.abs(after - before) <= 1, `the watched reply moved ${after - before} px`)
  })

  test('an unknown thread opens an empty panel without a spinner', async () => {
    const page = await ayse('general?thread=no-such-message')
    await panel(page).waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-test="thread-loading"]'))
    assert.equal(await panel(page).locator('[data-message-id]').count(), 0)
  })
})
