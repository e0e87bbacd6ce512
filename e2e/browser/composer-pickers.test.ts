import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { browserWorld, openApp, signInThroughAddServer } from './support.ts'

const RANDOM = seedId('conv:acme:random')

/** Serious or critical accessibility violations inside the composer and its open picker. */
async function pickerViolations(page: Page): Promise<string[]> {
  await page.addScriptTag({ path: path.join(import.meta.dirname, '../node_modules/axe-core/axe.min.js') })
  const results = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: object, options: object) => Promise<{ violations: { id: string, impact: string | null, nodes: { target: unknown[] }[] }[] }> } }).axe
    const parts = ['[data-test="composer-toolbar"]', '[data-test="gif-picker"]', '[data-test="schedule-picker"]']
    return axe.run({ include: parts.filter(s => document.querySelector(s)).map(s => [s]) }, { rules: { 'color-contrast': { enabled: false } } })
  })
  return results.violations
    .filter(v => v.impact === 'serious' || v.impact === 'critical')
    .flatMap(v => v.nodes.map(n => `${v.id}: ${JSON.stringify(n.target)}`))
}

describe('the composer pickers in the browser', () => {
  const world = browserWorld()

  async function ayseOnRandom(): Promise<Page> {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/random`)
    await page.locator('[data-test="composer-toolbar"]').waitFor({ timeout: 15_000 })
    return page
  }

  const editor = (page: Page) => page.locator('[data-test="composer"]')

  test('a GIF is searched, chosen with the keyboard, previewed and sent with the message', async () => {
    const page = await ayseOnRandom()
    await page.locator('[data-test="composer-gif"]').click()
    const picker = page.locator('[data-test="gif-picker"]')
    await picker.locator('[data-test="gif-list"] [data-gif]').first().waitFor()
    assert.equal(await picker.getByRole('heading').last().textContent(), 'Trending')
    assert.deepEqual(await pickerViolations(page), [])

    // The search field has the focus; typing searches once it pauses.
    const searched = page.waitForRequest(r => r.url().includes('/api/v1/gifs/search?') && new URL(r.url()).searchParams.get('q') === 'cat')
    await page.keyboard.type('cat')
    await searched
    await picker.getByRole('heading', { name: 'Results' }).waitFor()
    const first = picker.locator('[data-test="gif-list"] [data-gif]').first()
    const url = await first.getAttribute('data-url')
    assert.ok(url?.startsWith('http'), `a GIF address: ${url}`)

    // Keyboard choice: down from the field to the first GIF, Enter.
    await page.locator('[data-test="gif-search"]').press('ArrowDown')
    await page.keyboard.press('Enter')
    await picker.waitFor({ state: 'detached' })
    const preview = page.locator('[data-test="composer-gif-preview"]')
    await preview.getByText('This GIF will be sent with your next message.').waitFor()

    const posted = page.waitForRequest(r => r.method() === 'POST' && r.url().endsWith(`/api/v1/conversations/${RANDOM}/messages`))
    await editor(page).click()
    await page.keyboard.type('Look')
    await page.keyboard.press('Enter')
    const body = (await posted).postDataJSON() as { content: string }
    assert.ok(body.content.includes(`![GIF](${url})`), body.content)
    await preview.waitFor({ state: 'detached' })
    // The timeline shows the picture the server's GIF service serves.
    const shown = page.locator('[data-test="timeline"] [data-message-id]').filter({ hasText: 'Look' }).last().locator('img.message-gif')
    await shown.waitFor()
    assert.equal(await shown.getAttribute('src'), url)
    await page.waitForFunction(img => img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0, await shown.elementHandle())

    // The choice is remembered first among the recents next time.
    await page.locator('[data-test="composer-gif"]').click()
    await picker.locator('[data-test="gif-recents"] [data-gif]').first().waitFor()
    assert.equal(await picker.locator('[data-test="gif-recents"] [data-gif]').first().getAttribute('data-url'), url)
    await page.keyboard.press('Escape')
    await picker.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.test), 'composer-gif')
  })

  test('"Send later": a preset schedules the message, a past custom time is refused', async () => {
    const page = await ayseOnRandom()
    await editor(page).click()
    await page.keyboard.type('See you later')
    await page.locator('[data-test="composer-schedule"]').click()
    const picker = page.locator('[data-test="schedule-picker"]')
    await picker.waitFor()
    assert.deepEqual(await pickerViolations(page), [])

    // A time already past is refused with a clear text, and nothing is sent.
    const field = picker.locator('[data-test="schedule-custom"]')
    await field.fill('2020-01-01T09:00')
    await picker.locator('[data-test="schedule-confirm"]').click()
    await picker.getByText('Pick a time in the future').waitFor()

    const scheduled = page.waitForRequest(r => r.method() === 'POST' && r.url().endsWith(`/api/v1/conversations/${RANDOM}/scheduled-messages`))
    const before = Date.now()
    await picker.locator('[data-preset="inOneHour"]').click()
    const request = await scheduled
    const body = request.postDataJSON() as { content: string, format: string, scheduledAt: string }
    assert.equal(body.content, 'See you later')
    const at = Date.parse(body.scheduledAt)
    assert.ok(at >= before + 3_600_000 - 60_000 && at <= Date.now() + 3_600_000, body.scheduledAt)
    const response = await request.response()
    assert.ok(response && response.status() < 300, `scheduled: ${response?.status()}`)
    await picker.waitFor({ state: 'detached' })
    // The editor is cleared once the message is scheduled.
    await page.waitForFunction(() => !document.querySelector('[data-test="composer"]')?.textContent?.trim())

    // A message with files cannot be scheduled: the button says why.
    await editor(page).click()
    await page.keyboard.type('With a file')
    await page.locator('[data-test="composer-file-input"]').setInputFiles({ name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') })
    await page.waitForFunction(() => (document.querySelector('[data-test="composer-schedule"]') as HTMLButtonElement | null)?.disabled === true)
    assert.equal(await page.locator('[data-test="composer-schedule"]').getAttribute('title'), 'Messages with attachments cannot be scheduled')
  })
})
