// Timeline benchmarks in Chromium against the devserver: Ayşe scrolls back through 5,000
// messages of #random (DOM size against the 300-message window, older-page requests per top
// reach, drift of the watched row per prepended page, layout reads per scroll frame), then
// 1,000 live messages arrive in #korvaz-desktop at 100 per second (long tasks).
import { seedId } from '../devserver/src/store/ids.ts'
import { DEMO_PASSWORD, DEMO_USERS } from '../devserver/src/store/seed.ts'
import { launchBrowser, openApp, serveClient, startDevServer } from '../e2e/browser/support.ts'
import { fmtValue, report, spread } from './lib/stats.ts'

const RANDOM = seedId('conv:acme:random')
const DESKTOP = seedId('conv:acme:korvaz-desktop')
const HISTORY = Number(process.env.BENCH_TIMELINE_HISTORY ?? 5000)
const LIVE = 1000
const LIVE_PER_SECOND = 100
const RUNS = Number(process.env.BENCH_TIMELINE_RUNS ?? 3)

interface PageWindow extends Window {
  layoutReads: number
  readPasses: number
  inPass: boolean
  countReads: boolean
  longTasks: number
}

// Counts what the page's own code reads from the layout (the benchmark's reads are not counted).
function instrument() {
  const w = window as unknown as PageWindow
  w.layoutReads = 0
  w.readPasses = 0
  w.inPass = false
  w.countReads = false
  // Reads made in one go (one callback, no script in between) cost one layout: one pass.
  const counted = () => {
    w.layoutReads++
    if (w.inPass) return
    w.inPass = true
    w.readPasses++
    queueMicrotask(() => (w.inPass = false))
  }
  w.longTasks = 0
  const wrapGetter = (proto: object, name: string) => {
    const d = Object.getOwnPropertyDescriptor(proto, name)
    if (!d?.get) return
    const get = d.get
    Object.defineProperty(proto, name, { ...d, get(this: Element) {
      if (w.countReads) counted()
      return get.call(this)
    } })
  }
  for (const name of ['scrollTop', 'scrollHeight', 'clientHeight', 'clientWidth']) wrapGetter(Element.prototype, name)
  for (const name of ['offsetTop', 'offsetHeight', 'offsetWidth', 'offsetLeft']) wrapGetter(HTMLElement.prototype, name)
  const rect = Element.prototype.getBoundingClientRect
  Element.prototype.getBoundingClientRect = function (this: Element) {
    if (w.countReads) counted()
    return rect.call(this)
  }
  new PerformanceObserver((list) => {
    w.longTasks += list.getEntries().filter(e => e.duration > 50).length
  }).observe({ type: 'longtask' })
}

interface Run {
  domRatio: number
  loadsPerTopReach: number
  maxDrift: number
  readsPerFrame: number
  passesPerFrame: number
  longTasks: number
  lagMs: number
}

async function run(): Promise<Run> {
  const [client, server, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
  try {
    await server.control('POST', '/reset')
    await server.control('POST', `/conversations/${RANDOM}/seed`, { count: HISTORY, spacingMs: 60_000, markRead: true })
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    await context.addInitScript(instrument)
    const page = await context.newPage()
    const api = new URL(server.url)
    const slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
    await openApp(page, `${client.url}/add-server`)
    await page.locator('#server-url').fill(server.url)
    await page.keyboard.press('Enter')
    await page.locator('.m-server-info__continue').click()
    await page.locator('#login-email').fill(DEMO_USERS.ayse.email)
    await page.locator('#login-password').fill(DEMO_PASSWORD)
    await page.keyboard.press('Enter')
    await page.waitForURL(url => url.pathname.startsWith(`/s/${slug}/w/`))

    let olderLoads = 0
    page.on('request', (r) => {
      if (r.url().includes(`/conversations/${RANDOM}/messages`) && r.url().includes('before=')) olderLoads++
    })
    await page.goto(`${client.url}/s/${slug}/w/acme-studio/c/random`)
    const timeline = page.locator('[data-test="timeline"]')
    await page.locator('[data-message-id]').first().waitFor()
    const domSize = () => page.evaluate(() => document.getElementsByTagName('*').length)
    const rows = () => page.locator('[data-message-id]').count()

    // Reaches the top once and waits for the older page to be shown; gives the watched row's drift.
    const reachTop = async (): Promise<{ loads: number, drift: number }> => {
      const before = olderLoads
      const first = await page.evaluate(() => {
        const list = document.querySelector('[data-test="timeline"]')!
        list.scrollTop = 0
        const row = list.querySelector<HTMLElement>('[data-message-id]')!
        return { id: row.dataset.messageId!, top: row.getBoundingClientRect().top }
      })
      // Past 300 the row count stays: the oldest row changing says the page arrived.
      await page.waitForFunction(id => document.querySelector<HTMLElement>('[data-test="timeline"] [data-message-id]')?.dataset.messageId !== id, first.id, { timeout: 15_000 })
      // Two frames: the list's position correction runs after the render.
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))
      const top = await page.evaluate(id => document.querySelector(`[data-message-id="${id}"]`)?.getBoundingClientRect().top ?? Number.NaN, first.id)
      await page.waitForTimeout(50)
      return { loads: olderLoads - before, drift: Math.abs(top - first.top) }
    }

    const loadsPerReach: number[] = []
    const drifts: number[] = []
    let at300 = 0
    while (await rows() < 300 && await page.locator('[data-test="load-more"]').count()) {
      const r = await reachTop()
      loadsPerReach.push(r.loads)
      drifts.push(r.drift)
    }
    at300 = await domSize()
    // On to the oldest message: 5,000 in all, the window stays at 300.
    for (let i = 0; i < HISTORY / 50 && await page.locator('[data-test="load-more"]').count(); i++) {
      const r = await reachTop()
      loadsPerReach.push(r.loads)
      drifts.push(r.drift)
    }
    const at5000 = await domSize()

    // Scrolling by wheel through loaded rows: the page's layout reads per frame.
    await timeline.hover()
    const frames = await page.evaluate(async () => {
      const w = window as unknown as PageWindow
      const list = document.querySelector('[data-test="timeline"]')!
      list.scrollTop = list.scrollHeight / 2
      await new Promise(r => requestAnimationFrame(r))
      w.layoutReads = 0
      w.readPasses = 0
      w.countReads = true
      let frames = 0
      await new Promise<void>((resolve) => {
        const step = () => {
          w.countReads = false
          list.dispatchEvent(new WheelEvent('wheel', { deltaY: 40, bubbles: true }))
          list.scrollTop += 40
          w.countReads = true
          if (++frames < 60) requestAnimationFrame(step)
          else resolve()
        }
        requestAnimationFrame(step)
      })
      w.countReads = false
      return { frames, reads: w.layoutReads, passes: w.readPasses }
    })

    // 1,000 live messages at 100 per second in the open conversation, at the bottom.
    await page.goto(`${client.url}/s/${slug}/w/acme-studio/c/korvaz-desktop`)
    await page.locator('[data-message-id]').first().waitFor()
    await page.evaluate(() => ((window as unknown as PageWindow).longTasks = 0))
    const gap = 1000 / LIVE_PER_SECOND
    const started = Date.now()
    const posts: Promise<unknown>[] = []
    for (let i = 0; i < LIVE; i++) {
      const due = started + i * gap
      const wait = due - Date.now()
      if (wait > 0) await new Promise(r => setTimeout(r, wait))
      posts.push(server.control('POST', '/messages', { conversationId: DESKTOP, senderId: DEMO_USERS.ben.id, content: `Live message ${i + 1}` }))
    }
    await Promise.all(posts)
    const posted = Date.now()
    await page.locator(`[data-message-id]`, { hasText: `Live message ${LIVE}` }).waitFor({ state: 'attached', timeout: 120_000 })
    const lagMs = Date.now() - posted
    const longTasks = await page.evaluate(() => (window as unknown as PageWindow).longTasks)
    await context.close()
    return {
      domRatio: at5000 / at300,
      loadsPerTopReach: Math.max(...loadsPerReach),
      maxDrift: Math.max(...drifts),
      readsPerFrame: frames.reads / frames.frames,
      passesPerFrame: frames.passes / frames.frames,
      longTasks,
      lagMs,
    }
  }
  finally {
    await browser.close()
    await Promise.all([client.close(), server.close()])
  }
}

const runs: Run[] = []
for (let i = 0; i < RUNS; i++) runs.push(await run())
const line = (name: string, key: keyof Run, digits: number, target: string) =>
  report(name, fmtValue(spread(runs.map(r => r[key])), digits), target)
line('DOM nodes after paging 5,000 ÷ after 300', 'domRatio', 3, '≤ 1.1')
line('older-page requests per top reach (worst)', 'loadsPerTopReach', 0, '= 1')
line('drift of the watched row per prepended page (worst, px)', 'maxDrift', 1, '0; moves under 1 px are left')
line('layout reads (read passes) per scroll frame', 'passesPerFrame', 2, '≤ 1')
line('  layout properties read per scroll frame (one pass)', 'readsPerFrame', 1, 'for information')
line(`long tasks (> 50 ms) during ${LIVE} live messages at ${LIVE_PER_SECOND}/s`, 'longTasks', 0, '0')
line('last live message shown after the last was sent (ms)', 'lagMs', 0, 'small')
