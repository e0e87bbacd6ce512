import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import { launchBrowser, openApp, root, seriousViolations, serveClient, startDevServer, type DevServer } from './support.ts'

const PASSWORD = 'korvaz-demo'
const en = JSON.parse(readFileSync(path.join(root, 'client/locales/en.json'), 'utf8'))
const fill = (text: string, values: Record<string, string | number>) =>
  text.replace(/\{(\w+)\}/g, (_, k: string) => String(values[k]))

describe('conversations, their dialogs, settings and panels in the browser', () => {
  let browser: Browser
  let client: StaticServer
  let devserver: DevServer
  let slug: string
  const contexts: BrowserContext[] = []

  const control = <T = unknown>(method: string, route: string, body?: unknown) => devserver.control<T>(method, route, body)
  const conversationUrl = (conversation: string, query = '') => `${client.url}/s/${slug}/w/acme-studio/c/${conversation}${query}`

  before(async () => {
    [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
    const api = new URL(devserver.url)
    slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
  })

  beforeEach(async () => {
    await control('POST', '/reset')
  })

  after(async () => {
    await Promise.all(contexts.map(c => c.close().catch(() => {})))
    await browser?.close()
    await Promise.all([client?.close(), devserver?.close()])
  })

  /** A fresh profile signed in as `who` (the demo accounts' first names). */
  async function signedIn(who: string): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    contexts.push(context)
    const page = await context.newPage()
    await openApp(page, `${client.url}/add-server`)
    await page.locator('#server-url').fill(devserver.url)
    await page.keyboard.press('Enter')
    await page.locator('.m-server-info__continue').click()
    await page.locator('#login-email').waitFor()
    await page.locator('#login-email').fill(`${who}@korvaz.test`)
    await page.locator('#login-password').fill(PASSWORD)
    await page.keyboard.press('Enter')
    await page.waitForURL(`${client.url}/s/${slug}`)
    return page
  }

  async function openConversation(page: Page, conversation: string, query = ''): Promise<void> {
    await openApp(page, conversationUrl(conversation, query))
    await page.locator('[data-test="chat-header"], [data-test="channel-join-prompt"], [data-test="conversation-not-found"]').first().waitFor()
  }

  const header = (page: Page) => page.locator('[data-test="chat-header-name"]')
  const text = async (page: Page, selector: string) => (await page.locator(selector).first().textContent())?.trim() ?? ''

  async function openSettingsTab(page: Page, tab: string): Promise<void> {
    await page.locator(`[data-test="settings-tab-${tab}"]`).click()
  }

  test('Ben creates a feed channel; Chloé joins it from its link; unknown and guest-only cases say "not found"', async () => {
    const ben = await signedIn('ben')
    await openConversation(ben, 'general')
    await ben.locator('[data-test="sidebar-create-channel"]').click()
    const submit = ben.locator('[data-test="create-channel-submit"]')
    assert.equal(await submit.isDisabled(), true, 'an empty name keeps Create disabled')
    await ben.getByLabel(en.workspace.createChannel.name).fill('   ')
    assert.equal(await submit.isDisabled(), true, 'a blank name keeps Create disabled')

    await ben.getByLabel(en.workspace.createChannel.name).fill('general')
    await submit.click()
    const refusal = ben.locator('[data-test="create-channel-error"]')
    await refusal.waitFor()
    assert.notEqual((await refusal.textContent())?.trim(), en.workspace.error.createChannelFailed, 'the server\'s own text is shown')
    assert.equal(await ben.getByLabel(en.workspace.createChannel.name).inputValue(), 'general', 'the typed name is kept')

    await ben.getByLabel(en.workspace.createChannel.name).fill('launch')
    await ben.getByLabel(en.workspace.channelKind.feed).check()
    await submit.click()
    await ben.waitForURL(conversationUrl('launch'))
    assert.equal(await header(ben).textContent().then(s => s?.trim()), 'launch')
    await ben.locator('[data-test="conversation-row-launch"]').waitFor()

    const chloe = await signedIn('chloe')
    await openConversation(chloe, 'launch')
    const prompt = chloe.locator('[data-test="channel-join-prompt"]')
    assert.match(await prompt.locator('h1').textContent() ?? '', /#launch/)
    assert.deepEqual(await seriousViolations(chloe), [])
    await chloe.locator('[data-test="join-channel"]').click()
    await header(chloe).waitFor()
    assert.equal(await header(chloe).textContent().then(s => s?.trim()), 'launch')

    await openConversation(chloe, 'no-such-channel')
    assert.equal(await text(chloe, '[data-test="conversation-not-found"] h1'), en.workspace.error.conversationNotFound)

    const deniz = await signedIn('deniz')
    await openConversation(deniz, 'launch')
    assert.equal(await deniz.locator('[data-test="channel-join-prompt"]').count(), 0, 'a guest is offered no join')
    assert.equal(await text(deniz, '[data-test="conversation-not-found"] h1'), en.workspace.error.conversationNotFound)
  })

  test('the new-message dialog: self then Ben gives the conversation with Ben; self alone; a group; a failure is reported', async () => {
    const ayse = await signedIn('ayse')
    await openConversation(ayse, 'general')
    const dialog = ayse.getByRole('dialog', { name: en.workspace.dm.newTitle })
    const start = async (names: string[]) => {
      await ayse.locator('[data-test="sidebar-new-dms"]').click()
      for (const name of names) await dialog.getByRole('checkbox', { name: new RegExp(name) }).check()
      await dialog.locator('[data-test="dm-start"]').click()
    }

    await ayse.locator('[data-test="sidebar-new-dms"]').click()
    await dialog.getByRole('checkbox', { name: /Ayşe Kaya/ }).check()
    await dialog.getByRole('checkbox', { name: /Ben Okafor/ }).check()
    assert.equal(await dialog.getByRole('checkbox', { name: /Ayşe Kaya/ }).count(), 0, 'choosing someone else hides the user themself')
    assert.deepEqual(await seriousViolations(ayse), [])
    await dialog.locator('[data-test="dm-start"]').click()
    await ayse.waitForURL(url => !url.pathname.endsWith('/c/general'))
    await header(ayse).filter({ hasText: 'Ben Okafor' }).waitFor()
    assert.equal(await header(ayse).textContent().then(s => s?.trim()), 'Ben Okafor')

    await start(['Ayşe Kaya'])
    await ayse.waitForFunction(() => document.querySelector('[data-test="chat-header-name"]')?.textContent?.includes('(you)'))
    assert.equal(await header(ayse).textContent().then(s => s?.trim()), `Ayşe Kaya (${en.workspace.sidebar.you})`)

    const selfUrl = ayse.url()
    await start(['Ben Okafor', 'Chloé Martin'])
    await ayse.waitForURL(url => url.href !== selfUrl)
    await ayse.waitForFunction(() => {
      const name = document.querySelector('[data-test="chat-header-name"]')?.textContent ?? ''
      return name.includes('Ben Okafor') && name.includes('Chloé Martin')
    })
    assert.equal(await ayse.locator('[data-test="chat-header-mute"]').count(), 1, 'the group is open')

    // A held request that then fails: the dialog closes and a toast says so, wherever it was opened.
    const { id } = await control<{ id: string }>('POST', '/faults', { method: 'POST', path: '/workspaces/*/conversations', status: 500, hold: true, times: 1 })
    await start(['Deniz Arslan'])
    await control('POST', `/faults/${id}/release`)
    await ayse.getByRole('alert').or(ayse.getByRole('status')).filter({ hasText: /Injected fault/ }).first().waitFor()
    assert.equal(await dialog.isVisible(), false)
  })

  test('Ayşe edits #random: topic shown, cleared, posting limited for Chloé, archived for everyone', async () => {
    const ayse = await signedIn('ayse')
    await openConversation(ayse, 'random', '?open=settings')
    // The one-time request leaves the address once honoured.
    await ayse.waitForURL(conversationUrl('random'))
    const topic = ayse.locator('[data-test="about-topic"]')
    await topic.fill('Launch week plans')
    await ayse.locator('[data-test="about-save"]').click()
    await ayse.getByText(en.workspace.channelSettings.saved).first().waitFor()
    assert.equal(await text(ayse, '[data-test="chat-header-topic"]'), 'Launch week plans')

    // Ben sees it after a reload (live delivery waits for the realtime connection in the page).
    const ben = await signedIn('ben')
    await openConversation(ben, 'random')
    assert.equal(await text(ben, '[data-test="chat-header-topic"]'), 'Launch week plans')

    await topic.fill('')
    await ayse.locator('[data-test="about-save"]').click()
    await ayse.locator('[data-test="chat-header-topic"]').waitFor({ state: 'detached' })
    await openConversation(ben, 'random')
    assert.equal(await ben.locator('[data-test="chat-header-topic"]').count(), 0, 'a cleared topic is cleared on the server')

    const name = ayse.locator('[data-test="about-name"]')
    await name.fill(' ')
    assert.equal(await ayse.locator('[data-test="about-save"]').isDisabled(), true, 'no save without a name')
    await name.fill('random')
    await ayse.locator('[data-test="about-posting"]').selectOption('admins_only')
    await ayse.locator('[data-test="about-save"]').click()
    await ayse.getByText(en.workspace.channelSettings.saved).first().waitFor()

    const chloe = await signedIn('chloe')
    await openConversation(chloe, 'random')
    assert.equal(await text(chloe, '[data-test="read-only-banner"]'), en.workspace.channelSettings.restrictedPosting)

    await openSettingsTab(ayse, 'actions')
    await ayse.locator('[data-test="action-archive"]').click()
    await ayse.getByRole('dialog', { name: en.workspace.channelSettings.actions.archive }).getByRole('button', { name: en.workspace.channelSettings.actions.archive }).click()
    await ayse.locator('[data-test="chat-header-archived"]').waitFor()
    await openConversation(chloe, 'random')
    assert.equal(await text(chloe, '[data-test="read-only-banner"]'), en.workspace.channelSettings.archivedBanner)
  })

  test('members of #general: no "Make admin" for the guest, adding everyone shown, removal asks first', async () => {
    const ben = await signedIn('ben')
    await openConversation(ben, 'general', '?open=members')
    const members = ben.locator('[data-test="channel-members"]')
    await members.locator('li').first().waitFor()
    const deniz = members.locator('li', { hasText: 'Deniz Arslan' })
    await deniz.waitFor()
    assert.equal(await deniz.getByRole('button', { name: en.workspace.channelSettings.members.makeAdmin }).count(), 0)
    assert.equal(await members.locator('li', { hasText: 'Chloé Martin' }).getByRole('button', { name: en.workspace.channelSettings.members.makeAdmin }).count(), 1)
    assert.deepEqual(await seriousViolations(ben), [])

    // Two people who are in the workspace but not in the channel.
    await control('POST', '/users', { email: 'eli@example.com', password: 'a-good-password', displayName: 'Eli Young', emailVerified: true })
    await control('POST', '/users', { email: 'fay@example.com', password: 'a-good-password', displayName: 'Fay Zhou', emailVerified: true })
    // They join Acme Studio through its standing invite, from the API.
    for (const email of ['eli@example.com', 'fay@example.com']) {
      const login = await (await fetch(`${devserver.url}/api/v1/auth/login`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, password: 'a-good-password' }) })).json()
      const accepted = await fetch(`${devserver.url}/api/v1/invites/accept`, { method: 'POST', headers: { 'content-type': 'application/json', 'authorization': `Bearer ${login.token}` }, body: JSON.stringify({ token: 'acme-studio-welcome' }) })
      assert.ok(accepted.ok, `${email} joined Acme Studio (${accepted.status} ${await accepted.text()})`)
    }
    // Joining the workspace puts them in #general; take them out again as Ben would.
    await openConversation(ben, 'general', '?open=members')
    // The member list arrives after the dialog opens.
    await ben.locator('[data-test="channel-members"] li', { hasText: 'Deniz Arslan' }).waitFor()
    for (const person of ['Eli Young', 'Fay Zhou']) {
      const row = ben.locator('[data-test="channel-members"] li', { hasText: person })
      await row.waitFor()
      await row.getByRole('button', { name: new RegExp(`^${en.workspace.channelSettings.members.remove}`) }).click()
      const confirm = ben.getByRole('dialog', { name: en.workspace.channelSettings.members.removeTitle })
      assert.match(await confirm.textContent() ?? '', new RegExp(person))
      await confirm.getByRole('button', { name: en.workspace.channelSettings.members.remove }).click()
      await row.waitFor({ state: 'detached' })
    }

    await ben.locator('[data-test="add-member-toggle"]').click()
    await ben.locator('[data-test="add-members-search"]').fill('')
    await ben.locator('[data-test="add-members-list"] li').first().waitFor()
    const shown = await ben.locator('[data-test="add-members-list"] li').allTextContents()
    assert.ok(shown.some(s => s.includes('Eli Young')) && shown.some(s => s.includes('Fay Zhou')), `the two are offered: ${shown.join(', ')}`)
    await ben.locator('[data-test="add-members-select-all"]').check()
    await ben.locator('[data-test="add-members-submit"]').click()
    await ben.locator('[data-test="add-members-result"]').waitFor()
    assert.equal(await text(ben, '[data-test="add-members-result"]'), fill(en.workspace.channelSettings.members.addedCount, { count: shown.length }))
    await ben.locator('[data-test="channel-members"] li', { hasText: 'Fay Zhou' }).first().waitFor()
  })

  test('mute reverts when the server refuses; "Nothing" dims the sidebar row', async () => {
    const ayse = await signedIn('ayse')
    await openConversation(ayse, 'random')
    const bell = ayse.locator('[data-test="chat-header-mute"]')
    assert.equal(await bell.getAttribute('aria-pressed'), 'false')
    const { id } = await control<{ id: string }>('POST', '/faults', { method: 'PUT', path: '/conversations/*/mute', status: 500, hold: true, times: 1 })
    await bell.click()
    await ayse.waitForFunction(() => document.querySelector('[data-test="chat-header-mute"]')?.getAttribute('aria-pressed') === 'true')
    await control('POST', `/faults/${id}/release`)
    await ayse.waitForFunction(() => document.querySelector('[data-test="chat-header-mute"]')?.getAttribute('aria-pressed') === 'false')

    const row = ayse.locator('[data-test="sidebar-row"]:has([data-test="conversation-row-design"])')
    assert.equal(await row.evaluate(el => el.classList.contains('m-conv-item--silenced')), false)
    await openConversation(ayse, 'design', '?open=settings')
    await openSettingsTab(ayse, 'notifications')
    await ayse.locator('[data-test="level-nothing"]').check()
    await ayse.keyboard.press('Escape')
    await openConversation(ayse, 'random')
    assert.equal(await row.evaluate(el => getComputedStyle(el).opacity), '0.55', 'the silenced row is dimmed after a reload')

    // On a narrow window the toggles sit behind "More actions".
    await ayse.setViewportSize({ width: 600, height: 800 })
    const more = ayse.getByRole('button', { name: en.workspace.chat.moreActions })
    await more.click()
    await ayse.getByRole('menuitem', { name: en.workspace.chat.mute }).click()
    await more.click()
    await ayse.getByRole('menuitem', { name: en.workspace.chat.unmute }).waitFor()
    await ayse.keyboard.press('Escape')
  })

  test('welcome: over 4000 characters is not saved; a saved one shows Chloé the modal once; "Got it" survives a reload', async () => {
    const ayse = await signedIn('ayse')
    await openConversation(ayse, 'handbook')
    // Ayşe's own pending welcome comes first.
    await ayse.locator('[data-test="welcome-got-it"]').click()
    await openConversation(ayse, 'handbook', '?open=settings')
    await openSettingsTab(ayse, 'welcome')
    const textArea = ayse.locator('[data-test="welcome-text"]')
    await textArea.fill('x'.repeat(4001))
    assert.equal(await text(ayse, '[data-test="welcome-count"]'), '4001 / 4000')
    assert.equal(await ayse.locator('[data-test="welcome-save"]').isDisabled(), true)
    await textArea.fill('Read the **handbook** first. [Guide](https://example.com/guide)')
    await ayse.locator('[data-test="welcome-save"]').click()
    await ayse.getByText(en.welcome.saved).waitFor()

    const chloe = await signedIn('chloe')
    await openConversation(chloe, 'handbook')
    const body = chloe.locator('[data-test="welcome-modal-body"]')
    await body.waitFor()
    assert.equal(await body.locator('strong').textContent(), 'handbook')
    assert.deepEqual(await seriousViolations(chloe), [])
    await chloe.locator('[data-test="welcome-got-it"]').click()
    await body.waitFor({ state: 'hidden' })
    // Once per page life: back to the channel without a reload, then after one.
    await chloe.locator('[data-test="conversation-row-general"]').click()
    await chloe.locator('[data-test="conversation-row-handbook"]').click()
    await header(chloe).filter({ hasText: 'handbook' }).waitFor()
    assert.equal(await body.isVisible(), false)
    await openConversation(chloe, 'handbook')
    assert.equal(await chloe.locator('[data-test="welcome-modal-body"]').isVisible(), false)
  })

  test('the channel sheet shows a "javascript:" address and a Markdown image with onerror inert; settings and info pass axe', async () => {
    const ayse = await signedIn('ayse')
    const fired: string[] = []
    await ayse.exposeFunction('reportScript', (what: string) => fired.push(what))
    // The server refuses such values; a hostile or older server might not, so the answer is bent here.
    await ayse.route('**/api/v1/conversations/*/plugin-type', async (route) => {
      if (route.request().method() !== 'GET') return route.continue()
      const response = await route.fetch()
      const sheet = await response.json()
      sheet.fields = [
        { key: 'website', label: 'Website', type: 'url', value: 'javascript:window.reportScript("url")', display: {} },
        { key: 'overview', label: 'Overview', type: 'markdown', value: '<img src=x onerror="window.reportScript(\'img\')"> ![a](x" onerror="window.reportScript(\'md\'))\n\n[link](javascript:window.reportScript("link"))', display: {} },
      ]
      await route.fulfill({ response, json: sheet })
    })
    await openConversation(ayse, 'korvaz-desktop', '?open=info')
    const panel = ayse.locator('[data-test="channel-sheet-panel"]')
    await panel.waitFor()
    const website = panel.locator('[data-test="sheet-value-website"]')
    assert.equal(await website.locator('a').count(), 0, 'a non-http address is not a link')
    assert.match(await website.textContent() ?? '', /javascript:/)
    const overview = panel.locator('[data-test="sheet-value-overview"]')
    assert.equal(await overview.locator('img, script, [onerror]').count(), 0)
    const links = await overview.locator('a').evaluateAll(as => as.map(a => a.getAttribute('href')))
    assert.ok(links.every(h => h === null), 'the javascript: link has no address')
    for (const a of await overview.locator('a').all()) await a.click()
    await website.click()
    assert.deepEqual(fired, [])
    assert.deepEqual(await seriousViolations(ayse), [])

    await ayse.locator('[data-test="info-open-settings"]').click()
    await ayse.locator('[data-test="channel-about"]').waitFor()
    assert.deepEqual(await seriousViolations(ayse), [])
  })
})
