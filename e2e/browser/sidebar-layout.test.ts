// The sidebar's layout as a user shapes it: folders with drag and drop, stars and hiding, the
// section order, and the counts of long and closed sections. Chromium against the devserver.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { seedId } from '../../devserver/src/store/ids.ts'
import { DEMO_INVITE_TOKEN, DEMO_PASSWORD, DEMO_USERS, DEMO_WORKSPACES } from '../../devserver/src/store/seed.ts'
import { browserWorld, seriousViolations, signInThroughAddServer } from './support.ts'

const ACME = DEMO_WORKSPACES.acme
const BEN_DM = seedId('conv:acme:dm:ayse-ben')
const GROUP = seedId('conv:acme:group:ayse-ben-chloe')

describe('sidebar layout in the browser', () => {
  const world = browserWorld()

  async function signedIn(email = DEMO_USERS.ayse.email): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 900 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, email, DEMO_PASSWORD)
    await page.locator('[data-test="sidebar-section"]').first().waitFor()
    return page
  }

  /** The user's REST calls, as another client of the same account would make them. */
  async function restAs(email: string) {
    const answer = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    const { token } = await answer.json() as { token: string }
    return async <T = unknown>(method: string, path: string, body?: unknown): Promise<T> => {
      const r = await fetch(`${world.devserver.url}/api/v1${path}`, {
        method, headers: { 'authorization': `Bearer ${token}`, 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
      })
      if (!r.ok) throw new Error(`${method} ${path} answered ${r.status}`)
      return (r.status === 204 ? null : r.json()) as Promise<T>
    }
  }

  const section = (page: Page, id: string) => page.locator(`[data-test="sidebar-section"][data-section-id="${id}"]`)
  const rowsIn = (page: Page, id: string) =>
    section(page, id).locator('li[data-conversation-id]').evaluateAll(rows => rows.map(r => r.getAttribute('data-conversation-id')))
  const sectionOrder = (page: Page) =>
    page.locator('[data-test="sidebar-section"]').evaluateAll(list => list.map(s => s.getAttribute('data-section-id')))
  const row = (page: Page, conversationId: string) => page.locator(`li[data-conversation-id="${conversationId}"]`)

  /**
   * Drags a row by its handle onto another element. The pointer goes round through the page beside
   * the sidebar and comes onto the target from the side, so it passes over no other row on the way.
   */
  async function drag(page: Page, conversationId: string, target: ReturnType<Page['locator']>, where: 'top' | 'bottom' = 'top') {
    const source = row(page, conversationId)
    await source.hover()
    const handle = source.locator('.k-drag-handle')
    const from = (await handle.boundingBox())!
    const to = (await target.boundingBox())!
    const aside = to.x + to.width + 300
    const y = where === 'top' ? to.y + to.height * 0.3 : to.y + to.height * 0.7
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2)
    await page.mouse.down()
    await page.mouse.move(aside, from.y + from.height / 2, { steps: 8 })
    await page.mouse.move(aside, y, { steps: 8 })
    await page.mouse.move(to.x + to.width / 2, y, { steps: 8 })
    await page.mouse.move(to.x + to.width / 2, y + 1, { steps: 2 })
    await page.mouse.up()
  }

  async function createFolder(page: Page, name: string) {
    await page.locator('[data-test="create-folder"]').click()
    await page.locator('[data-test="folder-name"]').fill(name)
    await page.locator('[data-test="create-folder-submit"]').click()
    await page.locator('[data-test="create-folder-form"]').waitFor({ state: 'hidden' })
  }

  test('folders: names are checked; a channel dropped between two rows of a folder stays there after reload; deleting the folder returns it', async () => {
    const page = await signedIn()
    await page.locator('[data-section-id="channels"] [data-test="conversation-row-handbook"]').waitFor()
    const channelIds = Object.fromEntries(await page.locator('[data-section-id="channels"] li[data-conversation-id]').evaluateAll(rows =>
      rows.map(r => [r.querySelector('[data-test^="conversation-row-"]')!.getAttribute('data-test')!.replace('conversation-row-', ''), r.getAttribute('data-conversation-id')!]))) as Record<string, string>
    const { general, random, handbook } = channelIds as { general: string, random: string, handbook: string }
    assert.ok(general && random && handbook, JSON.stringify(channelIds))

    await createFolder(page, 'Work')
    assert.equal(await section(page, 'folder:' + (await folderId(page, 'Work'))).locator('[data-test="section-empty"]').innerText(), 'Drag conversations here')

    // Empty, too long and duplicate names are refused.
    await page.locator('[data-test="create-folder"]').click()
    const name = page.locator('[data-test="folder-name"]')
    const submit = page.locator('[data-test="create-folder-submit"]')
    await name.fill('   ')
    assert.equal(await submit.isDisabled(), true)
    await name.fill('x'.repeat(51))
    // The field itself stops at 50 characters.
    assert.equal((await name.inputValue()).length, 50)
    await name.evaluate((input: HTMLInputElement) => {
      input.value = 'y'.repeat(51)
      input.dispatchEvent(new Event('input'))
    })
    await page.getByText('Folder name cannot exceed 50 characters').waitFor()
    assert.equal(await submit.isDisabled(), true)
    await name.fill(' work ')
    await page.getByText('A folder with this name already exists').waitFor()
    assert.equal(await submit.isDisabled(), true)
    await page.keyboard.press('Escape')

    const work = `folder:${await folderId(page, 'Work')}`
    await drag(page, general, section(page, work).locator('ul'))
    await page.waitForFunction(([w, id]) => !!document.querySelector(`[data-section-id="${w}"] li[data-conversation-id="${id}"]`), [work, general])
    await drag(page, handbook, row(page, general), 'bottom')
    await page.waitForFunction(([w]) => document.querySelectorAll(`[data-section-id="${w}"] li[data-conversation-id]`).length === 2, [work])
    assert.deepEqual(await rowsIn(page, work), [general, handbook])
    // #random between the two.
    // A row that comes from further down its own list goes in before the row it is dropped on.
    assert.ok((await rowsIn(page, 'channels')).indexOf(random) >= 1)
    await drag(page, random, row(page, handbook), 'top')
    await page.waitForFunction(([w]) => document.querySelectorAll(`[data-section-id="${w}"] li[data-conversation-id]`).length === 3, [work])
    assert.deepEqual(await rowsIn(page, work), [general, random, handbook])
    await page.waitForLoadState('networkidle')

    await page.reload()
    await section(page, work).locator('li[data-conversation-id]').first().waitFor()
    assert.deepEqual(await rowsIn(page, work), [general, random, handbook])
    assert.ok(!(await rowsIn(page, 'channels')).includes(random))
    assert.deepEqual(await seriousViolations(page), [])

    // Rename inline, then delete with the danger confirmation.
    await section(page, work).hover()
    await section(page, work).locator('[data-test="folder-menu-button"]').click()
    await page.locator('[role="menu"] [data-action="rename"]').click()
    await page.locator('[data-test="folder-rename"]').fill('Projects')
    await page.keyboard.press('Enter')
    await section(page, work).getByText('Projects').waitFor()
    await section(page, work).locator('[data-test="folder-menu-button"]').click()
    await page.locator('[role="menu"] [data-action="delete"]').click()
    await page.getByText('Are you sure you want to delete this folder?').waitFor()
    await page.locator('dialog[open] .m-confirm-dialog__confirm').click()
    await section(page, work).waitFor({ state: 'detached' })
    const channels = await rowsIn(page, 'channels')
    for (const id of [general, random, handbook]) assert.ok(channels.includes(id), `${id} is back in Channels`)
  })

  async function folderId(page: Page, name: string): Promise<string> {
    const rest = await restAs(DEMO_USERS.ayse.email)
    for (let i = 0; i < 20; i++) {
      const layout = await rest<{ folders: { id: string, name: string }[] }>('GET', `/workspaces/${ACME}/sidebar-layout`)
      const found = layout.folders.find(f => f.name === name)
      if (found) return found.id
      await page.waitForTimeout(100)
    }
    throw new Error(`no folder ${name}`)
  }

  test('star and hide: the starred conversation shows only under Starred; a hidden group comes back with a newer message; a refused star reverts', async () => {
    const page = await signedIn()
    await row(page, BEN_DM).locator('a').first().click()
    await page.locator('[data-test="chat-header-star"]').click()
    await section(page, 'starred').waitFor()
    assert.deepEqual(await rowsIn(page, 'starred'), [BEN_DM])
    assert.ok(!(await rowsIn(page, 'dms')).includes(BEN_DM))

    await row(page, GROUP).locator('a').first().click()
    await page.locator('[data-test="chat-header-hide"]').click()
    await page.waitForURL(url => /\/w\/acme-studio\/?$/.test(url.pathname))
    await row(page, GROUP).waitFor({ state: 'detached' })
    await world.devserver.control('POST', '/messages', { conversationId: GROUP, senderId: DEMO_USERS.ben.id, content: 'Still there?' })
    await row(page, GROUP).waitFor()

    // Unstarring with #54 failing: the row goes back under Starred.
    await world.devserver.control('POST', '/faults', { method: 'PUT', path: `/api/v1/conversations/${BEN_DM}/star`, status: 500, times: 1 })
    await row(page, BEN_DM).locator('a').first().click()
    await Promise.all([
      page.waitForResponse(r => r.url().endsWith(`/conversations/${BEN_DM}/star`)),
      page.locator('[data-test="chat-header-star"]').click(),
    ])
    await section(page, 'starred').waitFor()
    assert.deepEqual(await rowsIn(page, 'starred'), [BEN_DM])
  })

  test('section order: Direct Messages above Channels survives reload; a refused save reverts and says so; an unknown stored id keeps its place', async () => {
    const rest = await restAs(DEMO_USERS.ayse.email)
    await rest('PUT', '/auth/preferences', { sidebarSectionOrder: ['starred', 'channels', 'dms', 'mobile:later', 'groups'] })
    const page = await signedIn()
    assert.deepEqual(await sectionOrder(page), ['channels', 'dms', 'groups'])
    await page.locator('[data-test="edit-sections"]').click()
    const items = page.locator('[data-test="section-order-item"]')
    assert.deepEqual(await items.evaluateAll(l => l.map(i => i.getAttribute('data-section-id'))), ['starred', 'channels', 'dms', 'groups'])
    assert.equal(await items.first().locator('[data-test="section-up"]').isDisabled(), true)
    await items.nth(2).locator('[data-test="section-up"]').click()
    assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [])
    await page.locator('[data-test="section-order-save"]').click()
    assert.deepEqual(await sectionOrder(page), ['dms', 'channels', 'groups'])
    await page.waitForLoadState('networkidle')
    const stored = await rest<{ user: { preferences: { sidebarSectionOrder: string[] } } }>('GET', '/auth/me')
    assert.deepEqual(stored.user.preferences.sidebarSectionOrder, ['starred', 'dms', 'mobile:later', 'channels', 'groups'])

    await page.reload()
    await page.locator('[data-test="sidebar-section"]').first().waitFor()
    assert.deepEqual(await sectionOrder(page), ['dms', 'channels', 'groups'])

    await world.devserver.control('POST', '/faults', { method: 'PUT', path: '/api/v1/auth/preferences', status: 500, times: 1 })
    await page.locator('[data-test="edit-sections"]').click()
    await page.locator('[data-test="section-order-reset"]').click()
    await page.locator('[data-test="section-order-save"]').click()
    await page.locator('[data-test="section-order-failed"]').waitFor()
    assert.equal(await page.locator('[data-test="section-order-failed"]').innerText(), 'Could not save the section order.')
    assert.deepEqual(await sectionOrder(page), ['dms', 'channels', 'groups'])
  })

  test('counts: 25 direct conversations with a mention on the 23rd show 21 rows and "Show more (4)"; a closed section counts a muted conversation only by its mention', async () => {
    const ayse = await restAs(DEMO_USERS.ayse.email)
    // 23 new people, each in a direct conversation with Ayşe, the newest created last; with Ben's and
    // her own that makes 25, newest first.
    const people: { id: string, email: string }[] = []
    for (let i = 1; i <= 23; i++) {
      const email = `person${i}@korvaz.test`
      const { user } = await world.devserver.control<{ user: { id: string } }>('POST', '/users', { email, password: DEMO_PASSWORD, displayName: `Person ${String(i).padStart(2, '0')}` })
      const them = await restAs(email)
      await them('POST', '/invites/accept', { token: DEMO_INVITE_TOKEN })
      people.push({ id: user.id, email })
    }
    const dms: string[] = []
    for (const p of people) {
      // Created one after another: the first made is the 23rd by activity.
      const { conversation } = await ayse<{ conversation: { id: string } }>('POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [p.id] })
      dms.push(conversation.id)
      await world.devserver.control('POST', '/clock', { advanceMs: 1000 })
      if (dms.length === 1) {
        await world.devserver.control('POST', '/messages', { conversationId: conversation.id, senderId: p.id, content: `@[${DEMO_USERS.ayse.id}] a question` })
        await world.devserver.control('POST', '/clock', { advanceMs: 1000 })
      }
    }
    // Every other message read: only the mention counts.
    await ayse('POST', `/conversations/${BEN_DM}/read`)
    const page = await signedIn()
    const dmRows = section(page, 'dms').locator('li[data-conversation-id]')
    await page.waitForFunction(() => document.querySelectorAll('[data-section-id="dms"] li[data-conversation-id]').length >= 21)
    assert.equal(await dmRows.count(), 21)
    assert.equal(await dmRows.nth(20).getAttribute('data-conversation-id'), dms[0])
    assert.equal(await section(page, 'dms').locator('[data-test="show-more"]').innerText(), 'Show more (4)')
    await section(page, 'dms').locator('[data-test="show-more"]').click()
    assert.equal(await dmRows.count(), 25)
    assert.equal(await section(page, 'dms').locator('[data-test="show-more"]').innerText(), 'Show less')

    // A muted group with 5 unread in a closed section: no count; with a mention: 1.
    await ayse('PUT', `/conversations/${GROUP}/notification-preference`, { level: 'nothing' })
    await ayse('POST', `/conversations/${GROUP}/read`)
    await page.reload()
    await section(page, 'groups').locator('[data-test="section-toggle"]').click()
    for (let i = 0; i < 5; i++) await world.devserver.control('POST', '/messages', { conversationId: GROUP, senderId: DEMO_USERS.ben.id, content: `news ${i}` })
    await page.waitForTimeout(300)
    assert.equal(await section(page, 'groups').locator('[data-test="section-badge"]').count(), 0)
    await world.devserver.control('POST', '/messages', { conversationId: GROUP, senderId: DEMO_USERS.ben.id, content: `@[${DEMO_USERS.ayse.id}] look` })
    await section(page, 'groups').locator('[data-test="section-badge"]').waitFor()
    assert.equal(await section(page, 'groups').locator('[data-test="section-badge"]').innerText(), '1')
  })
})
