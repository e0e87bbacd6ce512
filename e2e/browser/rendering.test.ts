import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import path from 'node:path'
import { arrivedAtServer, browserWorld, openApp, signInThroughAddServer } from './support.ts'

const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id
const RANDOM = seedId('conv:acme:random')
const GENERAL = seedId('conv:acme:general')
const UNKNOWN_CHANNEL = '99999999-1111-4222-8333-444455556666'

// Hostile bodies an integration might send: none may run, restyle the page or open a link in place.
const XSS = [
  '<p>img <img src=x onerror="window.__xss=(window.__xss||0)+1"></p>',
  '<p><a href="javascript:window.__xss=(window.__xss||0)+1">js link</a></p>',
  '<p><a href="  JaVaScRiPt:window.__xss=(window.__xss||0)+1">spaced</a></p>',
  '<p><a href="data:text/html,<script>parent.__xss=1</script>">data link</a></p>',
  '<p><svg><animate onbegin="window.__xss=(window.__xss||0)+1" attributeName="x" dur="1s"/></svg>svg</p>',
  '<p><style>body{display:none !important}</style>styled</p>',
  '<p style="position:fixed;inset:0;background:red">cover</p>',
  '<p><base href="https://evil.example/">base</p>',
  '<p><a href="https://example.com/ok" onclick="window.__xss=1" target="_self">fine link</a></p>',
  '<p><math><mtext><table><mglyph><style><img src=x onerror="window.__xss=(window.__xss||0)+1"></style></mglyph></table></mtext></math></p>',
]

/** Serious accessibility violations inside message bodies (the row frame around them is checked by its own tests). */
async function bodyViolations(page: Page): Promise<string[]> {
  await page.addScriptTag({ path: path.join(import.meta.dirname, '../node_modules/axe-core/axe.min.js') })
  const results = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: object, options: object) => Promise<{ violations: { id: string, impact: string | null, nodes: { target: unknown[] }[] }[] }> } }).axe
    return axe.run({ include: [['.m-message-body']] }, { rules: { 'color-contrast': { enabled: false } } })
  })
  return results.violations
    .filter(v => v.impact === 'serious' || v.impact === 'critical')
    .flatMap(v => v.nodes.map(n => `${v.id}: ${JSON.stringify(n.target)}`))
}

/** A row of the timeline by its message id. */
const row = (page: Page, id: string) => page.locator(`[data-message-id="${id}"]`)

describe('message rendering in the browser', () => {
  const world = browserWorld()
  const conversationUrl = (slug: string) => `${world.client.url}/s/${world.slug}/w/acme-studio/c/${slug}`

  async function post(body: Record<string, unknown>): Promise<string> {
    const { message } = await world.devserver.control<{ message: { id: string } }>('POST', '/messages', { conversationId: RANDOM, senderId: BEN, ...body })
    return message.id
  }

  async function tokenOf(email: string): Promise<string> {
    const response = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    return ((await response.json()) as { token: string }).token
  }

  async function rest(token: string, method: string, path: string, body?: unknown): Promise<Response> {
    return fetch(`${world.devserver.url}/api/v1${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
  }

  async function ayseOn(slug: string, prepare?: (page: Page) => Promise<void>, email = DEMO_USERS.ayse.email): Promise<Page> {
    const context = await world.browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] })
    world.contexts.push(context)
    const page = await context.newPage()
    // Nothing leaves for the outside world; a request there is recorded.
    const outside: string[] = []
    await page.route(url => !url.href.startsWith(world.client.url) && !url.href.startsWith(world.devserver.url), (route) => {
      outside.push(route.request().url())
      return route.abort()
    })
    ;(page as Page & { outside?: string[] }).outside = outside
    await prepare?.(page)
    await signInThroughAddServer(page, world, email, DEMO_PASSWORD)
    await arrivedAtServer(page, world.client.url, world.slug)
    await openApp(page, conversationUrl(slug))
    return page
  }

  test('text: code copy, bare domains, plain italics, mentions, emoji, and hostile integration HTML', async () => {
    const token = await tokenOf(DEMO_USERS.ayse.email)
    const code = await post({ content: 'Run ```npm test``` please' })
    const links = await post({ content: 'See example.org/path and notes.md' })
    const plainSent = await rest(token, 'POST', `/conversations/${RANDOM}/messages`, { content: 'a *word* here', format: 'plain' })
    const plain = ((await plainSent.json()) as { message: { id: string } }).message.id
    const literal = await post({ content: 'Markdown <b>bold</b> stays text' })
    const mentions = await post({ content: `Hi @[${AYSE}], @[abcdef0123456789] and #[${UNKNOWN_CHANNEL}] and #[${GENERAL}]` })
    const ten = await post({ content: '😀'.repeat(10) })
    const eleven = await post({ content: '😀'.repeat(11) })
    const wave = await post({ content: ':wave:' })
    const hostile = []
    for (const content of XSS) hostile.push(await post({ content, type: 'bot', metadata: { bot_username: 'Hooks' } }))

    const thumbs = await post({ content: '👍' })
    // Animation packs the server announces: one on an allowed host, one elsewhere.
    await world.devserver.control('PUT', '/emoji-packs', { packs: [
      { type: 'lottie', baseUrl: 'https://cdn.jsdelivr.net/packs/a/', emojis: { '👍': 'thumbs.json', '😀': 'grin.json' } },
      { type: 'lottie', baseUrl: 'https://packs.evil.example/', emojis: { '👋': 'wave.json' } },
    ] })
    const page = await ayseOn('random')
    const dialogs: string[] = []
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message())
      void dialog.dismiss()
    })
    const styleBefore = await page.evaluate(() => getComputedStyle(document.body).display)
    await row(page, hostile.at(-1)!).waitFor()

    // Code copy.
    const copy = row(page, code).locator('.m-message-text__copy')
    await copy.click()
    assert.equal(await copy.textContent(), 'Copied')
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'npm test\n')

    // Links and emphasis.
    assert.deepEqual(await row(page, links).locator('[data-test="message-text"] a').evaluateAll(as => as.map(a => a.getAttribute('href'))), ['https://example.org/path'])
    assert.equal(await row(page, plain).locator('[data-test="message-text"] em').textContent(), 'word')
    assert.match(await row(page, literal).locator('[data-test="message-text"]').innerText(), /<b>bold<\/b>/)

    // Mentions.
    const mention = row(page, mentions).locator('.mention-user')
    assert.deepEqual(await mention.allTextContents(), ['@Ayşe Kaya', '@abcdef01'])
    assert.equal(await mention.first().evaluate(e => e.classList.contains('mention-self')), true)
    assert.equal(await row(page, mentions).locator('.mention-channel-unknown').textContent(), '#private-channel')

    // Emoji.
    // Ten are large (drawn as a row of animated emoji, the pack has them); eleven are text.
    const jumbo = '.m-message-text--jumbo, [data-test="jumbo-row"]'
    assert.equal(await row(page, ten).locator(jumbo).count(), 1)
    assert.equal(await row(page, ten).locator('[data-test="animated-emoji"]').count(), 10)
    assert.equal(await row(page, eleven).locator(jumbo).count(), 0)
    assert.equal((await row(page, wave).locator('[data-test="message-text"]').innerText()).trim(), '👋')

    // Hostile HTML: nothing ran, nothing restyled, links open outside.
    for (const id of hostile) {
      for (const link of await row(page, id).locator('[data-test="message-text"] a').all()) await link.click({ modifiers: [] }).catch(() => {})
    }
    await page.waitForTimeout(200)
    assert.equal(await page.evaluate(() => (window as unknown as { __xss?: number }).__xss ?? 0), 0)
    assert.deepEqual(dialogs, [])
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).display), styleBefore)
    assert.equal(await page.locator('base').count(), 0)
    for (const link of await page.locator('[data-test="message-text"] a[href]').all()) {
      assert.equal(await link.getAttribute('target'), '_blank')
      assert.match((await link.getAttribute('rel')) ?? '', /noopener noreferrer/)
      assert.match((await link.getAttribute('href')) ?? '', /^https?:/)
    }

    // Animations: asked from the allowed host only, once per address, never from the other one.
    await row(page, thumbs).locator('[data-test="animated-emoji"]').waitFor()
    const outside = (page as Page & { outside: string[] }).outside
    await page.waitForFunction(() => true)
    assert.ok(!outside.some(url => url.includes('evil.example')), outside.join(' '))
    assert.ok(outside.filter(url => url.endsWith('/thumbs.json')).length <= 1, outside.join(' '))

    assert.deepEqual(await bodyViolations(page), [])

    // A known channel opens.
    await row(page, mentions).locator('.mention-channel:not(.mention-channel-unknown)').click()
    await page.waitForURL(url => url.pathname.endsWith('/c/general'))
  })

  test('layouts: joins, feed card, double forward, unknown action, folding', async () => {
    for (const name of ['Deniz', 'Emre', 'Chloé']) {
      await post({ type: 'system', content: `${name} joined`, metadata: { system_action: 'member_joined', system_params: { actorName: name } } })
    }
    const unknownAction = await post({ type: 'system', content: 'The topic changed', metadata: { system_action: 'topic_changed', system_params: {} } })
    const forwarded = await post({
      content: 'Look at this\n\n---\nBen said\n\n---\nThe original text',
      metadata: {
        has_comment: true,
        forwarded_from: {
          conversation_id: GENERAL, message_id: seedId('msg:1'), has_comment: true,
          forwarded_from: { conversation_name: 'somewhere', original_sender_id: AYSE },
        },
      },
    })
    const long = await post({ content: Array.from({ length: 30 }, (_, i) => `line ${i + 1}`).join('\n') })

    const page = await ayseOn('random')
    await row(page, long).waitFor()
    const pills = await page.locator('[data-test="system-pill"]').allTextContents()
    assert.ok(pills.some(p => /Deniz, Emre and 1 other joined|Deniz, Emre and Chloé/.test(p)), `one line for three joins: ${JSON.stringify(pills)}`)
    assert.equal(await row(page, unknownAction).locator('[data-test="system-pill"]').textContent(), 'The topic changed')

    assert.equal(await row(page, forwarded).locator('[data-test="forwarded-times"]').textContent(), 'Forwarded 2 times')
    assert.equal(await row(page, forwarded).locator('[data-test="forwarded-layer"]').count(), 2)

    // Folding.
    const body = row(page, long).locator('.m-message-text')
    const toggle = row(page, long).locator('[data-test="fold-toggle"]')
    assert.equal(await toggle.textContent().then(t => t?.trim()), 'Show more')
    assert.ok((await body.locator('.m-message-text__content').boundingBox())!.height <= 301)
    await toggle.click()
    assert.equal(await toggle.textContent().then(t => t?.trim()), 'Show less')
    assert.ok((await body.locator('.m-message-text__content').boundingBox())!.height > 400)
    await toggle.click()
    assert.ok(await row(page, long).isVisible())

    // The #alerts feed card.
    await page.goto(conversationUrl('alerts'))
    const card = page.locator('[data-test="feed-card"]').first()
    await card.waitFor()
    assert.equal(await card.locator('[data-test="feed-status"]').textContent(), 'Firing')
    assert.equal((await card.locator('[data-test="feed-title"]').innerText()).trim(), 'High error rate')
    assert.match(await card.locator('[data-test="feed-line"]').first().innerText(), /5xx responses above 2%/)
  })

  test('attachments and link previews: grid, viewer, PDF on demand, downloads, players after a click, removal', async () => {
    const svg = (w: number, h: number) => `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><rect width="${w}" height="${h}" fill="#88c"/></svg>`
    const base64 = (text: string) => Buffer.from(text).toString('base64')
    const images = ['a', 'b', 'c', 'd', 'e'].map(id => ({ filename: `${id}.svg`, mimeType: 'image/svg+xml', bytes: base64(svg(640, 480)) }))
    const pdf = { filename: 'plan.pdf', mimeType: 'application/pdf', bytes: base64('%PDF-1.4\n%%EOF\n') }
    const gallery = await post({ content: 'Shots', attachments: [...images, pdf] })
    const video = await post({
      content: 'Watch https://youtu.be/dQw4w9WgXcQ',
      metadata: { link_previews: [{ id: 'p-yt', url: 'https://youtu.be/dQw4w9WgXcQ', title: 'A video', siteName: 'YouTube' }] },
    })
    const card = await post({
      content: 'Read https://news.example/story',
      metadata: { link_previews: [{ id: 'p-card', url: 'https://news.example/story', title: 'Story', description: 'Text', imageUrl: 'https://img.example/299.svg' }] },
    })

    const page = await ayseOn('random')
    await page.route('https://img.example/**', route => route.fulfill({ contentType: 'image/svg+xml', body: svg(299, 100) }))
    await row(page, card).waitFor()

    // Grid and viewer.
    const grid = row(page, gallery)
    assert.equal(await grid.locator('[data-test="image-tile"]').count(), 4)
    assert.equal(await grid.locator('[data-test="more-images"]').textContent(), '+1')
    await grid.locator('[data-test="image-tile"]').nth(1).click()
    const viewer = page.locator('[data-test="lightbox"]')
    assert.equal(await viewer.locator('[data-test="lightbox-position"]').textContent(), '2 / 5')
    await viewer.locator('[aria-label="Zoom in"]').click()
    assert.equal((await viewer.locator('[data-test="lightbox-zoom"]').textContent())?.trim(), '125%')
    await page.keyboard.press('ArrowRight')
    assert.equal(await viewer.locator('[data-test="lightbox-position"]').textContent(), '3 / 5')
    await viewer.locator('[data-test="lightbox-close"]').click()
    assert.equal(await viewer.count(), 0)

    // PDF frame only on demand; downloads marked.
    assert.equal(await grid.locator('[data-test="pdf"] iframe').count(), 0)
    await grid.locator('[data-test="pdf-preview"]').click()
    assert.equal(await grid.locator('[data-test="pdf"] iframe').count(), 1)
    const downloads = await grid.locator('a[aria-label^="Download: "]').evaluateAll(as => as.map(a => a.getAttribute('href')))
    assert.ok(downloads.length > 0, 'the grid offers downloads')
    for (const href of downloads) assert.match(href ?? '', /[?&]download=1$/)

    // A video preview: poster first, the privacy-enhanced player after a click.
    const preview = row(page, video).locator('[data-test="link-preview"]')
    assert.equal(await preview.locator('iframe').count(), 0)
    await preview.locator('[data-test="link-preview-play"]').click()
    assert.equal(await preview.locator('iframe').getAttribute('src'), 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1')

    // A 299 px image sits beside the text.
    const cardPreview = row(page, card).locator('[data-test="link-preview"]')
    await cardPreview.locator('[data-test="link-preview-image"]').waitFor()
    await page.waitForFunction(id => (document.querySelector(`[data-message-id="${id}"] [data-test="link-preview-image"]`) as HTMLImageElement | null)?.complete, card)
    assert.equal(await cardPreview.evaluate(e => e.classList.contains('m-link-preview--below')), false)
  })

  test('the sender removes a link preview after confirming; Chloé gets no button and the server refuses her', async () => {
    const own = await post({ senderId: AYSE, content: 'Mine https://news.example/b', metadata: { link_previews: [{ id: 'p-own', url: 'https://news.example/b', title: 'B' }] } })

    const chloePage = await ayseOn('random', undefined, DEMO_USERS.chloe.email)
    await row(chloePage, own).locator('[data-test="link-preview"]').waitFor()
    assert.equal(await row(chloePage, own).locator('[data-test="link-preview-remove"]').count(), 0)
    const refused = await rest(await tokenOf(DEMO_USERS.chloe.email), 'DELETE', `/messages/${own}/link-previews/p-own`)
    assert.equal(refused.status, 403)

    const page = await ayseOn('random')
    const preview = row(page, own).locator('[data-test="link-preview"]')
    await preview.locator('[data-test="link-preview-remove"]').click()
    await page.locator('.m-confirm-dialog__confirm').click()
    await preview.waitFor({ state: 'detached' })
    // Everyone else sees it go too.
    await row(chloePage, own).locator('[data-test="link-preview"]').waitFor({ state: 'detached' })
  })
})
