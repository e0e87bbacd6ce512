import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { Locator, Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { browserWorld, openApp, root, seriousViolations, signInThroughAddServer } from './support.ts'

const ACME = seedId('workspace:acme')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const GENERAL = seedId('conv:acme:general')
const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id
const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))

interface Counts { unreadCounts: Record<string, number>, mentionCounts?: Record<string, number>, unreadThreadCounts?: Record<string, number> }

describe('sidebar rows and the panel block', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)

  async function unreadCounts(): Promise<Counts> {
    const login = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: DEMO_USERS.ayse.email, password: DEMO_PASSWORD }),
    })
    const { token } = (await login.json()) as { token: string }
    const answer = await fetch(`${world.devserver.url}/api/v1/workspaces/${ACME}/unread-counts`, { headers: { authorization: `Bearer ${token}` } })
    return (await answer.json()) as Counts
  }

  async function signedInAt(slug: string): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/${slug}`)
    await page.locator('[data-test="sidebar-row"]').first().waitFor()
    return page
  }

  const row = (page: Page, id: string) => page.locator(`[data-test="sidebar-row"][data-conversation-id="${id}"]`)
  const badges = (r: Locator) => r.locator('[data-test^="row-badge-"]')

  async function choose(page: Page, id: string, entry: string): Promise<void> {
    await row(page, id).hover()
    await row(page, id).locator('[data-test="row-menu-button"]').click()
    await page.locator(`[data-test="row-menu-${entry}"]`).click()
  }

  test('the row menu marks read (threads too), mutes and leaves; the badges follow and the server agrees', async () => {
    // Three unread messages with a mention in #random; in #design a reply to Ayşe's thread only.
    for (const content of ['Lunch?', `@[${AYSE}] are you in?`, 'Pizza then']) {
      await control('POST', '/messages', { conversationId: RANDOM, senderId: BEN, content })
    }
    const { message: parent } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: DESIGN, senderId: AYSE, content: 'Which icon set?' })
    await control('POST', '/messages', { parentId: parent.id, senderId: BEN, content: 'The lighter one' })
    const page = await signedInAt('general')

    const random = row(page, RANDOM)
    await badges(random).first().waitFor()
    assert.deepEqual(await badges(random).evaluateAll(els => els.map(e => [e.getAttribute('data-test'), e.textContent?.trim()])),
      [['row-badge-mention', `${en.workspace.rowBadge.mention}: 1`]])
    const design = row(page, DESIGN)
    assert.equal(await design.locator('[data-test="row-badge-threads"]').textContent(), '1')

    // Hovering the row swaps the count for the menu button; the menu lists the entries.
    await random.hover()
    assert.equal(await random.locator('[data-test="row-badge-mention"]').isVisible(), false)
    await random.locator('[data-test="row-menu-button"]').click()
    const entries = await page.locator('[data-test="row-menu"] [data-test^="row-menu-"]').evaluateAll(els => els.map(e => e.getAttribute('data-test')))
    assert.deepEqual(entries, ['markRead', 'details', 'star', 'hide', 'level-all', 'level-mentions', 'level-nothing', 'addPeople', 'settings', 'leave'].map(e => `row-menu-${e}`))
    // The status button of the chat header is another piece's (reported to it); everything else counts.
    assert.deepEqual(await seriousViolations(page), [])
    await page.keyboard.press('Escape')
    await page.locator('[data-test="row-menu"]').waitFor({ state: 'detached' })

    await choose(page, RANDOM, 'markRead')
    await badges(random).first().waitFor({ state: 'detached' })
    await choose(page, DESIGN, 'markRead')
    await design.locator('[data-test="row-badge-threads"]').waitFor({ state: 'detached' })
    const counts = await unreadCounts()
    assert.equal(counts.unreadCounts[RANDOM] ?? 0, 0)
    assert.equal(counts.mentionCounts?.[RANDOM] ?? 0, 0)
    assert.equal(counts.unreadThreadCounts?.[DESIGN] ?? 0, 0)

    await choose(page, RANDOM, 'level-nothing')
    await page.waitForFunction(id => getComputedStyle(document.querySelector(`[data-test="sidebar-row"][data-conversation-id="${id}"]`)!).opacity === '0.55', RANDOM)
    await random.hover()
    await random.locator('[data-test="row-menu-button"]').click()
    assert.equal(await page.locator('[data-test="row-menu-level-nothing"]').getAttribute('aria-checked'), 'true')
    await page.keyboard.press('Escape')

    // Leaving asks first: "Cancel" keeps the channel, "OK" takes it out of the sidebar.
    const questions: string[] = []
    page.once('dialog', (dialog) => {
      questions.push(dialog.message())
      void dialog.dismiss()
    })
    await choose(page, RANDOM, 'leave')
    await page.locator('[data-test="row-menu"]').waitFor({ state: 'detached' })
    assert.equal(await random.count(), 1)
    page.once('dialog', (dialog) => {
      questions.push(dialog.message())
      void dialog.accept()
    })
    await choose(page, RANDOM, 'leave')
    await random.waitFor({ state: 'detached' })
    assert.deepEqual(questions, [en.workspace.conversationMenu.leaveConfirm, en.workspace.conversationMenu.leaveConfirm])
  })

  test('the thread badge and the Threads preview open the unread threads', async () => {
    const { message: parent } = await control<{ message: { id: string } }>('POST', '/messages', { conversationId: DESIGN, senderId: AYSE, content: 'Which icon set?' })
    await control('POST', '/messages', { parentId: parent.id, senderId: BEN, content: 'The lighter one' })
    await control('POST', '/messages', { parentId: parent.id, senderId: BEN, content: 'Or the outlined one' })
    const page = await signedInAt('general')
    const threadsRow = page.locator('[data-test="panel-row-threads"]')
    assert.equal((await threadsRow.locator('[data-test="panel-badge"]').textContent())?.trim(), '1')

    // The preview opens after the pointer rests on the row and closes on Escape.
    await threadsRow.hover()
    const card = page.locator('[data-test="threads-popover"]')
    await card.waitFor()
    const item = card.locator('[data-test="threads-popover-item"]')
    assert.equal(await item.count(), 1)
    assert.match((await item.textContent()) ?? '', /design.*2 new.*Which icon set\?/s)
    await page.keyboard.press('Escape')
    await card.waitFor({ state: 'detached' })
    await page.mouse.move(900, 700)
    await threadsRow.hover()
    await card.locator('[data-test="threads-popover-item"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/design') && [url.searchParams.get('openThread'), url.searchParams.get('thread')].includes(parent.id))
    // Opening the thread read it: the badge goes.
    await page.locator('[data-test="thread-panel"]').getByText('Or the outlined one').waitFor()
    await threadsRow.locator('[data-test="panel-badge"]').waitFor({ state: 'detached' })

    // Away from it, a new reply makes it unread again; the row's thread badge opens the list.
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/general`)
    await page.locator('[data-test="thread-panel"]').waitFor({ state: 'detached' })
    await control('POST', '/messages', { parentId: parent.id, senderId: BEN, content: 'Or both?' })
    await page.reload()
    // Pointing at the row brings its menu button in beside the badge: the badge is clicked then.
    await row(page, DESIGN).hover()
    await row(page, DESIGN).locator('[data-test="row-badge-threads"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/threads') && url.searchParams.get('conversation') === DESIGN)
    assert.equal(await row(page, GENERAL).count(), 1)
  })
})
