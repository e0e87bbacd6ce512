// The message editor in the app, in Chromium against the devserver: what one keystroke costs in
// an editor holding 15,000 characters against an empty one (the editor's own work, its input
// rules, the composer's reactions and the page's render after each key), and how many tasks over
// 100 ms a paste of 5,000 lines of text causes.
//
//   node bench/composer-editor.ts      (after building the client: npm run generate in client/)
import { DEMO_PASSWORD, DEMO_USERS } from '../devserver/src/store/seed.ts'
import { launchBrowser, serveClient, signInThroughAddServer, startDevServer, type BrowserWorld } from '../e2e/browser/support.ts'
import { fmt, fmtValue, report, spread } from './lib/stats.ts'

const RUNS = Number(process.env.BENCH_RUNS ?? 5)
const KEYS = 200
const LONG = 15_000
const PASTE_LINES = 5_000

interface Run { emptyMs: number, longMs: number, linesMs: number, longTasks: number, pastedLines: number }

async function run(): Promise<Run> {
  const [client, devserver, browser] = await Promise.all([serveClient(), startDevServer(), launchBrowser()])
  try {
    await devserver.control('POST', '/reset')
    const api = new URL(devserver.url)
    const world = { client, devserver, slug: `${api.hostname.replace(/\./g, '-')}-${api.port}` } as BrowserWorld
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    await context.route(url => !url.href.startsWith(client.url) && !url.href.startsWith(devserver.url), route => route.abort())
    const page = await context.newPage()
    await signInThroughAddServer(page, world, DEMO_USERS.ayse.email, DEMO_PASSWORD)
    await page.goto(`${client.url}/s/${world.slug}/w/acme-studio/c/random`)
    const field = page.locator('[data-test="composer"]')
    await field.waitFor()
    await field.click()

    // Milliseconds per typed character: the editor's text input path (input rules included), then
    // one task boundary so the composer's and the page's updates after the key are counted too.
    const perKey = (content: string) => page.evaluate(async ({ content, keys }) => {
      const dom = document.querySelector('[data-test="composer"]') as HTMLElement & { editor: {
        commands: { setContent: (html: string) => void, focus: (at: string) => void }
        view: { state: { selection: { from: number, to: number }, tr: { insertText: (t: string, f: number, to: number) => unknown } }, someProp: (name: string, f: (fn: (...a: unknown[]) => boolean) => boolean) => boolean, dispatch: (tr: unknown) => void }
      } }
      const editor = dom.editor
      const task = () => new Promise<void>((resolve) => {
        const channel = new MessageChannel()
        channel.port1.onmessage = () => resolve()
        channel.port2.postMessage(null)
      })
      editor.commands.setContent(content)
      editor.commands.focus('end')
      await task()
      const start = performance.now()
      for (let i = 0; i < keys; i++) {
        const char = i % 6 === 5 ? ' ' : 'abcde'[i % 5]!
        const { view } = editor
        const { from, to } = view.state.selection
        const handled = view.someProp('handleTextInput', f => f(view, from, to, char, () => view.state.tr.insertText(char, from, to)))
        if (!handled) view.dispatch(view.state.tr.insertText(char, from, to))
        await task()
      }
      return (performance.now() - start) / keys
    }, { content, keys: KEYS })

    // Warm-up, then the two sizes.
    await perKey('')
    const emptyMs = await perKey('')
    // The same amount as one paragraph, and as 150 lines of 100 characters (typing at the end).
    const longMs = await perKey(`<p>${'word '.repeat(LONG / 5)}</p>`)
    const linesMs = await perKey(`<p>${`${'word '.repeat(19)}word.`}</p>`.repeat(LONG / 100))

    // A paste of many plain lines, counted in tasks over 100 ms until the page is quiet again.
    const pasted = await page.evaluate(async ({ lines }) => {
      const dom = document.querySelector('[data-test="composer"]') as HTMLElement & { editor: { commands: { setContent: (h: string) => void, focus: () => void }, getText: (o: object) => string } }
      dom.editor.commands.setContent('')
      dom.editor.commands.focus()
      const long: number[] = []
      const observer = new PerformanceObserver(list => list.getEntries().forEach(e => e.duration > 100 && long.push(e.duration)))
      observer.observe({ type: 'longtask' })
      const text = Array.from({ length: lines }, (_, i) => `Line ${i + 1} of the notes, with a few words`).join('\n')
      const data = new DataTransfer()
      data.setData('text/plain', text)
      dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
      await new Promise(resolve => setTimeout(resolve, 1500))
      observer.disconnect()
      return { longTasks: long.length, pastedLines: dom.editor.getText({ blockSeparator: '\n' }).split('\n').length }
    }, { lines: PASTE_LINES })
    await context.close()
    return { emptyMs, longMs, linesMs, ...pasted }
  }
  finally {
    await browser.close()
    await Promise.all([client.close(), devserver.close()])
  }
}

const runs: Run[] = []
for (let i = 0; i < RUNS; i++) runs.push(await run())
if (runs.some(r => r.pastedLines !== PASTE_LINES)) throw new Error(`the paste did not arrive whole: ${runs.map(r => r.pastedLines).join(', ')} lines`)
console.log(`message editor in the app (${RUNS} runs, ${KEYS} keys per size)`)
report('keystroke, empty editor', fmt(spread(runs.map(r => r.emptyMs))))
report(`keystroke, ${LONG.toLocaleString('en')} characters in one paragraph`, fmt(spread(runs.map(r => r.longMs))))
report(`keystroke, ${LONG.toLocaleString('en')} characters in 150 lines`, fmt(spread(runs.map(r => r.linesMs))))
report(`keystroke at ${LONG.toLocaleString('en')} ÷ empty, one paragraph`, fmtValue(spread(runs.map(r => r.longMs / r.emptyMs)), 2), '≤ 2')
report(`keystroke at ${LONG.toLocaleString('en')} ÷ empty, 150 lines`, fmtValue(spread(runs.map(r => r.linesMs / r.emptyMs)), 2), '≤ 2')
report(`tasks over 100 ms, paste of ${PASTE_LINES.toLocaleString('en')} lines`, fmtValue(spread(runs.map(r => r.longTasks))), '≤ 1')
