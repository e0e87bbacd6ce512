import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import path from 'node:path'
import { browserWorld, openApp, signInThroughAddServer } from './support.ts'

const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id
const RANDOM = seedId('conv:acme:random')

/** Serious or critical accessibility violations in the rows and what they open (menus, pickers, dialogs). */
async function rowViolations(page: Page): Promise<string[]> {
  await page.addScriptTag({ path: path.join(import.meta.dirname, '../node_modules/axe-core/axe.min.js') })
  const results = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: object, options: object) => Promise<{ violations: { id: string, impact: string | null, nodes: { target: unknown[] }[] }[] }> } }).axe
    const parts = ['[data-test="message-row"]', '[data-test="message-menu"]', '[data-test="emoji-picker"]', '[data-test="seen-by"]', 'dialog[open]']
    return axe.run({ include: parts.filter(s => document.querySelector(s)).map(s => [s]) }, { rules: { 'color-contrast': { enabled: false } } })
  })
  return results.violations
    .filter(v => v.impact === 'serious' || v.impact === 'critical')
    .flatMap(v => v.nodes.map(n => `${v.id}: ${JSON.stringify(n.target)}`))
}

/** A row of the timeline by its message id. */
const row = (page: Page, id: string) => page.locator(`[data-message-id="${id}"]`)

describe('a message row in the browser', () => {
  const world = browserWorld()

  async function post(senderId: string, content: string): Promise<string> {
    const { message } = await world.devserver.control<{ message: { id: string } }>('POST', '/messages', { conversationId: RANDOM, senderId, content })
    return message.id
  }

  async function ayseOnRandom(): Promise<Page> {
    const context = await world.browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'], viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/random`)
    return page
  }

  test('toolbar, menu, reactions, copy, edit history and delete, without serious accessibility violations', async () => {
    const theirs = await post(BEN, 'Lunch at **noon**?')
    const mine = await post(AYSE, 'First draft')
    const page = await ayseOnRandom()
    await row(page, mine).waitFor()

    // The toolbar shows on hover; the menu opens at the pointer and is driven by the keyboard.
    await row(page, theirs).hover()
    const toolbar = row(page, theirs).locator('[data-test="message-toolbar"]')
    await toolbar.waitFor()
    assert.deepEqual(await toolbar.locator('[data-action]').evaluateAll(bs => bs.map(b => (b as HTMLElement).dataset.action)),
      ['react', 'reply', 'quote', 'forward', 'copyText', 'pin', 'follow', 'bookmark', 'remind', 'select', 'delete', 'seenBy'])
    await row(page, theirs).locator('[data-test="message-text"]').click({ button: 'right', position: { x: 4, y: 4 } })
    const menu = page.locator('[data-test="message-menu"]')
    await menu.waitFor()
    assert.deepEqual(await rowViolations(page), [])
    await page.keyboard.press('ArrowDown')
    assert.equal(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.action), 'reply')
    await page.keyboard.press('Escape')
    await menu.waitFor({ state: 'detached' })

    // Copy text puts the plain text on the clipboard.
    await row(page, theirs).hover()
    await toolbar.locator('[data-action="copyText"]').click()
    await row(page, theirs).getByText('Message copied').waitFor()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Lunch at noon?')

    // A reaction from the picker's search; the chip names who reacted.
    await toolbar.locator('[data-action="react"]').click()
    await page.locator('[data-test="emoji-search"]').fill('tada')
    assert.deepEqual(await rowViolations(page), [])
    await page.keyboard.press('Enter')
    const chip = row(page, theirs).locator('[data-test="reaction-chip"][data-emoji="🎉"]')
    await chip.waitFor()
    assert.equal(await chip.getAttribute('aria-pressed'), 'true')
    await chip.hover()
    assert.equal(await row(page, theirs).locator('[data-test="reaction-tooltip"]').textContent(), 'Ayşe Kaya')

    // An edit shows "(edited)" and its history.
    const { token } = await (await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: DEMO_USERS.ayse.email, password: DEMO_PASSWORD }),
    })).json() as { token: string }
    const edited = await fetch(`${world.devserver.url}/api/v1/messages/${mine}`, {
      method: 'PUT',
      headers: { 'authorization': `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ content: 'Final text' }),
    })
    assert.equal(edited.status, 200)
    await row(page, mine).locator('[data-test="edited-marker"]').click()
    const history = page.locator('[data-test="edit-history"]')
    await history.getByText('First draft').waitFor()
    assert.match(await history.innerText(), /Now[\s\S]*Final text[\s\S]*Ayşe Kaya ·[\s\S]*First draft/)
    assert.deepEqual(await rowViolations(page), [])
    await page.keyboard.press('Escape')
    await history.waitFor({ state: 'detached' })

    // Delete asks first; cancelling keeps the message, confirming removes it.
    await row(page, mine).hover()
    await row(page, mine).locator('[data-action="delete"]').click()
    await page.getByRole('button', { name: 'Cancel' }).click()
    await row(page, mine).hover()
    await row(page, mine).locator('[data-action="delete"]').click()
    await page.getByText('Are you sure you want to delete this message?').waitFor()
    await page.locator('.m-confirm-dialog__confirm').click()
    await row(page, mine).waitFor({ state: 'detached' })
    await row(page, theirs).waitFor()
  })
})
