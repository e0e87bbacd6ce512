import { describe, test } from 'node:test'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { installFakeHost } from './fake-host.ts'
import { browserWorld, openApp, signInThroughAddServer } from './support.ts'
const RANDOM = seedId('conv:acme:random')
describe('dbg', () => {
  const world = browserWorld()
  test('dbg', async () => {
    await world.devserver.control('POST', `/conversations/${RANDOM}/seed`, { count: 400, senderIds: [DEMO_USERS.ben.id], markRead: true })
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    await installFakeHost(context)
    const page = await context.newPage()
    page.on('console', m => console.log('CONSOLE', m.text()))
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await page.locator('[data-test="sidebar-conversations"]').waitFor()
    await openApp(page, `${world.client.url}/s/${world.slug}/w/acme-studio/c/random`)
    await page.locator('[data-test="timeline"] [data-message-id]').first().waitFor()
    await new Promise(r => setTimeout(r, 1500))
    const info = () => page.evaluate(() => { const el = document.querySelector('[data-test="timeline"]')!; return { st: el.scrollTop, sh: el.scrollHeight, ch: el.clientHeight, rows: el.querySelectorAll('[data-message-id]').length, more: !!document.querySelector('[data-test="load-more"]'), moreText: document.querySelector('[data-test="load-more"]')?.textContent, cls: el.firstElementChild?.className } })
    console.log(await info())
    await page.screenshot({ path: '/tmp/tldbg/a.png' })
    for (let i = 0; i < 8; i++) {
      await page.locator('[data-test="timeline"]').evaluate(el => { el.scrollTop = 0 })
      await new Promise(r => setTimeout(r, 1000))
      console.log(i, await info(), await page.locator('[data-test="timeline"] [data-message-id]').first().getAttribute('data-message-id'), await page.locator('[data-test="jump-to-latest"]').count())
    }
    await page.screenshot({ path: '/tmp/tldbg/b.png' })
  })
})
