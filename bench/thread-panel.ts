// Thread panel benchmarks: storage writes of one resize drag of the panel's edge, against the
// pointer moves it is made of (the writes a per-move store would cost); then, in Chromium against
// the devserver, how far the reply being read moves per prepended page while Ayşe scrolls back
// through a 1,000-reply thread, against the same paging with the panel's anchoring switched off.
import type { Page } from 'playwright-core'
import { useThreadResize } from '../client/composables/useThreadResize'
import { seedId } from '../devserver/src/store/ids'
import { DEMO_PASSWORD, DEMO_USERS } from '../devserver/src/store/seed'
import { launchBrowser, serveClient, signInThroughAddServer, startDevServer, type BrowserWorld } from '../e2e/browser/support'
import { fmtValue, repeated, report, spread } from './lib/stats'

const MOVES = [50, 500, 5000]

function memoryStorage(onWrite: () => void): Storage {
  const data = new Map<string, string>()
  return {
    getItem: k => data.get(k) ?? null,
    setItem: (k, v) => {
      onWrite()
      data.set(k, v)
    },
    removeItem: k => void data.delete(k),
    clear: () => data.clear(),
    key: i => [...data.keys()][i] ?? null,
    get length() {
      return data.size
    },
  }
}

const pointer = (type: string, clientX: number) => Object.assign(new Event(type), { clientX, button: 0 }) as unknown as MouseEvent

async function resizeWrites(): Promise<void> {
  console.log('resize: one drag of the panel edge')
  // The composable listens on the window; a bare event target stands in for it here.
  const g = globalThis as unknown as { window?: EventTarget }
  const hadWindow = 'window' in g
  if (!hadWindow) g.window = new EventTarget()
  try {
    for (const moves of MOVES) {
      const figures = await repeated(5, async () => {
        let writes = 0
        const resize = useThreadResize(memoryStorage(() => writes++), undefined)
        resize.start(pointer('pointerdown', 1000))
        for (let i = 1; i <= moves; i++) g.window!.dispatchEvent(pointer('pointermove', 1000 - (i % 700)))
        g.window!.dispatchEvent(pointer('pointerup', 0))
        return { writes, perMove: writes / moves }
      })
      report(`storage writes, ${moves} pointer moves`, fmtValue(figures.writes), '1')
      report(`  writes per move (per-move store = 1)`, fmtValue(figures.perMove, 4))
    }
  }
  finally {
    if (!hadWindow) delete g.window
  }
}

const REPLIES = Number(process.env.BENCH_THREAD_REPLIES ?? 1000)

/**
 * Pages back to the first reply, one top reach at a time, and gives the drift of the reply that
 * was first on screen for each prepended page. `anchored` false: the panel's own scroll
 * corrections (and the browser's native anchoring) are ignored, which is what paging without
 * anchoring costs.
 */
async function pageBack(page: Page, anchored: boolean): Promise<number[]> {
  await page.evaluate((keep) => {
    const el = document.querySelector<HTMLElement>('[data-test="thread-scroller"]')!
    const native = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!
    const w = window as unknown as { setTop: (v: number) => void }
    w.setTop = v => native.set!.call(el, v)
    if (keep) return
    el.style.overflowAnchor = 'none'
    Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => native.get!.call(el), set: () => {} })
  }, anchored)
  const drifts: number[] = []
  while (await page.locator('[data-test="thread-load-older"]').count()) {
    const first = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('[data-test="thread-scroller"]')!
      ;(window as unknown as { setTop: (v: number) => void }).setTop(0)
      el.dispatchEvent(new Event('scroll'))
      const row = el.querySelector<HTMLElement>('[data-test="thread-body"] li [data-message-id]')!
      return { id: row.dataset.messageId!, top: row.getBoundingClientRect().top }
    })
    await page.waitForFunction(id => document.querySelector<HTMLElement>('[data-test="thread-body"] li [data-message-id]')?.dataset.messageId !== id, first.id, { timeout: 15_000 })
    // Two frames: the correction runs after the render.
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))
    const top = await page.evaluate(id => document.querySelector(`[data-message-id="${id}"]`)!.getBoundingClientRect().top, first.id)
    drifts.push(Math.abs(top - first.top))
  }
  return drifts
}

async function pagingDrift(): Promise<void> {
  console.log(`paging: a ${REPLIES}-reply thread in Chromium, drift of the watched reply per prepended page`)
  const [client, server, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
  try {
    await server.control('POST', '/reset')
    const { message } = await server.control<{ message: { id: string } }>('POST', '/messages', {
      conversationId: seedId('conv:acme:random'), senderId: DEMO_USERS.ben.id, content: 'A very long thread',
    })
    await server.control('POST', '/replies/bulk', { parentId: message.id, count: REPLIES, senderIds: [DEMO_USERS.ben.id, DEMO_USERS.ayse.id] })
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 } })
    const page = await context.newPage()
    const api = new URL(server.url)
    const slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
    await signInThroughAddServer(page, { client, devserver: server, slug } as BrowserWorld, DEMO_USERS.ayse.email, DEMO_PASSWORD)

    const results: Record<'anchored' | 'unanchored', number[]> = { anchored: [], unanchored: [] }
    for (const mode of ['anchored', 'unanchored'] as const) {
      await page.goto(`${client.url}/s/${slug}/w/acme-studio/c/random?thread=${message.id}`)
      await page.locator('[data-test="thread-panel"]').getByText(`Reply ${REPLIES}`, { exact: true }).waitFor()
      results[mode] = await pageBack(page, mode === 'anchored')
      const shown = await page.locator('[data-test="thread-body"] li [data-message-id]').count()
      if (shown !== REPLIES) throw new Error(`${mode}: ${shown} replies shown after paging, not ${REPLIES}`)
    }
    const anchored = spread(results.anchored)
    const baseline = spread(results.unanchored)
    report(`pages prepended (each run)`, `${results.anchored.length} / ${results.unanchored.length}`)
    report(`drift per page, anchored (px)`, fmtValue(anchored, 1), '0')
    report(`drift per page, without anchoring (px)`, fmtValue(baseline, 1))
    report(`  median ratio anchored / without`, (anchored.median / baseline.median).toFixed(3), '0')
  }
  finally {
    await browser.close()
    await Promise.all([client.close(), server.close()])
  }
}

await resizeWrites()
await pagingDrift()
