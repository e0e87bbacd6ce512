import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { browserWorld, openApp, restAs, seriousViolations, signInThroughAddServer } from './support.ts'

const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const DM_BEN = seedId('conv:acme:dm:ayse-ben')
const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id

const panel = (page: Page) => page.locator('[data-test="thread-panel"]')
const threadEditor = (page: Page) => panel(page).locator('[data-test="composer"]')
/** The timeline's row of the seeded checklist, the parent of a thread. */
const checklistRow = (page: Page) => page.locator('[data-test="timeline"] [data-test="message-row"]')
  .filter({ hasText: 'Release checklist' }).filter({ has: page.locator('[data-test="thread-summary"]') })

/** The panel's reply rows holding a text. */
const replyRows = (page: Page, text: string) => panel(page).locator('[data-test="thread-body"] li [data-message-id]').filter({ hasText: text })
const threadsBadge = (page: Page) => page.locator('[data-test="panel-row-threads"] [data-test="panel-badge"]')
const strip = (page: Page) => page.locator('[data-test="thread-strip"]')

describe('threads in the browser', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)

  async function signedIn(user: { email: string }, path: string): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1400, height: 860 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, user.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/${path}`)
    return page
  }
  const ayse = (path = 'general') => signedIn(DEMO_USERS.ayse, path)

  const rest = (user: { email: string }) => restAs(world, user.email)

  /** Waits for the user's socket to follow the conversation, so live events reach the page. */
  async function subscribed(userId: string, conversationId: string): Promise<void> {
    for (let i = 0; i < 200; i++) {
      const { connections } = await control<{ connections: { userId: string, subscriptions: string[] }[] }>('GET', '/ws/connections')
      if (connections.some(c => c.userId === userId && c.subscriptions.includes(conversationId))) return
      await new Promise(resolve => setTimeout(resolve, 50))
    }
    assert.fail(`${userId} never subscribed to ${conversationId}`)
  }

  const post = async (conversationId: string, senderId: string, content: string) =>
    (await control<{ message: { id: string } }>('POST', '/messages', { conversationId, senderId, content })).message.id
  const checklistId = async (page: Page) => (await checklistRow(page).getAttribute('data-message-id'))!
  const goTo = async (page: Page, slug: string) => {
    await page.locator(`[data-test="conversation-row-${slug}"]`).click()
    await page.waitForURL(url => url.pathname.endsWith(`/c/${slug}`))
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
    // The keyboard goes back to the conversation's composer.
    await page.waitForFunction(() => document.activeElement?.matches('[data-test="composer"]') ?? false)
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

  test('Ben\'s replies: live in the open thread, unread elsewhere (badge and strip), read on opening; a dismissed strip stays hidden', async () => {
    const ben = await rest(DEMO_USERS.ben)
    const mine = await post(RANDOM, AYSE, 'Which playlist for Friday?')
    const page = await ayse()
    await checklistRow(page).waitFor()
    const parentId = await checklistId(page)
    await checklistRow(page).locator('[data-test="thread-summary"]').click()
    await panel(page).getByText('Screenshots tomorrow morning.').waitFor()
    await subscribed(AYSE, GENERAL)

    // Open: the reply shows once, and the timeline's summary counts it.
    await ben('POST', `/messages/${parentId}/replies`, { content: 'Store listing draft is up' })
    await replyRows(page, 'Store listing draft is up').waitFor()
    await checklistRow(page).locator('[data-test="thread-summary"]').getByText('3 replies').waitFor()
    assert.equal(await replyRows(page, 'Store listing draft is up').count(), 1)
    assert.equal(await threadsBadge(page).count(), 0)

    // Elsewhere: the thread turns unread.
    await goTo(page, 'random')
    await panel(page).waitFor({ state: 'detached' })
    await ben('POST', `/messages/${parentId}/replies`, { content: 'Also the press kit' })
    await threadsBadge(page).filter({ hasText: /^1$/ }).waitFor()
    await goTo(page, 'general')
    await strip(page).getByText('New replies in 1 thread').waitFor()

    // Opening it clears both.
    await checklistRow(page).locator('[data-test="thread-summary"]').click()
    await replyRows(page, 'Also the press kit').waitFor()
    await strip(page).waitFor({ state: 'detached' })
    await threadsBadge(page).waitFor({ state: 'detached' })
    await panel(page).getByRole('button', { name: 'Close' }).click()
    await panel(page).waitFor({ state: 'detached' })

    // Unread in two conversations; the strip dismissed in #general stays hidden after a reload,
    // #random keeps its own.
    await goTo(page, 'random')
    await ben('POST', `/messages/${parentId}/replies`, { content: 'Press kit is done' })
    await ben('POST', `/messages/${mine}/replies`, { content: 'The 90s one' })
    await threadsBadge(page).filter({ hasText: /^2$/ }).waitFor()
    await strip(page).getByText('New replies in 1 thread').waitFor()
    await goTo(page, 'general')
    await strip(page).getByText('New replies in 1 thread').waitFor()
    await strip(page).locator('[data-test="thread-strip-dismiss"]').click()
    await strip(page).waitFor({ state: 'detached' })
    await page.reload()
    await checklistRow(page).waitFor()
    await threadsBadge(page).filter({ hasText: /^2$/ }).waitFor()
    assert.equal(await strip(page).count(), 0, 'the dismissed strip stays hidden')
    await goTo(page, 'random')
    await strip(page).getByText('New replies in 1 thread').waitFor()
  })

  test('a direct reply also sent to the conversation shows once in each; a 16001-character reply goes as a file', async () => {
    const parentId = await post(DM_BEN, BEN, 'Can you look at the icons?')
    const page = await ayse(`${DM_BEN}?thread=${parentId}`)
    await panel(page).locator(`[data-message-id="${parentId}"]`).waitFor()
    const also = panel(page).locator('[data-test="thread-also-send"]')

    await also.check()
    await threadEditor(page).click()
    await page.keyboard.type('Looking now')
    await page.keyboard.press('Enter')
    await replyRows(page, 'Looking now').waitFor()
    const inTimeline = page.locator('[data-test="timeline"] [data-test="message-row"]').filter({ hasText: 'Looking now' })
    await inTimeline.locator('[data-test="from-thread"]').getByText('From a thread').waitFor()
    assert.equal(await replyRows(page, 'Looking now').count(), 1)
    assert.equal(await inTimeline.count(), 1)
    assert.equal(await also.isChecked(), false, 'the choice is reset after a send')

    // Past 16000 characters the reply becomes a text file with a short preview.
    const long = `${'lorem ipsum '.repeat(1334)}`.slice(0, 16001)
    await threadEditor(page).click()
    await page.keyboard.insertText(long)
    await panel(page).getByText('Message will be sent as a file').waitFor()
    await page.keyboard.press('Enter')
    const fileReply = panel(page).locator('[data-test="thread-body"] li [data-message-id]').filter({ has: page.locator('[data-test="file"]') })
    await fileReply.waitFor()
    assert.match(await fileReply.locator('[data-test="file"]').innerText(), /mesaj-\d{8}-\d{4}\.txt/)
    const { replies } = await (await rest(DEMO_USERS.ayse))<{ replies: { content: string, attachments: unknown[] }[] }>('GET', `/messages/${parentId}/thread`)
    const sent = replies.at(-1)!
    assert.equal(sent.attachments.length, 1)
    assert.ok(Array.from(sent.content).length <= 201 && sent.content.endsWith('…'), sent.content)
    assert.equal((await threadEditor(page).innerText()).trim(), '')
    // Not broadcast: the timeline has only the first reply.
    assert.equal(await page.locator('[data-test="timeline"] [data-test="from-thread"]').count(), 1)
  })

  test('commands run in the thread; unfollowing from a reply shows Follow and Ben\'s next reply leaves the thread read; no also-send in channels', async () => {
    const ben = await rest(DEMO_USERS.ben)
    const mine = await post(RANDOM, AYSE, 'Sentinel thread')
    const page = await ayse()
    await checklistRow(page).waitFor()
    const parentId = await checklistId(page)
    const summaryFollow = checklistRow(page).locator('[data-test="thread-summary-follow"]')
    await summaryFollow.getByText('Following').waitFor()
    await checklistRow(page).locator('[data-test="thread-summary"]').click()
    const reply = replyRows(page, 'Screenshots tomorrow morning.')
    await reply.waitFor()
    assert.equal(await panel(page).locator('[data-test="thread-also-send"]').count(), 0, 'no also-send outside direct conversations')
    assert.equal((await panel(page).locator('[data-test="composer-placeholder"]').innerText()).trim(), 'Reply in #general...')

    // A command typed here runs in the thread.
    const ran = page.waitForRequest(r => r.method() === 'POST' && r.url().endsWith(`/conversations/${GENERAL}/commands`))
    await threadEditor(page).click()
    await page.keyboard.type('/shrug fine')
    await page.keyboard.press('Enter')
    assert.deepEqual((await ran).postDataJSON(), { command: '/shrug fine', parentMessageId: parentId })
    await panel(page).locator('[data-test="thread-body"] li [data-message-id]').filter({ hasText: /^[\s\S]*fine ¯.*\(ツ\)/ }).waitFor()

    await reply.hover()
    await reply.locator('[data-test="message-toolbar"] [data-action="follow"]').click()
    await summaryFollow.getByText('Follow', { exact: true }).waitFor()
    // The header and the reply itself now offer following again.
    await panel(page).locator('[data-test="thread-follow"][aria-label="Follow message"]').waitFor()
    await reply.hover()
    assert.equal(await reply.locator('[data-test="message-toolbar"] [data-action="follow"]').getAttribute('aria-label'), 'Follow message')
    await panel(page).getByRole('button', { name: 'Close' }).click()
    await panel(page).waitFor({ state: 'detached' })

    // Ben replies to the checklist, then to Ayşe's own thread: only the latter is counted.
    await subscribed(AYSE, GENERAL)
    await ben('POST', `/messages/${parentId}/replies`, { content: 'Anyone on the store listing?' })
    await ben('POST', `/messages/${mine}/replies`, { content: 'Sentinel reply' })
    await threadsBadge(page).filter({ hasText: /^1$/ }).waitFor()
    await checklistRow(page).locator('[data-test="thread-summary"]').getByText('4 replies').waitFor()
    assert.equal(await strip(page).count(), 0)
    assert.equal(await threadsBadge(page).innerText(), '1')
    assert.equal(await summaryFollow.innerText(), 'Follow')
  })

  test('a guest naming a private channel\'s message in ?thread= sees nothing of it', async () => {
    const parentId = await post(DESIGN, BEN, 'Secret icon plans')
    await control('POST', '/messages', { parentId, senderId: AYSE, content: 'Secret reply' })
    const page = await signedIn(DEMO_USERS.deniz, `general?thread=${parentId}`)
    await panel(page).waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-test="thread-loading"]'))
    assert.equal(await panel(page).locator('[data-message-id]').count(), 0)
    assert.equal(await panel(page).locator('[data-test="thread-divider"]').count(), 0)
    const text = await page.locator('body').innerText()
    assert.ok(!text.includes('Secret icon plans') && !text.includes('Secret reply'), 'nothing of #design shows')
  })

  test('an unknown thread opens an empty panel without a spinner', async () => {
    const page = await ayse('general?thread=no-such-message')
    await panel(page).waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-test="thread-loading"]'))
    assert.equal(await panel(page).locator('[data-message-id]').count(), 0)
  })
})
