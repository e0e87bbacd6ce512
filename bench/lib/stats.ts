// Shared helpers of the script benchmarks: repeated timings and their min/median/max.
import { performance } from 'node:perf_hooks'

export interface Spread { min: number, median: number, max: number }

export function spread(values: number[]): Spread {
  const sorted = [...values].sort((a, b) => a - b)
  return { min: sorted[0]!, median: sorted[Math.floor(sorted.length / 2)]!, max: sorted.at(-1)! }
}

/** Milliseconds per call of `work`, over `runs` runs of `repeat` calls each. */
export function time(work: () => void, runs = 7, repeat = 1): Spread {
  const samples: number[] = []
  work() // warm-up
  for (let r = 0; r < runs; r++) {
    const start = performance.now()
    for (let i = 0; i < repeat; i++) work()
    samples.push((performance.now() - start) / repeat)
  }
  return spread(samples)
}

export const fmt = (s: Spread, digits = 3) =>
  `min ${s.min.toFixed(digits)} / median ${s.median.toFixed(digits)} / max ${s.max.toFixed(digits)} ms`

/** A spread of counts or ratios (no unit). */
export const fmtValue = (s: Spread, digits = 0) =>
  `min ${s.min.toFixed(digits)} / median ${s.median.toFixed(digits)} / max ${s.max.toFixed(digits)}`

/** Runs a scenario `runs` times and gives each of its figures as a spread over the runs. */
export async function repeated<K extends string>(runs: number, scenario: () => Promise<Record<K, number>>): Promise<Record<K, Spread>> {
  const samples = new Map<K, number[]>()
  for (let r = 0; r < runs; r++) {
    for (const [name, value] of Object.entries(await scenario()) as [K, number][]) {
      samples.set(name, [...(samples.get(name) ?? []), value])
    }
  }
  return Object.fromEntries([...samples].map(([name, values]) => [name, spread(values)])) as Record<K, Spread>
}

export function report(name: string, value: string, target?: string): void {
  console.log(`  ${name.padEnd(58)} ${value}${target ? `   (target ${target})` : ''}`)
}

/**
 * A manual clock for timer-driven code: replaces the global timers and Date.now until
 * `restore`, and runs due callbacks in time order on `advance`.
 */
export function installFakeClock(start = 1_700_000_000_000) {
  let now = start
  let nextId = 1
  const timers = new Map<number, { at: number, fn: () => void, every?: number }>()
  const saved = { setTimeout, clearTimeout, setInterval, clearInterval, now: Date.now }
  const g = globalThis as unknown as Record<string, unknown>
  g.setTimeout = (fn: () => void, ms = 0) => {
    const id = nextId++
    timers.set(id, { at: now + ms, fn })
    return id
  }
  g.setInterval = (fn: () => void, ms = 0) => {
    const id = nextId++
    timers.set(id, { at: now + ms, fn, every: Math.max(1, ms) })
    return id
  }
  g.clearTimeout = g.clearInterval = (id: number) => {
    timers.delete(id)
  }
  Date.now = () => now
  return {
    now: () => now,
    pending: () => timers.size,
    async advance(ms: number) {
      const end = now + ms
      for (;;) {
        let due: [number, { at: number, fn: () => void, every?: number }] | null = null
        for (const entry of timers) if (entry[1].at <= end && (!due || entry[1].at < due[1].at)) due = entry
        if (!due) break
        now = due[1].at
        if (due[1].every) due[1].at += due[1].every
        else timers.delete(due[0])
        due[1].fn()
        await Promise.resolve()
      }
      now = end
      for (let i = 0; i < 5; i++) await Promise.resolve()
    },
    restore() {
      Object.assign(g, { setTimeout: saved.setTimeout, clearTimeout: saved.clearTimeout, setInterval: saved.setInterval, clearInterval: saved.clearInterval })
      Date.now = saved.now
    },
  }
}
