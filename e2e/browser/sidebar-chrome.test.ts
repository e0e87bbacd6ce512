// The sidebar's frame and the ways around a workspace: the resizable column and what survives a
// reload, the Ctrl+K palette, and the drawer of narrow windows.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { browserWorld, root, seriousViolations, signInThroughAddServer } from './support.ts'
import { DEMO_WORKSPACES } from '../../devserver/src/store/seed.ts'

const PASSWORD = 'korvaz-demo'
const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))

describe('sidebar chrome and navigation in the browser', () => {
  const world = browserWorld()

  async function signedIn(width = 1280, height = 800): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width, height } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, 'ayse@korvaz.test', PASSWORD)
    await page.waitForURL(url => url.pathname.includes('/w/acme-studio/c/'))
    await page.locator('[data-test="sidebar"]').waitFor({ state: 'attached' })
    return page
  }

  const sidebarWidth = (page: Page) => page.locator('[data-test="sidebar"]').evaluate(el => el.getBoundingClientRect().width)
  const stored = (page: Page, key: string) => page.evaluate(k => localStorage.getItem(k), key)

  test('the width drag clamps at 400 and survives a reload, as do collapsed sections and the last conversation', async () => {
    const page = await signedIn()
    assert.equal(await sidebarWidth(page), 256, 'nothing stored: the default width')

    const handle = page.locator('[data-test="sidebar-resize"]')
    const box = (await handle.boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + 400, box.y + box.height / 2, { steps: 5 })
    assert.equal(await page.evaluate(() => document.body.style.cursor), 'col-resize', 'the whole page shows the resize cursor while dragging')
    assert.equal(await page.evaluate(() => document.body.style.userSelect), 'none')
    assert.equal(await stored(page, 'korvaz-sidebar-width'), null, 'nothing written before the release')
    await page.mouse.up()
    assert.equal(await sidebarWidth(page), 400, 'clamped at 400')
    assert.equal(await stored(page, 'korvaz-sidebar-width'), '400')
    assert.equal(await page.evaluate(() => document.body.style.cursor), '')

    // The keyboard reaches the same handle.
    await handle.focus()
    await page.keyboard.press('ArrowLeft')
    assert.equal(await handle.getAttribute('aria-valuenow'), '384')
    assert.equal(await stored(page, 'korvaz-sidebar-width'), '384')

    // Another conversation becomes the last one; the workspace's address opens it after a reload.
    await page.locator('[data-test="sidebar"] a[href$="/c/random"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    // Direct Messages and Groups collapsed, Channels open.
    const toggle = (section: string) => page.locator(`[data-test="sidebar-section"][data-section-id="${section}"] [data-test="section-toggle"]`)
    await toggle('dms').click()
    await toggle('groups').click()
    const expanded = () => Promise.all(['channels', 'dms', 'groups'].map(id => toggle(id).getAttribute('aria-expanded')))
    assert.deepEqual(await expanded(), ['true', 'false', 'false'])

    await page.goto(`${world.client.url}/s/${world.slug}/w/acme-studio`)
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    await page.locator('[data-test="sidebar"]').waitFor()
    assert.equal(await sidebarWidth(page), 384, 'the stored width is used after the reload')
    await toggle('groups').waitFor()
    assert.deepEqual(await expanded(), ['true', 'false', 'false'], 'the collapsed sections stay collapsed')

    // A stored width out of range: the skeleton clamps it while the workspace loads, the sidebar
    // keeps the default.
    await page.evaluate(() => localStorage.setItem('korvaz-sidebar-width', '150'))
    const held = await world.devserver.control<{ id: string }>('POST', '/faults', { method: 'GET', path: '/workspaces', hold: true, times: 1 })
    await page.reload()
    const skeleton = page.locator('[data-test="sidebar-skeleton"]')
    await skeleton.waitFor()
    assert.equal(await skeleton.evaluate(el => el.getBoundingClientRect().width), 200)
    await world.devserver.control('POST', `/faults/${held.id}/release`)
    await page.locator('[data-test="sidebar"]').waitFor()
    assert.equal(await sidebarWidth(page), 256)
  })

  test('the list keeps its scroll offset per workspace when the sidebar is rebuilt for another workspace and back', async () => {
    const page = await signedIn(1280, 420)
    const list = page.locator('[data-test="sidebar-scroll"]')
    const tile = (id: string) => page.locator(`[data-test="workspace-tile"][data-workspace-id="${id}"]`)
    await page.locator('[data-test="sidebar-section"][data-section-id="groups"]').waitFor()
    const offset = await list.evaluate((el) => {
      el.scrollTop = el.scrollHeight
      return el.scrollTop
    })
    assert.ok(offset > 50, `the list scrolls at this height (${offset})`)

    await tile(DEMO_WORKSPACES.hikers).click()
    await page.waitForURL(url => url.pathname.includes('/w/weekend-hikers/'))
    await page.waitForFunction(() => document.querySelector('[data-test="sidebar-scroll"]')?.scrollTop === 0)
    await tile(DEMO_WORKSPACES.acme).click()
    await page.waitForURL(url => url.pathname.includes('/w/acme-studio/'))
    await page.waitForFunction(want => document.querySelector('[data-test="sidebar-scroll"]')?.scrollTop === want, offset)
  })

  test('Ctrl+K filters the conversations, wraps with the arrows and opens with Enter; archived ones are absent', async () => {
    const page = await signedIn()
    const palette = page.locator('[data-test="command-palette"]')
    const input = page.locator('[data-test="command-palette-input"]')
    const options = page.locator('[data-test="command-palette-option"]')
    const selected = () => options.evaluateAll(els => els.findIndex(e => e.getAttribute('aria-selected') === 'true'))

    await page.keyboard.press('Control+k')
    await input.waitFor()
    assert.equal(await input.evaluate(el => el === document.activeElement), true, 'the text field has the focus')
    const headings = await palette.locator('.m-command-palette__heading').allTextContents()
    assert.deepEqual(headings.map(h => h.trim()), [en.commandPalette.channels, en.commandPalette.groups, en.commandPalette.directMessages])
    assert.equal(await selected(), 0)
    assert.deepEqual(await seriousViolations(page), [], 'the palette has no serious accessibility violations')

    await input.fill('an')
    assert.deepEqual((await options.allTextContents()).map(o => o.trim()), ['announcements', 'handbook', 'random'])
    await page.keyboard.press('ArrowUp')
    assert.equal(await selected(), 2, 'Up from the first entry wraps to the last')
    await page.keyboard.press('ArrowDown')
    assert.equal(await selected(), 0, 'Down from the last wraps to the first')
    await page.keyboard.press('ArrowDown')
    await input.fill('and')
    assert.equal(await selected(), 0, 'a new text selects the first entry again')
    await input.fill('an')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await page.waitForURL(url => url.pathname.endsWith('/c/handbook'))
    await palette.locator('dialog').or(palette).first().waitFor({ state: 'hidden' })

    // Opened again: the text is cleared; the archived channel cannot be found.
    await page.keyboard.press('Control+k')
    await input.waitFor()
    assert.equal(await input.inputValue(), '')
    await input.fill('old-web')
    assert.equal(await options.count(), 0)
    assert.equal((await page.locator('[data-test="command-palette-empty"]').textContent())?.trim(), en.commandPalette.noResults)
    // The shortcut toggles.
    await page.keyboard.press('Control+k')
    await input.waitFor({ state: 'hidden' })
  })

  test('at 700 px the sidebar is a modal drawer: Escape returns the focus, choosing a conversation closes it, its dialogs still show', async () => {
    const page = await signedIn(700)
    const nav = page.locator('#workspace-nav')
    const button = page.locator('[data-test="mobile-nav-button"]')
    assert.equal(await nav.isVisible(), false, 'closed at first')
    assert.equal(await button.getAttribute('aria-label'), en.workspace.mobileNav.open)

    await button.click()
    await page.waitForFunction(() => document.getElementById('workspace-nav')?.contains(document.activeElement))
    assert.equal(await nav.getAttribute('role'), 'dialog')
    assert.equal(await nav.getAttribute('aria-modal'), 'true')
    assert.equal(await nav.getAttribute('aria-label'), en.workspace.mobileNav.label)
    // Slid in from the left edge, at most 85% of the window wide.
    await page.waitForFunction(() => document.getElementById('workspace-nav')?.getBoundingClientRect().x === 0)
    const box = (await nav.boundingBox())!
    assert.ok(box.width <= 700 * 0.85, `at most 85% wide (${box.width})`)
    assert.equal(await page.locator('[data-test="workspace-nav-backdrop"]').isVisible(), true)
    assert.deepEqual(await seriousViolations(page), [], 'the open drawer has no serious accessibility violations')

    await page.keyboard.press('Escape')
    await nav.waitFor({ state: 'hidden' })
    assert.equal(await button.evaluate(el => el === document.activeElement), true, 'Escape returns the focus to the menu button')

    // The backdrop closes it too.
    await button.click()
    await nav.waitFor()
    await page.mouse.click(690, 400)
    await nav.waitFor({ state: 'hidden' })

    // Choosing a conversation closes it.
    await button.click()
    await nav.locator('a[href$="/c/random"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    await nav.waitFor({ state: 'hidden' })

    // Dialogs opened from inside the drawer show, whether or not the drawer closes under them.
    await button.click()
    await nav.locator('[data-test="workspace-menu-button"]').click()
    await nav.locator('[data-test="menu-people"]').click()
    const people = page.getByRole('dialog', { name: en.workspace.people.title })
    await people.waitFor()
    await nav.waitFor({ state: 'hidden' })
    assert.equal(await people.isVisible(), true, 'the dialog shows although the drawer closed under it')
    await page.keyboard.press('Escape')
    await people.waitFor({ state: 'hidden' })
    assert.equal(await button.evaluate(el => el === document.activeElement), true, 'the focus goes back to the menu button')

    await button.click()
    await nav.locator('[data-test="sidebar-new-dms"]').click()
    const newMessage = page.getByRole('dialog', { name: en.workspace.dm.newTitle })
    await newMessage.waitFor()
    await nav.waitFor({ state: 'hidden' })
    assert.equal(await newMessage.isVisible(), true, 'the new-message dialog shows although the drawer closed')

    // Growing wide again closes the drawer and shows the sidebar in place.
    await page.keyboard.press('Escape')
    await newMessage.waitFor({ state: 'hidden' })
    assert.equal(await button.evaluate(el => el === document.activeElement), true)
    await button.click()
    await nav.waitFor()
    await page.setViewportSize({ width: 1280, height: 800 })
    await page.waitForFunction(() => !document.getElementById('workspace-nav')?.hasAttribute('role'))
    assert.equal(await nav.isVisible(), true)
    assert.equal(await button.isVisible(), false)
  })
})
