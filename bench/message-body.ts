// Message body benchmarks: 300 mixed rows through the body pipeline and into the DOM, against the
// same strings put in as plain text, in Chromium (the pipeline bundled into a blank page) and in
// a script DOM (jsdom); a corpus of filter-evasion payloads as integration HTML and as Markdown,
// inserted into pages that run scripts (Chromium and jsdom); and the fetches of one animation
// asked for by many rows at once.
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'
import { launchBrowser } from '../e2e/browser/support.ts'
import { fmt, fmtValue, report, spread, time } from './lib/stats.ts'

const require = createRequire(new URL('../client/package.json', import.meta.url))
const { JSDOM } = require('jsdom') as typeof import('jsdom')

const dom = new JSDOM('<!doctype html><html><body></body></html>', { runScripts: 'dangerously', url: 'https://app.example/' })
const g = globalThis as unknown as Record<string, unknown>
g.window = dom.window
g.document = dom.window.document

const { renderBody, isHtmlBody } = await import('../client/utils/message-body/render')
const { fetchAnimation, resetAnimationsForTests } = await import('../client/utils/message-body/animations')
const { toPlain } = await import('../client/utils/message-plain')

const ME = 'aa11bb22-0000-4000-8000-000000000001'
const CHANNEL = '0f0e0d0c-1111-4222-8333-444455556666'
const context = {
  memberMap: { [ME]: 'Ayşe Kaya' },
  currentUserId: ME,
  groupMentions: ['design'],
  channels: new Map([[CHANNEL, { name: 'general', slug: 'general' }]]),
  customEmoji: new Map([['party', 'https://chat.example/emoji/party.png']]),
  shortcode: (name: string) => ({ wave: '👋', tada: '🎉' } as Record<string, string>)[name],
  unknownChannelText: 'private-channel',
}

const SHAPES = [
  (i: number) => `Plain message number ${i} about the release plan for next week.`,
  (i: number) => `**Bold** and _italic_ with a [link](https://example.com/${i}) and \`code\`.`,
  (i: number) => `Hey @[${ME}], see #[${CHANNEL}] and example.org/path/${i} :wave: :party:`,
  (i: number) => `\`\`\`\nconst x = ${i}\nconsole.log(x)\n\`\`\`\nAfter the block.`,
  (i: number) => `- item ${i}\n- second item\n- third with notes.md\n\n> quoted line`,
  (i: number) => `@here deploy ${i} done 🎉 \`/deploy status\``,
]
const rows = Array.from({ length: 300 }, (_, i) => SHAPES[i % SHAPES.length]!(i))

function pipelineRows(): void {
  const container = document.createElement('div')
  for (const text of rows) {
    const row = document.createElement('div')
    row.innerHTML = renderBody(text, { html: false }, context).html
    container.append(row)
  }
}

function plainRows(): void {
  const container = document.createElement('div')
  for (const text of rows) {
    const row = document.createElement('div')
    row.textContent = text
    container.append(row)
  }
}

console.log('300 mixed rows in jsdom (pipeline + insert, against the same strings as plain text)')
const pipeline = time(pipelineRows, 9)
const plain = time(plainRows, 9)
report('pipeline, 300 rows', fmt(pipeline))
report('plain text, 300 rows', fmt(plain))
report('ratio pipeline ÷ plain (medians)', (pipeline.median / plain.median).toFixed(1), '≤ 4')

// ---- hostile bodies ----
const PAYLOADS = [
  '<script>window.__hits++</script>',
  '<img src=x onerror="window.__hits++">',
  '<IMG SRC="javascript:window.__hits++">',
  '<svg onload="window.__hits++"></svg>',
  '<svg><script>window.__hits++</script></svg>',
  '<svg><animate attributeName="href" to="javascript:window.__hits++"/><a><text>x</text></a></svg>',
  '<math><mtext><table><mglyph><style><img src=x onerror="window.__hits++">',
  '<a href="javascript:window.__hits++">x</a>',
  '<a href="JaVaScRiPt:window.__hits++">x</a>',
  '<a href=" &#14; javascript:window.__hits++">x</a>',
  '<a href="jav&#x09;ascript:window.__hits++">x</a>',
  '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>',
  '<a xlink:href="javascript:window.__hits++">x</a>',
  '<iframe srcdoc="<script>parent.__hits++</script>"></iframe>',
  '<object data="javascript:window.__hits++"></object>',
  '<embed src="javascript:window.__hits++">',
  '<form action="javascript:window.__hits++"><button>x</button></form>',
  '<style>body{display:none}</style>',
  '<p style="position:fixed;inset:0;background:red">cover</p>',
  '<base href="https://evil.example/">',
  '<meta http-equiv="refresh" content="0;url=javascript:window.__hits++">',
  '<details open ontoggle="window.__hits++">',
  '<body onload="window.__hits++">',
  '<<script>script>window.__hits++<</script>/script>',
  '<scr<script>ipt>window.__hits++</scr</script>ipt>',
  '<noscript><p title="</noscript><img src=x onerror=window.__hits++>">',
  '<p title="&quot;><img src=x onerror=window.__hits++>">x</p>',
  '[x](javascript:window.__hits++)',
  '[x](  JAVASCRIPT:window.__hits++)',
  '![x](x" onerror="window.__hits++)',
  '`<img src=x onerror=window.__hits++>`',
]

const win = dom.window as unknown as { __hits: number }
let executed = 0
let dangerous = 0
for (const payload of PAYLOADS) {
  for (const asHtml of [true, false]) {
    win.__hits = 0
    const host = document.createElement('div')
    document.body.append(host)
    host.innerHTML = renderBody(payload, { html: asHtml && isHtmlBody(`<p>${payload}</p>`, 'bot') }, context).html
    for (const element of Array.from(host.querySelectorAll('*'))) {
      element.dispatchEvent(new dom.window.Event('load'))
      element.dispatchEvent(new dom.window.Event('error'))
      element.dispatchEvent(new dom.window.Event('toggle'))
      for (const attr of Array.from(element.attributes)) {
        if (/^on|^style$|^xlink:|^srcdoc$/i.test(attr.name)) dangerous++
        if (/^(href|src|action|data)$/i.test(attr.name) && !/^https?:\/\//i.test(attr.value)) dangerous++
      }
      if (/^(script|style|iframe|object|embed|form|base|meta|svg|math)$/i.test(element.nodeName)) dangerous++
    }
    executed += win.__hits
    host.remove()
  }
}
console.log(`XSS corpus: ${PAYLOADS.length} payloads as integration HTML and as Markdown`)
report('executed payloads', String(executed), '0')
report('dangerous elements or attributes left', String(dangerous), '0')

// ---- animation data ----
resetAnimationsForTests()
const fetchCounts: number[] = []
for (let run = 0; run < 5; run++) {
  resetAnimationsForTests()
  let fetches = 0
  const fetcher = (async () => {
    fetches++
    return new Response('{"v":"5"}', { headers: { 'content-type': 'application/json' } })
  }) as typeof fetch
  await Promise.all(Array.from({ length: 50 }, () => fetchAnimation('https://cdn.jsdelivr.net/a/thumbs.json', fetcher)))
  await fetchAnimation('https://cdn.jsdelivr.net/a/thumbs.json', fetcher)
  fetchCounts.push(fetches)
}
console.log('animated emoji: 51 rows ask for one animation')
report('animation fetches per address', fmtValue(spread(fetchCounts)), '1')

// ---- in Chromium ----
const esbuild = require('esbuild') as typeof import('esbuild')

const entry = fileURLToPath(new URL('../client/utils/message-body/render.ts', import.meta.url))
const bundle = await esbuild.build({
  stdin: { contents: `import { renderBody, isHtmlBody } from ${JSON.stringify(entry)}; window.bodyPipeline = { renderBody, isHtmlBody }`, resolveDir: fileURLToPath(new URL('../client/', import.meta.url)), loader: 'ts' },
  bundle: true, write: false, format: 'iife', platform: 'browser', logLevel: 'silent',
})
const browser = await launchBrowser()
try {
  const page = await browser.newPage()
  await page.setContent('<!doctype html><html><body></body></html>')
  await page.addScriptTag({ content: bundle.outputFiles[0]!.text })
  const figures = await page.evaluate(({ rows, plainRows, ctx, runs }) => {
    const w = window as unknown as { bodyPipeline: { renderBody: (t: string, o: { html: boolean }, c: unknown) => { html: string } } }
    const context = { ...ctx, channels: new Map(ctx.channels), customEmoji: new Map(ctx.customEmoji), shortcode: (n: string) => (n === 'wave' ? '👋' : null) }
    const once = (pipeline: boolean, source = rows) => {
      const container = document.createElement('div')
      document.body.append(container)
      const start = performance.now()
      for (const text of source) {
        const row = document.createElement('div')
        if (pipeline) row.innerHTML = w.bodyPipeline.renderBody(text, { html: false }, context).html
        else row.textContent = text
        container.append(row)
      }
      void container.offsetHeight
      const ms = performance.now() - start
      container.remove()
      return ms
    }
    once(true)
    once(false)
    const out = { pipeline: [] as number[], plain: [] as number[], plainPipeline: [] as number[] }
    for (let r = 0; r < runs; r++) {
      out.pipeline.push(once(true))
      out.plain.push(once(false))
      out.plainPipeline.push(once(true, plainRows))
    }
    return out
  }, { rows, plainRows: rows.map(text => toPlain(text, { markdown: true })), ctx: { ...context, channels: [...context.channels], customEmoji: [...context.customEmoji], shortcode: undefined }, runs: 9 })
  const chromePipeline = spread(figures.pipeline)
  const chromePlain = spread(figures.plain)
  console.log('300 mixed rows in Chromium (pipeline + insert + layout, against the same strings as plain text)')
  report('pipeline, 300 rows', fmt(chromePipeline))
  report('plain text, 300 rows', fmt(chromePlain))
  report('ratio pipeline ÷ plain text nodes (medians)', (chromePipeline.median / chromePlain.median).toFixed(1), '≤ 4')
  // The same rows stripped to their plain text, through the same pipeline: what the rich
  // features (Markdown, links, mentions, emoji) add over text alone.
  const chromePlainPipeline = spread(figures.plainPipeline)
  report('pipeline on the rows\' plain text, 300 rows', fmt(chromePlainPipeline))
  report('ratio rich ÷ plain-text rows through the pipeline (medians)', (chromePipeline.median / chromePlainPipeline.median).toFixed(1), '≤ 4')

  let hits = 0
  let styleChanged = 0
  for (const payload of PAYLOADS) {
    for (const asHtml of [true, false]) {
      const result = await page.evaluate(async ({ payload, asHtml, ctx }) => {
        const w = window as unknown as { __hits: number, bodyPipeline: { renderBody: (t: string, o: { html: boolean }, c: unknown) => { html: string } } }
        w.__hits = 0
        const before = getComputedStyle(document.body).display + getComputedStyle(document.body).backgroundColor
        const host = document.createElement('div')
        document.body.append(host)
        host.innerHTML = w.bodyPipeline.renderBody(payload, { html: asHtml }, { ...ctx, channels: new Map(), customEmoji: new Map() }).html
        for (const link of Array.from(host.querySelectorAll('a'))) link.click()
        await new Promise(resolve => setTimeout(resolve, 50))
        const after = getComputedStyle(document.body).display + getComputedStyle(document.body).backgroundColor
        const covered = Array.from(host.querySelectorAll('*')).some(e => getComputedStyle(e).position === 'fixed')
        host.remove()
        return { hits: w.__hits, changed: before !== after || covered }
      }, { payload, asHtml, ctx: { unknownChannelText: 'private-channel' } })
      hits += result.hits
      if (result.changed) styleChanged++
    }
  }
  console.log(`XSS corpus in Chromium: ${PAYLOADS.length} payloads as integration HTML and as Markdown, links clicked`)
  report('executed payloads', String(hits), '0')
  report('bodies that changed the page\'s style', String(styleChanged), '0')
}
finally {
  await browser.close()
}
