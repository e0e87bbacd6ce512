// Message rows in the app, in Chromium against the devserver: what a conversation costs before
// the user does anything (the animation library fetched with no animated emoji in view, frames
// created before a click on a video preview or a PDF), and what one arriving message costs the
// rows already shown (rows whose DOM changes per incoming message).
import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { seedId } from '../devserver/src/store/ids.ts'
import { DEMO_PASSWORD, DEMO_USERS } from '../devserver/src/store/seed.ts'
import { clientTree, launchBrowser, serveClient, signInThroughAddServer, startDevServer, type BrowserWorld } from '../e2e/browser/support.ts'
import { fmtValue, report, spread } from './lib/stats.ts'

const DESKTOP = seedId('conv:acme:korvaz-desktop')
const RUNS = Number(process.env.BENCH_ROWS_RUNS ?? 3)
const ARRIVALS = 40

// The chunks that hold the animation library, found by a name only its code carries.
const chunkDir = path.join(clientTree, '_nuxt')
const lottieChunks = readdirSync(chunkDir)
  .filter(name => name.endsWith('.js') && readFileSync(path.join(chunkDir, name), 'utf8').includes('lottie_element_'))
if (lottieChunks.length === 0) throw new Error('no chunk of the animation library in the client tree: build the client first')

interface Run {
  lottieLoads: number
  framesBeforeClick: number
  otherRowsPerArrival: number[]
}

async function run(): Promise<Run> {
  const [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
  try {
    await devserver.control('POST', '/reset')
    // A video preview and a PDF: both may show a frame, only after a click.
    await devserver.control('POST', '/messages', {
      conversationId: DESKTOP, senderId: DEMO_USERS.ben.id, content: 'Walkthrough https://www.youtube.com/watch?v=dQw4w9WgXcQ and the plan',
      metadata: { link_previews: [{ id: 'preview-video', url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', title: 'Walkthrough', description: '', siteName: 'Video', imageUrl: null, embedUrl: 'https://www.youtube.com/embed/dQw4w9WgXcQ', embedProvider: 'youtube' }] },
      attachments: [{ filename: 'plan.pdf', mimeType: 'application/pdf', bytes: Buffer.from('%PDF-1.4\n%%EOF\n').toString('base64') }],
    })
    const api = new URL(devserver.url)
    const world = { client, devserver, slug: `${api.hostname.replace(/\./g, '-')}-${api.port}` } as BrowserWorld
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    // Nothing leaves the machine: a frame would be counted, not loaded.
    await context.route(url => !url.href.startsWith(client.url) && !url.href.startsWith(devserver.url), route => route.abort())
    const page = await context.newPage()
    let lottieLoads = 0
    page.on('request', (r) => {
      if (lottieChunks.some(name => r.url().endsWith(`/_nuxt/${name}`))) lottieLoads++
    })
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)

    let framesBeforeClick = 0
    for (const slug of ['random', 'design', 'korvaz-desktop']) {
      await page.goto(`${client.url}/s/${world.slug}/w/acme-studio/c/${slug}`)
      await page.locator('[data-message-id]').first().waitFor()
      await page.waitForLoadState('networkidle')
      framesBeforeClick += await page.locator('iframe').count()
    }
    // The figure says something only if both were shown.
    const shown = { pdf: await page.locator('[data-test="pdf"]').count(), video: await page.locator('[data-test="link-preview"]').count() }
    if (!shown.pdf || !shown.video) throw new Error(`the PDF and the video preview were not shown: ${JSON.stringify(shown)}`)

    // At the bottom of #korvaz-desktop: each arriving message, and which rows shown before it changed.
    await page.evaluate(() => {
      const w = window as unknown as { changed: Set<string>, observer: MutationObserver }
      w.changed = new Set()
      const list = document.querySelector('[data-test="timeline"]')!
      w.observer = new MutationObserver((records) => {
        for (const record of records) {
          const at = record.target instanceof Element ? record.target : record.target.parentElement
          const row = at?.closest<HTMLElement>('[data-message-id]')
          if (row) w.changed.add(row.dataset.messageId!)
        }
      })
      w.observer.observe(list, { subtree: true, childList: true, attributes: true, characterData: true })
    })
    const otherRowsPerArrival: number[] = []
    for (let i = 0; i < ARRIVALS; i++) {
      // The last arrival's entrance runs out first: that change is its own, not this arrival's.
      await page.waitForFunction(() => !document.querySelector('.message-list__row--entering'))
      const before = await page.evaluate(() => {
        const w = window as unknown as { changed: Set<string> }
        w.changed.clear()
        return Array.from(document.querySelectorAll<HTMLElement>('[data-test="timeline"] [data-message-id]'), row => row.dataset.messageId!)
      })
      const sender = i % 3 === 0 ? DEMO_USERS.chloe.id : DEMO_USERS.ben.id
      const { message } = await devserver.control<{ message: { id: string } }>('POST', '/messages', { conversationId: DESKTOP, senderId: sender, content: `Arrival ${i + 1}` })
      await page.locator(`[data-message-id="${message.id}"]`).waitFor()
      // Two frames: whatever the arrival makes the list do after its render has happened.
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))))
      const changed = await page.evaluate(() => [...(window as unknown as { changed: Set<string> }).changed])
      const shown = new Set(before)
      otherRowsPerArrival.push(changed.filter(id => shown.has(id)).length)
    }
    await context.close()
    return { lottieLoads, framesBeforeClick, otherRowsPerArrival }
  }
  finally {
    await browser.close()
    await Promise.all([client.close(), devserver.close()])
  }
}

const runs: Run[] = []
for (let i = 0; i < RUNS; i++) runs.push(await run())
console.log(`message rows in the app (${RUNS} runs; #random, #design and #korvaz-desktop opened, no animated emoji in view)`)
report('animation library loads with no animated emoji in view', fmtValue(spread(runs.map(r => r.lottieLoads)), 0), '0')
report('frames created before a click (video preview, PDF)', fmtValue(spread(runs.map(r => r.framesBeforeClick)), 0), '0')
report(`rows shown before whose DOM changed, per arriving message (${ARRIVALS} per run)`,
  fmtValue(spread(runs.flatMap(r => r.otherRowsPerArrival)), 0), '0')
