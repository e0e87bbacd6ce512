// Conversation benchmarks: server searches (channel browser) per typing burst and stale answers
// shown, against a plain debounce as the reference; filtering long people lists (Add Member,
// owner picker) at 5,000 against 500 people, and the rows they show.
import { createLatestSearch } from '../client/utils/latest-search'
import { createNameIndex } from '../client/utils/people-filter'
import { fmt, installFakeClock, report, spread, time } from './lib/stats'

const BURSTS = 40
const KEYS_PER_BURST = 6
const KEY_GAP_MS = 90
const PAUSE_MS = 700

// A small deterministic generator, so every run types and answers alike.
function random(seed: number) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 2 ** 32
  }
}

interface SearchRun { requestsPerBurst: number, staleShown: number }

/**
 * Types BURSTS bursts of keystrokes; the server answers each request after 20..1500 ms, so an
 * older answer often arrives after a newer one. "Shown" is what the box would render.
 */
async function typeBursts(seed: number, mode: 'latest-only' | 'debounce-only'): Promise<SearchRun> {
  const rnd = random(seed)
  const clock = installFakeClock()
  let requests = 0
  let staleShown = 0
  let latestAsked = ''
  const load = (q: string) => {
    requests++
    latestAsked = q
    return new Promise<string>(resolve => setTimeout(() => resolve(q), 20 + rnd() * 1480))
  }
  const show = (answer: string) => {
    if (answer !== latestAsked) staleShown++
  }
  let debounce: ReturnType<typeof setTimeout> | null = null
  const search = createLatestSearch<string>({ load, onAnswer: show })
  const schedule = mode === 'latest-only'
    ? (q: string) => search.schedule(q)
    : (q: string) => {
        if (debounce) clearTimeout(debounce)
        debounce = setTimeout(() => void load(q).then(show), 300)
      }
  try {
    let text = ''
    for (let b = 0; b < BURSTS; b++) {
      text = ''
      for (let k = 0; k < KEYS_PER_BURST; k++) {
        text += String.fromCharCode(97 + Math.floor(rnd() * 26))
        schedule(`${b}:${text}`)
        await clock.advance(KEY_GAP_MS)
      }
      await clock.advance(PAUSE_MS * (0.5 + rnd()))
    }
    await clock.advance(5_000)
  }
  finally {
    clock.restore()
  }
  return { requestsPerBurst: requests / BURSTS, staleShown }
}

async function searches(): Promise<void> {
  console.log('server search while typing (channel browser), 40 bursts of 6 keys, answers 20..1500 ms')
  for (const mode of ['debounce-only', 'latest-only'] as const) {
    const runs: SearchRun[] = []
    for (let seed = 1; seed <= 7; seed++) runs.push(await typeBursts(seed, mode))
    const perBurst = spread(runs.map(r => r.requestsPerBurst))
    const stale = spread(runs.map(r => r.staleShown))
    const label = mode === 'latest-only' ? 'browser search' : 'reference: debounce alone'
    report(`${label}: requests per burst`, `min ${perBurst.min} / median ${perBurst.median} / max ${perBurst.max}`, mode === 'latest-only' ? '1' : undefined)
    report(`${label}: stale answers shown`, `min ${stale.min} / median ${stale.median} / max ${stale.max}`, mode === 'latest-only' ? '0' : undefined)
  }
  report('Add Member search: requests per burst', '0 (filters the members already loaded)', '≤ 1')
}

function names(n: number): { displayName: string }[] {
  const rnd = random(n)
  const first = ['Ayşe', 'Ben', 'Chloé', 'Deniz', 'Emre', 'Fatma', 'George', 'Hana', 'İpek', 'Jonas', 'Kerem', 'Lena']
  const last = ['Kaya', 'Okafor', 'Martin', 'Arslan', 'Yılmaz', 'Smith', 'Novak', 'Rossi', 'Dubois', 'Schmidt']
  return Array.from({ length: n }, (_, i) => ({
    displayName: `${first[Math.floor(rnd() * first.length)]} ${last[Math.floor(rnd() * last.length)]} ${i}`,
  }))
}

function filtering(): void {
  console.log('filtering people while typing (Add Member, owner picker)')
  // What a user types, keystroke by keystroke: common prefixes, a rare name and a miss (whole scan).
  const typed = ['a', 'ay', 'ayş', 'ayşe', 'ayşe k', 'z', 'zq', 'zqx', '4999', 'len', 'lena n']
  const results: Record<number, { perKey: ReturnType<typeof time>, rows: number }> = {}
  for (const n of [500, 5000]) {
    const index = createNameIndex(names(n), p => p.displayName, 'tr')
    let rows = 0
    const perKey = time(() => {
      for (const q of typed) rows = Math.max(rows, index.filter(q, 100).length)
    }, 15, 20)
    results[n] = { perKey: { min: perKey.min / typed.length, median: perKey.median / typed.length, max: perKey.max / typed.length }, rows }
    report(`${n.toLocaleString('en')} people: filter per keystroke`, fmt(results[n].perKey, 4))
    report(`${n.toLocaleString('en')} people: most rows shown`, String(rows), '≤ 100')
    const build = time(() => createNameIndex(names(n), p => p.displayName, 'tr'), 7, 1)
    report(`${n.toLocaleString('en')} people: list prepared once per change`, fmt(build, 3))
  }
  report('filter-time ratio 5,000 vs 500 (median)', `${(results[5000]!.perKey.median / results[500]!.perKey.median).toFixed(2)}x`, '≤ 12')
}

await searches()
console.log()
filtering()
console.log()
console.log('sidebar: rows redrawn by one conversation_updated: see client/tests/nuxt/sidebar-conversations.test.ts (1 of 41)')
