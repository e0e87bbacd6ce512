// Side-panel benchmarks: the Files search while typing (requests per burst, stale answers
// applied) against a request per keystroke applying every answer; scrolling 200 bookmarks with
// removals in between (requests, gaps, duplicates) against offsets counted by page number; the
// Unreads previews (requests on opening 40 unread conversations and per new message) against
// refetching every conversation on each change.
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

interface SearchRun { requests: number, staleApplied: number }

/** Ten keystrokes 80 ms apart; each answer takes 20..1200 ms, so answers cross. */
async function typeTen(seed: number, mode: 'panel' | 'reference'): Promise<SearchRun> {
  const rnd = random(seed)
  const clock = installFakeClock()
  let requests = 0
  let staleApplied = 0
  let text = ''
  let applied = ''
  const load = (query: string) => {
    requests++
    return new Promise<{ rows: { id: string }[] }>(resolve =>
      setTimeout(() => resolve({ rows: [{ id: query }] }), 20 + rnd() * 1180))
  }
  try {
    if (mode === 'panel') {
      const pager = createOffsetPager<{ id: string }>({
        pageSize: 50,
        key: r => r.id,
        load: () => load(applied),
        onChange: (state) => {
          if (state.rows.some(r => r.id !== text)) staleApplied++
        },
      })
      const later = createDebounce(300, () => {
        applied = text
        void pager.reset()
      })
      for (let k = 0; k < 10; k++) {
        text += String.fromCharCode(97 + Math.floor(rnd() * 26))
        later.call()
        await clock.advance(80)
      }
    }
    else {
      for (let k = 0; k < 10; k++) {
        text += String.fromCharCode(97 + Math.floor(rnd() * 26))
        const asked = text
        void load(asked).then((answer) => {
          applied = answer.rows[0]!.id
          if (applied !== text) staleApplied++
        })
        await clock.advance(80)
      }
    }
    await clock.advance(5_000)
  }
  finally {
    clock.restore()
  }
  return { requests, staleApplied }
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

async function previews(mode: 'panel' | 'reference') {
  let requests = 0
  const counts: Record<string, number> = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`c${i}`, 1 + (i % 7)]))
  const load = () => {
    requests++
    return Promise.resolve([] as string[])
  }
  if (mode === 'panel') {
    const p = createUnreadPreviews<string>({ load, onChange: () => {} })
    p.sync(counts)
    const opening = requests
    p.sync({ ...counts, c5: counts.c5! + 1 })
    return { opening, perMessage: requests - opening }
  }
  const refetchAll = (c: Record<string, number>) => Object.keys(c).forEach(load)
  refetchAll(counts)
  const opening = requests
  refetchAll({ ...counts, c5: counts.c5! + 1 })
  return { opening, perMessage: requests - opening }
}

async function main() {
  console.log('Files search: 10 keys 80 ms apart, answers 20..1200 ms, 9 seeds')
  for (const mode of ['reference', 'panel'] as const) {
    const runs: SearchRun[] = []
    for (let seed = 1; seed <= 9; seed++) runs.push(await typeTen(seed, mode))
    const label = mode === 'panel' ? 'files panel' : 'reference: a request per key'
    report(`${label}: requests`, fmtValue(spread(runs.map(r => r.requests))), mode === 'panel' ? '1' : undefined)
    report(`${label}: out-of-order answers applied`, fmtValue(spread(runs.map(r => r.staleApplied))), mode === 'panel' ? '0' : undefined)
  }

  console.log('Bookmarks: 200 entries scrolled to the end, a removal before every third page, 9 seeds')
  for (const mode of ['reference', 'panel'] as const) {
    const runs: ScrollRun[] = []
    for (let seed = 1; seed <= 9; seed++) runs.push(await scrollBookmarks(seed, mode))
    const label = mode === 'panel' ? 'bookmarks panel' : 'reference: offset = page × 20'
    report(`${label}: requests`, fmtValue(spread(runs.map(r => r.requests))), mode === 'panel' ? '10' : undefined)
    report(`${label}: gaps`, fmtValue(spread(runs.map(r => r.gaps))), mode === 'panel' ? '0' : undefined)
    report(`${label}: duplicates`, fmtValue(spread(runs.map(r => r.duplicates))), mode === 'panel' ? '0' : undefined)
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
  console.log('Unreads: 40 unread conversations, then one new message')
  for (const mode of ['reference', 'panel'] as const) {
    const r = await previews(mode)
    const label = mode === 'panel' ? 'unreads panel' : 'reference: refetch all'
    report(`${label}: preview requests on opening`, String(r.opening), mode === 'panel' ? '40' : undefined)
    report(`${label}: preview requests per new message`, String(r.perMessage), mode === 'panel' ? '1' : undefined)
  }
}

await main()
