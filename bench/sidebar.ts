// The sidebar in the app, in Chromium against the devserver: how its render time grows from 200 to
// 2,000 conversations, how many Direct Messages rows a long list shows, what one incoming message
// changes in the sidebar, and how many layout saves a drag sends.
//
//   node bench/sidebar.ts
import type { Page, Route } from 'playwright-core'
import { seedId } from '../devserver/src/store/ids.ts'
import { DEMO_PASSWORD, DEMO_USERS, DEMO_WORKSPACES } from '../devserver/src/store/seed.ts'
import { launchBrowser, serveClient, signInThroughAddServer, startDevServer, type BrowserWorld } from '../e2e/browser/support.ts'
import { fmt, fmtValue, spread } from './lib/stats.ts'

const RUNS = Number(process.env.BENCH_SIDEBAR_RUNS ?? 5)
const RANDOM = seedId('conv:acme:random')
const ACME = DEMO_WORKSPACES.acme

interface Made { body: string, rows: number }

// n made-up conversations: half channels, 40 % direct, 10 % groups; `unread` names the direct ones
// (by index) that have unread messages.
function madeUp(n: number, unread: number[] = []): Made & { unreadBody: string } {
  const conversations = Array.from({ length: n }, (_, i) => {
    const kind = i % 10 < 5 ? 'channel' : i % 10 < 9 ? 'direct' : 'group'
    const at = new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString()
    if (kind === 'channel') return { id: `c${i}`, type: 'channel', name: `channel-${i}`, slug: `channel-${i}`, memberCount: 3, createdAt: at }
    if (kind === 'group') return { id: `g${i}`, type: 'group', name: `group ${i}`, memberCount: 3, createdAt: at, lastMessage: { id: `m${i}`, content: 'hi', createdAt: at } }
    return { id: `d${i}`, type: 'direct', memberCount: 2, dmPartner: { id: `u${i}`, displayName: `Person ${i}` }, createdAt: at, lastMessage: { id: `m${i}`, content: 'hi', createdAt: at } }
  })
  const count = (t: string) => conversations.filter(c => c.type === t).length
  return {
    body: JSON.stringify({ conversations }),
    rows: count('channel') + Math.min(20, count('direct')) + Math.min(20, count('group')),
    unreadBody: JSON.stringify({ unreadCounts: Object.fromEntries(unread.map(i => [`d${i}`, 1])), mentionCounts: {} }),
  }
}

function directOnly(n: number, unreadBeyond: number[]) {
  const conversations = Array.from({ length: n }, (_, i) => {
    const at = new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString()
    return { id: `d${i}`, type: 'direct', memberCount: 2, dmPartner: { id: `u${i}`, displayName: `Person ${i}` }, createdAt: at, lastMessage: { id: `m${i}`, content: 'hi', createdAt: at } }
  })
  return {
    body: JSON.stringify({ conversations }),
    unreadBody: JSON.stringify({ unreadCounts: Object.fromEntries(unreadBeyond.map(i => [`d${i}`, 1])), mentionCounts: {} }),
  }
}

const json = (body: string) => (route: Route) => route.fulfill({ status: 200, contentType: 'application/json', body })
const rowCount = (page: Page) => page.evaluate(() => document.querySelectorAll('[data-test="sidebar-section"] li[data-conversation-id]').length)

/** From the conversation list's arrival to `rows` rows on screen. */
async function timeRender(page: Page, url: string, rows: number): Promise<number> {
  await page.goto(url)
  return page.evaluate(async (count) => {
    const arrived = await new Promise<number>((resolve) => {
      const observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (/\/workspaces\/[^/]+\/conversations$/.test(e.name)) resolve(e.responseEnd)
      })
      observer.observe({ type: 'resource', buffered: true })
    })
    await new Promise<void>((resolve) => {
      const check = () => (document.querySelectorAll('[data-test="sidebar-section"] li[data-conversation-id]').length >= count ? resolve() : requestAnimationFrame(check))
      check()
    })
    return performance.now() - arrived
  }, rows)
}

const [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
try {
  const api = new URL(devserver.url)
  const world = { client, devserver, slug: `${api.hostname.replace(/\./g, '-')}-${api.port}` } as BrowserWorld
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } })
  const page = await context.newPage()
  await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
  const home = `${client.url}/s/${world.slug}/w/acme-studio`

  // ---- render time, 200 against 2,000 conversations ----
  const sizes = [200, 2000] as const
  const lists = Object.fromEntries(sizes.map(n => [n, madeUp(n)])) as Record<number, ReturnType<typeof madeUp>>
  let current = lists[200]!
  await page.route(`${devserver.url}/api/v1/workspaces/*/conversations`, route => json(current.body)(route))
  await page.route(`${devserver.url}/api/v1/workspaces/*/unread-counts`, route => json(current.unreadBody)(route))
  await page.route(`${devserver.url}/api/v1/workspaces/*/sidebar-layout`, json(JSON.stringify({ folders: [], conversationPreferences: [] })))
  const times: Record<number, number[]> = { 200: [], 2000: [] }
  for (let run = 0; run < RUNS; run++) {
    for (const n of sizes) {
      current = lists[n]!
      times[n]!.push(await timeRender(page, home, current.rows))
      const shown = await rowCount(page)
      if (shown !== current.rows) throw new Error(`${n} conversations: ${shown} rows, expected ${current.rows}`)
    }
  }
  const small = spread(times[200]!)
  const large = spread(times[2000]!)
  console.log(`sidebar render, 200 conversations (${lists[200]!.rows} rows)`.padEnd(56), fmt(small, 1))
  console.log(`sidebar render, 2,000 conversations (${lists[2000]!.rows} rows)`.padEnd(56), fmt(large, 1))
  console.log(`  2,000 / 200 (median): ${(large.median / small.median).toFixed(2)} (goal at most 12)`)

  // ---- 500 direct conversations, 3 with unread messages beyond the first 20 ----
  const dms = directOnly(500, [25, 140, 480])
  current = { ...dms, rows: 23 }
  await page.goto(home)
  await page.locator('[data-section-id="dms"] [data-test="show-more"]').waitFor()
  // The unread counts arrive after the list: wait until the rows they add are drawn (or 10 s).
  await page.waitForFunction(() => document.querySelectorAll('[data-section-id="dms"] li[data-conversation-id]').length >= 23, null, { timeout: 10_000 }).catch(() => {})
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))
  const dmRows = await page.locator('[data-section-id="dms"] li[data-conversation-id]').count()
  console.log(`500 direct conversations, 3 unread beyond the first 20: ${dmRows} rows and "${await page.locator('[data-section-id="dms"] [data-test="show-more"]').innerText()}" (goal 23)`)
  await page.unrouteAll({ behavior: 'wait' })

  // ---- one incoming message: what changes in the sidebar ----
  await page.goto(`${home}/c/general`)
  await page.locator(`li[data-conversation-id="${RANDOM}"]`).waitFor()
  await page.waitForLoadState('networkidle')
  await page.evaluate(() => {
    const w = window as unknown as { touched: Set<string> }
    w.touched = new Set()
    const sidebar = document.querySelector('[data-test="sidebar-conversations"]')!.parentElement!
    new MutationObserver((records) => {
      for (const record of records) {
        const at = record.target instanceof Element ? record.target : record.target.parentElement
        const row = at?.closest('li[data-conversation-id]')
        const heading = at?.closest('.m-section__heading')
        const section = at?.closest('[data-section-id]')
        w.touched.add(row ? `row:${row.getAttribute('data-conversation-id')}` : heading ? `heading:${section?.getAttribute('data-section-id')}` : `other:${at?.className}`)
      }
    }).observe(sidebar, { subtree: true, childList: true, attributes: true, characterData: true })
  })
  const perMessage: number[] = []
  const others: string[] = []
  for (let i = 0; i < 10; i++) {
    const badge = `li[data-conversation-id="${RANDOM}"] [data-test^="row-badge-"]`
    const before = await page.evaluate(s => document.querySelector(s)?.textContent ?? '', badge)
    await page.evaluate(() => (window as unknown as { touched: Set<string> }).touched.clear())
    await devserver.control('POST', '/messages', { conversationId: RANDOM, senderId: DEMO_USERS.ben.id, content: `news ${i}` })
    await page.waitForFunction(([s, b]) => (document.querySelector(s!)?.textContent ?? '') !== b, [badge, before])
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))
    const touched = await page.evaluate(() => [...(window as unknown as { touched: Set<string> }).touched])
    perMessage.push(touched.length)
    others.push(...touched.filter(t => !t.startsWith(`row:`)))
  }
  console.log(`sidebar parts changed per incoming message (rows, headings, other): ${fmtValue(spread(perMessage))} (goal at most 3)`)
  if (others.length) console.log(`  besides rows: ${[...new Set(others)].join(', ')}`)

  // ---- layout saves per drag ----
  await page.locator('[data-test="create-folder"]').click()
  await page.locator('[data-test="folder-name"]').fill('Bench')
  await page.locator('[data-test="create-folder-submit"]').click()
  await page.locator('[data-test="create-folder-form"]').waitFor({ state: 'hidden' })
  const folderList = page.locator('[data-test="sidebar-section"][data-section-id^="folder:"] ul')
  await folderList.waitFor()
  let saves = 0
  page.on('request', (r) => {
    if (r.method() === 'PUT' && r.url().endsWith(`/workspaces/${ACME}/sidebar-layout`)) saves++
  })
  const channelRows = page.locator('[data-section-id="channels"] li[data-conversation-id]')
  async function dragBy(from: ReturnType<Page['locator']>, to: ReturnType<Page['locator']>) {
    await from.hover()
    const a = (await from.locator('.k-drag-handle').boundingBox())!
    const b = (await to.boundingBox())!
    const aside = b.x + b.width + 300
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2)
    await page.mouse.down()
    await page.mouse.move(aside, a.y + a.height / 2, { steps: 6 })
    await page.mouse.move(aside, b.y + b.height * 0.7, { steps: 6 })
    await page.mouse.move(b.x + b.width / 2, b.y + b.height * 0.7, { steps: 6 })
    await page.mouse.up()
    await page.waitForLoadState('networkidle')
  }
  const within: number[] = []
  const across: number[] = []
  for (let run = 0; run < 3; run++) {
    saves = 0
    await dragBy(channelRows.nth(0), channelRows.nth(2))
    within.push(saves)
    saves = 0
    await dragBy(channelRows.nth(0), folderList)
    across.push(saves)
  }
  console.log(`layout saves per drag: within a list ${fmtValue(spread(within))} (goal 1), across lists ${fmtValue(spread(across))} (goal 2: both lists are saved whole, so the dropped row never ties with another's number)`)
  await context.close()
}
finally {
  await browser.close()
  await Promise.all([client.close(), devserver.close()])
}
