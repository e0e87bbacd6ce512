import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page, Request } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { dropFromHost, installFakeHost } from './fake-host.ts'
import { browserWorld, openApp, seriousViolations, signInThroughAddServer } from './support.ts'

const GENERAL = seedId('conv:acme:general')
const CHLOE = DEMO_USERS.chloe.id
const MIB = 1024 * 1024

interface ApiMessage {
  id: string
  content: string
  format: string
  quotedMessageId?: string | null
  attachments: { id: string, filename: string, mimeType: string }[]
}

describe('the composer', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)
  const conversationUrl = (slug: string) => `${world.client.url}/s/${world.slug}/w/acme-studio/c/${slug}`
  const draftsKey = () => `korvaz-drafts-${world.devserver.url.replace(/[^A-Za-z0-9]/g, '-')}`

  async function tokenOf(email: string): Promise<string> {
    const response = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    return ((await response.json()) as { token: string }).token
  }

  /** The conversation's newest messages as the server keeps them, newest first. */
  async function latest(conversation = GENERAL): Promise<ApiMessage[]> {
    const token = await tokenOf(DEMO_USERS.ayse.email)
    const response = await fetch(`${world.devserver.url}/api/v1/conversations/${conversation}/messages?limit=20`, {
      headers: { authorization: `Bearer ${token}` },
    })
    return ((await response.json()) as { messages: ApiMessage[] }).messages
  }

  async function signedIn(who: keyof typeof DEMO_USERS, options: { clock?: boolean } = {}) {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    await installFakeHost(context)
    const page = await context.newPage()
    if (options.clock) await page.clock.install()
    await signInThroughAddServer(page, world, DEMO_USERS[who].email, DEMO_PASSWORD)
    await page.locator('[data-test="sidebar-conversations"]').waitFor()
    return page
  }

  async function openConversation(page: Page, slug: string) {
    await openApp(page, conversationUrl(slug))
    await page.locator('[data-test="timeline"] [data-message-id]').first().waitFor({ timeout: 15_000 })
    await editor(page).waitFor()
  }

  const editor = (page: Page) => page.locator('[data-test="composer"]')
  const sendButton = (page: Page) => page.locator('[data-test="composer-send"]')
  const rows = (page: Page) => page.locator('[data-test="timeline"] [data-message-id]')
  const rowWith = (page: Page, text: string) => rows(page).filter({ hasText: text })
  const pendingFiles = (page: Page) => page.locator('[data-test="pending-file"]')

  /** Types into the editor as a user would, key by key. */
  async function type(page: Page, text: string) {
    await editor(page).click()
    await page.keyboard.type(text)
  }

  /** Waits until the server holds a new newest message, and answers it. */
  async function newMessage(before: string | undefined): Promise<ApiMessage> {
    for (let i = 0; i < 200; i++) {
      const [newest] = await latest()
      if (newest && newest.id !== before) return newest
      await new Promise(resolve => setTimeout(resolve, 50))
    }
    throw new Error('no new message arrived')
  }
  const newestId = async () => (await latest())[0]?.id

  test('plain text goes verbatim, formatting and mentions as Markdown; list, code and edit keys; axe passes', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')

    let before = await newestId()
    await type(page, 'Trailing spaces stay   ')
    await page.keyboard.press('Enter')
    assert.deepEqual(await newMessage(before).then(m => [m.content, m.format]), ['Trailing spaces stay   ', 'plain'])
    assert.equal(await editor(page).innerText().then(t => t.trim()), '', 'the editor empties on send')

    before = await newestId()
    await type(page, 'One ')
    await page.keyboard.press('Control+b')
    await page.keyboard.type('bold')
    await page.keyboard.press('Control+b')
    await page.keyboard.type(' word')
    await page.keyboard.press('Enter')
    assert.deepEqual(await newMessage(before).then(m => [m.content, m.format]), ['One **bold** word', 'markdown'])

    before = await newestId()
    await type(page, 'Ask @ch')
    await page.locator('[data-test="composer-suggestion"]').filter({ hasText: 'Chloé Martin' }).first().waitFor()
    await page.keyboard.press('Enter')
    await page.keyboard.type('please')
    await page.keyboard.press('Enter')
    const mention = await newMessage(before)
    assert.equal(mention.format, 'markdown')
    assert.equal(mention.content, `Ask @[${CHLOE}] please`)

    // Enter in a list adds an item; Ctrl+Enter sends from there.
    before = await newestId()
    await type(page, '- first')
    await page.keyboard.press('Enter')
    await page.keyboard.type('second')
    assert.equal(await editor(page).locator('li').count(), 2)
    await page.keyboard.press('Control+Enter')
    assert.equal((await newMessage(before)).content, '- first\n- second')

    // "```js" + Enter opens a code block; Enter inside is a new line, Ctrl+Enter sends.
    before = await newestId()
    await type(page, '```js')
    await page.keyboard.press('Enter')
    await page.keyboard.type('const a = 1')
    await page.keyboard.press('Enter')
    await page.keyboard.type('a++')
    assert.equal(await editor(page).locator('pre').count(), 1)
    await page.keyboard.press('Control+Enter')
    const code = await newMessage(before)
    assert.equal(code.content, '```js\nconst a = 1\na++\n```')

    // ArrowUp in the empty editor edits the newest own message; Escape leaves the edit.
    await rowWith(page, 'a++').first().waitFor()
    await editor(page).click()
    await page.keyboard.press('ArrowUp')
    await page.locator('[data-test="composer-edit-bar"]').waitFor()
    assert.match(await editor(page).innerText(), /const a = 1/)
    await page.keyboard.press('Escape')
    await page.locator('[data-test="composer-edit-bar"]').waitFor({ state: 'detached' })
    assert.equal((await editor(page).innerText()).trim(), '')

    assert.deepEqual(await seriousViolations(page), [])
  })

  test('a draft with its file survives a switch and a reload, also one typed just before leaving; sending removes it', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    const drafts = () => page.evaluate(key => JSON.parse(localStorage.getItem(key) ?? '{}') as Record<string, { plainText: string }>, draftsKey())

    await type(page, 'Half a thought')
    await page.locator('[data-test="composer-file-input"]').setInputFiles({ name: 'plan.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan') })
    await pendingFiles(page).and(page.locator('[data-status="completed"]')).waitFor()
    // Switched within the second: the draft is saved on the way out, under #general.
    await page.locator('[data-test="conversation-row-random"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    await editor(page).waitFor()
    assert.equal((await drafts())[GENERAL]?.plainText, 'Half a thought')
    assert.equal((await editor(page).innerText()).trim(), '')

    // Typed and the app closed at once: the unload saves it.
    await type(page, 'Typed in random')
    await page.reload()
    await editor(page).waitFor()
    assert.equal((await editor(page).innerText()).trim(), 'Typed in random')

    await page.locator('[data-test="conversation-row-general"]').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/general'))
    await editor(page).filter({ hasText: 'Half a thought' }).waitFor()
    assert.equal(await pendingFiles(page).filter({ hasText: 'plan.txt' }).count(), 1)
    await page.reload()
    await editor(page).filter({ hasText: 'Half a thought' }).waitFor()
    await pendingFiles(page).filter({ hasText: 'plan.txt' }).and(page.locator('[data-status="completed"]')).waitFor()

    const before = await newestId()
    await editor(page).click()
    await page.keyboard.press('End')
    await page.keyboard.type(', finished')
    await page.keyboard.press('Enter')
    const sent = await newMessage(before)
    assert.deepEqual([sent.content, sent.attachments.map(a => a.filename)], ['Half a thought, finished', ['plan.txt']])
    await page.waitForFunction(([key, id]) => !(id! in JSON.parse(localStorage.getItem(key!) ?? '{}')), [draftsKey(), GENERAL])
    assert.deepEqual(Object.keys(await drafts()), [seedId('conv:acme:random')])
  })

  test('uploads: a small image in one request, 5 MiB in ordered chunks while sending waits; a refused type; drops', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    // Upload requests as they start and end ("+path", "-path"): chunks must not overlap. The
    // devserver refuses a chunk whose index is not the next one, so success also shows the order.
    const uploads: string[] = []
    const log = (sign: string) => (request: Request) => {
      const path = new URL(request.url()).pathname
      if (request.method() === 'POST' && /\/uploads/.test(path)) uploads.push(sign + path.replace(/[0-9a-f-]{36}/g, ':id'))
    }
    page.on('request', log('+'))
    page.on('requestfinished', log('-'))

    // The first chunk is held: the upload is incomplete and nothing can be sent.
    const before = await newestId()
    const held = await control<{ id: string }>('POST', '/faults', { method: 'POST', path: '/uploads/:id/chunks', hold: true, times: 1 })
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(100 * 1024 - 8, 7)])
    await page.locator('[data-test="composer-file-input"]').setInputFiles([
      { name: 'small.png', mimeType: 'image/png', buffer: png },
      { name: 'big.zip', mimeType: 'application/zip', buffer: Buffer.alloc(5 * MIB, 1) },
    ])
    await pendingFiles(page).filter({ hasText: 'small.png' }).and(page.locator('[data-status="completed"]')).waitFor()
    await page.locator('[data-test="pending-uploads"]').waitFor()
    assert.equal(await sendButton(page).isDisabled(), true)
    await editor(page).click()
    await page.keyboard.press('Enter')
    await control('POST', `/faults/${held.id}/release`)
    await page.locator('[data-test="pending-uploads"]').waitFor({ state: 'detached' })
    assert.deepEqual(uploads.filter(u => u.startsWith('+')).sort(), [
      '+/api/v1/conversations/:id/uploads', '+/api/v1/conversations/:id/uploads/simple',
      '+/api/v1/uploads/:id/chunks', '+/api/v1/uploads/:id/chunks', '+/api/v1/uploads/:id/chunks',
    ])
    const chunks = () => uploads.filter(u => u.endsWith('/chunks'))
    for (let i = 0; i < 100 && chunks().length < 6; i++) await new Promise(resolve => setTimeout(resolve, 20))
    assert.deepEqual(chunks().map(u => u[0]).join(''), '+-+-+-', 'one chunk at a time')
    assert.equal(await newestId(), before, 'nothing was sent while waiting')

    // Files alone: an empty plain body with the two attachments.
    await sendButton(page).click()
    const sent = await newMessage(before)
    assert.deepEqual([sent.content, sent.format], ['', 'plain'])
    assert.deepEqual(sent.attachments.map(a => a.filename).sort(), ['big.zip', 'small.png'])
    await pendingFiles(page).first().waitFor({ state: 'detached' })

    // A refused type says so, with Retry and Remove.
    await page.locator('[data-test="composer-file-input"]').setInputFiles({ name: 'setup.exe', mimeType: 'application/x-msdownload', buffer: Buffer.from('MZ') })
    const refused = pendingFiles(page).filter({ hasText: 'setup.exe' })
    await refused.getByText('This file type is not allowed.').waitFor()
    await refused.getByRole('button', { name: 'Retry setup.exe' }).waitFor()
    assert.deepEqual(await seriousViolations(page), [], 'with a failed file listed')
    await refused.getByRole('button', { name: 'Remove setup.exe' }).click()
    await refused.waitFor({ state: 'detached' })

    // A browser drag over the card shows the overlay; the drop attaches the file.
    const card = page.locator('[data-file-drop-target]')
    const transfer = await page.evaluateHandle(() => {
      const dt = new DataTransfer()
      dt.items.add(new File(['dragged'], 'dragged.txt', { type: 'text/plain' }))
      return dt
    })
    await card.dispatchEvent('dragenter', { dataTransfer: transfer })
    await page.locator('[data-test="drop-overlay"]').getByText('Drop the files here to attach them').waitFor()
    await card.dispatchEvent('drop', { dataTransfer: transfer })
    await page.locator('[data-test="drop-overlay"]').waitFor({ state: 'detached' })
    await pendingFiles(page).filter({ hasText: 'dragged.txt' }).waitFor()

    // The desktop host: the element under the pointer is marked, then the drop names it.
    const target = (await card.getAttribute('data-file-drop-target'))!
    assert.match(target, /^drop-\d+$/)
    await card.evaluate(el => el.classList.add('file-drop-target-active'))
    await page.locator('[data-test="drop-overlay"]').waitFor()
    await card.evaluate(el => el.classList.remove('file-drop-target-active'))
    await dropFromHost(page, 'drop-elsewhere', [{ name: 'not-here.txt', mimeType: 'text/plain', text: 'x' }])
    await dropFromHost(page, target, [{ name: 'from-desktop.txt', mimeType: 'text/plain', text: 'dropped on the window' }])
    await pendingFiles(page).filter({ hasText: 'from-desktop.txt' }).and(page.locator('[data-status="completed"]')).waitFor()
    assert.equal(await pendingFiles(page).filter({ hasText: 'not-here.txt' }).count(), 0)
  })

  test('16001 characters go as a text file with a short preview; removing the file first sends nothing; a long edit cannot be saved', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    const long = `${'lorem ipsum '.repeat(1333)}dolor sit amet`.slice(0, 16001)
    assert.equal(long.length, 16001)
    const counter = page.locator('[data-test="composer-counter"]')

    // First attempt: the file's upload is held, and the file removed before it finished.
    const held = await control<{ id: string }>('POST', '/faults', { method: 'POST', path: '/conversations/:id/uploads/simple', hold: true, times: 1 })
    await editor(page).click()
    await page.keyboard.insertText(long)
    await counter.getByText('Message will be sent as a file').waitFor()
    const before = await newestId()
    await page.keyboard.press('Enter')
    const file = pendingFiles(page).filter({ hasText: /^mesaj-\d{8}-\d{4}\.txt/ })
    await file.waitFor()
    // Removing it cancels its request on the way.
    const cancelled = page.waitForEvent('requestfailed', r => r.url().endsWith('/uploads/simple'))
    await file.getByRole('button', { name: /^Remove mesaj-/ }).click()
    await file.waitFor({ state: 'detached' })
    await cancelled
    await control('POST', `/faults/${held.id}/release`)
    // The text came back; nothing was posted.
    await page.waitForFunction(() => (document.querySelector('[data-test="composer"]')?.textContent ?? '').length > 16000)
    assert.equal(await newestId(), before)

    // Sent for real: the file, then a plain preview of at most 200 characters and "…".
    await editor(page).click()
    await page.keyboard.press('Enter')
    const sent = await newMessage(before)
    assert.equal(sent.format, 'plain')
    assert.ok(sent.content.endsWith('…') && Array.from(sent.content).length <= 201, sent.content)
    assert.ok(long.replace(/\s+/g, ' ').startsWith(sent.content.slice(0, -1)))
    assert.equal(sent.attachments.length, 1)
    assert.match(sent.attachments[0]!.filename, /^mesaj-\d{8}-\d{4}\.txt$/)
    await pendingFiles(page).first().waitFor({ state: 'detached' })

    // Editing: the same length cannot be saved.
    await type(page, 'Short one')
    await page.keyboard.press('Enter')
    await rowWith(page, 'Short one').first().waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-message-id^="local-"]'))
    await editor(page).click()
    await page.keyboard.press('ArrowUp')
    await page.locator('[data-test="composer-edit-bar"]').waitFor()
    await page.keyboard.press('End')
    await page.keyboard.insertText(long)
    await counter.getByText('An edit can be at most 16000 characters').waitFor()
    assert.equal(await sendButton(page).isDisabled(), true)
  })

  test('an unknown slash command warns; "//" posts as text; a known one runs', async () => {
    const page = await signedIn('ayse')
    await openConversation(page, 'general')
    const before = await newestId()
    await type(page, '/nosuch x')
    await page.keyboard.press('Enter')
    const warning = page.locator('[data-test="composer-slash-warning"]')
    await warning.getByText('There is no /nosuch command. Type / to see the list.').waitFor()
    await page.locator('[data-test="composer-keep-editing"]').click()
    await warning.waitFor({ state: 'detached' })
    assert.equal((await editor(page).innerText()).trim(), '/nosuch x')
    assert.equal(await newestId(), before)

    await page.keyboard.press('Control+a')
    await page.keyboard.type('//x')
    await page.keyboard.press('Enter')
    assert.deepEqual(await newMessage(before).then(m => [m.content, m.format]), ['//x', 'plain'])

    // A known command runs on the server (this one posts for the user).
    const ran = page.waitForRequest(r => r.method() === 'POST' && r.url().endsWith(`/conversations/${GENERAL}/commands`))
    const beforeCommand = await newestId()
    await type(page, '/shrug fine')
    await page.keyboard.press('Enter')
    assert.deepEqual((await ran).postDataJSON(), { command: '/shrug fine' })
    assert.match((await newMessage(beforeCommand)).content, /^fine ¯.*\(ツ\).*¯$/)
    assert.equal((await editor(page).innerText()).trim(), '')
  })

  test('a quoted send refused with 500 shows the error for 3 s and keeps text and quote; Ben sees Ayşe typing until 3 s after her last key', async () => {
    const page = await signedIn('ayse', { clock: true })
    await openConversation(page, 'general')
    const ben = await signedIn('ben', { clock: true })
    await openConversation(ben, 'general')

    // Ben watches Ayşe type.
    await type(page, 'Quoted')
    const typing = ben.locator('[data-test="typing-line"]')
    await typing.getByText('Ayşe Kaya is typing...').waitFor()
    await ben.clock.pauseAt(await ben.evaluate(() => Date.now() + 100))
    await ben.clock.runFor(2_000)
    assert.equal(await typing.innerText(), 'Ayşe Kaya is typing...')
    await ben.clock.runFor(1_100)
    await ben.waitForFunction(() => document.querySelector('[data-test="typing-line"]')?.textContent?.trim() === '')
    await ben.clock.resume()

    // Quote a message and send it into a refusal.
    const target = rows(page).last()
    await target.hover()
    await target.locator('[data-action="quote"]').click()
    await page.locator('[data-test="composer-quote-bar"]').waitFor()
    await editor(page).click()
    await page.keyboard.press('End')
    await page.keyboard.type(' reply')
    const before = await newestId()
    await control('POST', '/faults', { method: 'POST', path: '/conversations/:id/messages', status: 500, times: 1 })
    await page.keyboard.press('Enter')
    const error = page.locator('[data-test="composer-error"]')
    await error.getByText('Failed to send message. Please try again.').waitFor()
    await editor(page).filter({ hasText: 'Quoted reply' }).waitFor()
    assert.equal(await page.locator('[data-test="composer-quote-bar"]').count(), 1)
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100))
    await page.clock.runFor(2_800)
    assert.equal(await error.count(), 1)
    await page.clock.runFor(300)
    await error.waitFor({ state: 'detached' })
    await page.clock.resume()

    // Sent again: quoted, and the quote bar goes.
    await editor(page).click()
    await page.keyboard.press('Enter')
    const sent = await newMessage(before)
    assert.equal(sent.content, 'Quoted reply')
    assert.ok(sent.quotedMessageId)
    await page.locator('[data-test="composer-quote-bar"]').waitFor({ state: 'detached' })
    assert.equal(await newestId(), sent.id)
  })
})
