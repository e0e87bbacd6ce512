// Side-panel benchmarks, each against a naive reference run in the same round: the Files search
// while typing (requests per burst, and answers of an older search shown after a newer one was
// asked, when pauses let several searches cross) against a request per keystroke applying
// every answer; scrolling 200 bookmarks with removals in between (requests, gaps, duplicates)
// against offsets counted by page number; the Unreads previews (requests on opening 40 unread
// conversations and per new message) against refetching every conversation on each change.
import { createDebounce, createOffsetPager } from '../client/utils/offset-pager'
import { createUnreadPreviews } from '../client/utils/unread-previews'
import { fmtValue, installFakeClock, report, spread } from './lib/stats'

function random(seed: number) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 2 ** 32
  }
}

interface SearchRun { requests: number, staleApplied: number, wrongAtEnd: number }

/**
 * Ten keystrokes: 80 ms apart ('steady'), or with pauses of 80..700 ms ('pauses', so searches
 * outlive the 300 ms pause and cross); each answer takes 20..1200 ms. An answer counts as stale
 * when it is shown after a newer search was asked.
 */
async function typeTen(seed: number, mode: 'panel' | 'reference', rhythm: 'steady' | 'pauses'): Promise<SearchRun> {
  const rnd = random(seed)
  const clock = installFakeClock()
  let requests = 0
  let staleApplied = 0
  let text = ''
  let asked = ''
  let shown = ''
  const load = (query: string) => {
    requests++
    asked = query
    return new Promise<{ rows: { id: string }[] }>(resolve =>
      setTimeout(() => resolve({ rows: [{ id: query }] }), 20 + rnd() * 1180))
  }
  const show = (query: string) => {
    shown = query
    if (query !== asked) staleApplied++
  }
  const gap = () => (rhythm === 'steady' ? 80 : 80 + rnd() * 620)
  try {
    if (mode === 'panel') {
      let applied = ''
      const pager = createOffsetPager<{ id: string }>({
        pageSize: 50,
        key: r => r.id,
        load: () => load(applied),
        onChange: (state) => {
          if (state.rows[0]) show(state.rows[0].id)
        },
      })
      const later = createDebounce(300, () => {
        applied = text
        void pager.reset()
      })
      for (let k = 0; k < 10; k++) {
        text += String.fromCharCode(97 + Math.floor(rnd() * 26))
        later.call()
        await clock.advance(gap())
      }
    }
    else {
      for (let k = 0; k < 10; k++) {
        text += String.fromCharCode(97 + Math.floor(rnd() * 26))
        void load(text).then(answer => show(answer.rows[0]!.id))
        await clock.advance(gap())
      }
    }
    await clock.advance(5_000)
  }
  finally {
    clock.restore()
  }
  return { requests, staleApplied, wrongAtEnd: shown === text ? 0 : 1 }
}

interface ScrollRun { requests: number, gaps: number, duplicates: number }

/** 200 bookmarks scrolled to the end, removing one row (server and list) before every third page. */
async function scrollBookmarks(seed: number, mode: 'panel' | 'reference'): Promise<ScrollRun> {
  const rnd = random(seed)
  let server = Array.from({ length: 200 }, (_, i) => ({ id: `b${i}` }))
  const all = new Set(server.map(r => r.id))
  let requests = 0
  const page = (offset: number, limit: number) => {
    requests++
    return Promise.resolve({ rows: server.slice(offset, offset + limit), total: server.length })
  }
  const removeOne = (held: { id: string }[]) => {
    const victim = held[Math.floor(rnd() * held.length)]!
    server = server.filter(r => r.id !== victim.id)
    all.delete(victim.id)
    return victim.id
  }
  let rows: { id: string }[] = []
  if (mode === 'panel') {
    const pager = createOffsetPager<{ id: string }>({ pageSize: 20, key: r => r.id, load: page, onChange: () => {} })
    await pager.reset()
    for (let n = 1; pager.state.more; n++) {
      if (n % 3 === 0) pager.drop(removeOne(pager.state.rows))
      await pager.more()
    }
    rows = pager.state.rows
  }
  else {
    // Offsets by page number, every row appended as it comes.
    for (let p = 0; ; p++) {
      if (p > 0 && p % 3 === 0) {
        const id = removeOne(rows)
        rows = rows.filter(r => r.id !== id)
      }
      const answer = await page(p * 20, 20)
      rows.push(...answer.rows)
      if (answer.rows.length < 20) break
    }
  }
  const seen = new Set(rows.map(r => r.id))
  return {
    requests,
    gaps: [...all].filter(id => !seen.has(id)).length,
    duplicates: rows.length - seen.size,
  }
}

/** 40 unread conversations with 1..10 unread each, then one new message in one of them. */
async function previews(seed: number, mode: 'panel' | 'reference') {
  const rnd = random(seed)
  let requests = 0
  const counts: Record<string, number> = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`c${i}`, 1 + Math.floor(rnd() * 10)]))
  const hit = `c${Math.floor(rnd() * 40)}`
  const load = () => {
    requests++
    return Promise.resolve([] as string[])
  }
  if (mode === 'panel') {
    const p = createUnreadPreviews<string>({ load, onChange: () => {} })
    p.sync(counts)
    const opening = requests
    p.sync({ ...counts, [hit]: counts[hit]! + 1 })
    return { opening, perMessage: requests - opening }
  }
  const refetchAll = (c: Record<string, number>) => Object.keys(c).forEach(load)
  refetchAll(counts)
  const opening = requests
  refetchAll({ ...counts, [hit]: counts[hit]! + 1 })
  return { opening, perMessage: requests - opening }
}

const SEEDS = 9
const over = async <R>(run: (seed: number) => Promise<R>) => {
  const out: R[] = []
  for (let seed = 1; seed <= SEEDS; seed++) out.push(await run(seed))
  return out
}
const medianOf = (values: number[]) => spread(values).median
/** Panel ÷ reference of the medians; "0 ÷ 0" reads as 1 (no difference to show). */
const ratio = (panel: number[], reference: number[]) => {
  const a = medianOf(panel)
  const b = medianOf(reference)
  return b === 0 ? (a === 0 ? '1.000' : '∞') : (a / b).toFixed(3)
}
const pick = <R, K extends keyof R>(runs: R[], key: K) => runs.map(r => r[key] as number)

async function main() {
  for (const rhythm of ['steady', 'pauses'] as const) {
    console.log(rhythm === 'steady'
      ? `Files search: 10 keys 80 ms apart, answers 20..1200 ms, ${SEEDS} seeds`
      : `Files search: 10 keys with pauses of 80..700 ms (searches cross), answers 20..1200 ms, ${SEEDS} seeds`)
    const panel = await over(seed => typeTen(seed, 'panel', rhythm))
    const reference = await over(seed => typeTen(seed, 'reference', rhythm))
    for (const [key, label, target] of [
      ['requests', 'requests', rhythm === 'steady' ? '1' : undefined],
      ['staleApplied', 'out-of-order answers applied', '0'],
      ['wrongAtEnd', 'runs ending on another search than the text', '0'],
    ] as const) {
      report(`files panel: ${label}`, fmtValue(spread(pick(panel, key))), target)
      report(`  reference (a request per key, every answer shown)`, fmtValue(spread(pick(reference, key))))
      report(`  panel ÷ reference (medians)`, ratio(pick(panel, key), pick(reference, key)))
    }
  }

  console.log(`Bookmarks: 200 entries scrolled to the end, a removal before every third page, ${SEEDS} seeds`)
  const panelScroll = await over(seed => scrollBookmarks(seed, 'panel'))
  const referenceScroll = await over(seed => scrollBookmarks(seed, 'reference'))
  for (const [key, target] of [['requests', '10'], ['gaps', '0'], ['duplicates', '0']] as const) {
    report(`bookmarks panel: ${key}`, fmtValue(spread(pick(panelScroll, key))), target)
    report(`  reference (offset = page × 20)`, fmtValue(spread(pick(referenceScroll, key))))
    report(`  panel ÷ reference (medians)`, ratio(pick(panelScroll, key), pick(referenceScroll, key)))
  }
  const plain = await (async () => {
    let n = 0
    const pager = createOffsetPager<{ id: string }>({
      pageSize: 20,
      key: r => r.id,
      load: (offset, limit) => {
        n++
        return Promise.resolve({ rows: Array.from({ length: 200 }, (_, i) => ({ id: `b${i}` })).slice(offset, offset + limit), total: 200 })
      },
      onChange: () => {},
    })
    await pager.reset()
    while (pager.state.more) await pager.more()
    return n
  })()
  report('bookmarks panel, no removals: requests', String(plain), '10')

  console.log(`Unreads: 40 unread conversations (1..10 unread each), then one new message, ${SEEDS} seeds`)
  const panelPreviews = await over(seed => previews(seed, 'panel'))
  const referencePreviews = await over(seed => previews(seed, 'reference'))
  for (const [key, label, target] of [['opening', 'preview requests on opening', '40'], ['perMessage', 'preview requests per new message', '1']] as const) {
    report(`unreads panel: ${label}`, fmtValue(spread(pick(panelPreviews, key))), target)
    report(`  reference (refetch all)`, fmtValue(spread(pick(referencePreviews, key))))
    report(`  panel ÷ reference (medians)`, ratio(pick(panelPreviews, key), pick(referencePreviews, key)))
  }
}

await main()
