// Switchable faults for tests of how the app copes with a slow, failing or
// stuck server: a fault names a method and a path pattern and answers
// matching requests with a status, after a delay, or holds them until the
// test releases them. With `afterRoute` the request is served first (its
// effects, realtime events included, happen) and only its answer is
// delayed, held, replaced by the status or dropped: a lost or late answer.
import { setTimeout as sleep } from 'node:timers/promises'
import { newId } from '../store/ids.ts'

export interface FaultSpec {
  method: string // "GET", ... or "*"
  path: string // "/conversations/:id/join", "/workspaces/*", "/ws"; with or without "/api/v1"
  status?: number
  body?: unknown
  delayMs?: number
  hold?: boolean
  times?: number // matching requests it applies to; unlimited when absent
  afterRoute?: boolean // act on the answer of a request that was served
  drop?: boolean // close the connection instead of answering
}

export type Phase = 'request' | 'answer'

// "/ws" faults act on the socket handshake, all others on API requests.
type Scope = 'api' | 'ws'

interface Fault extends FaultSpec {
  id: string
  scope: Scope
  segments: string[]
  hits: number
  waiting: Set<() => void>
}

export type FaultOutcome = { status: number, body: unknown } | { drop: true }

const API_PREFIX = '/api/v1'

function segmentsOf(path: string): string[] {
  const inside = path === API_PREFIX || path.startsWith(`${API_PREFIX}/`) ? path.slice(API_PREFIX.length) : path
  return inside.split('/').filter(Boolean)
}

// ":name" and "*" match one segment; a final "*" matches the rest.
function matches(pattern: string[], parts: string[]): boolean {
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!
    if (p === '*' && i === pattern.length - 1) return parts.length >= i + 1
    if (i >= parts.length) return false
    if (p !== '*' && !p.startsWith(':') && p !== parts[i]) return false
  }
  return pattern.length === parts.length
}

export class FaultRegistry {
  private readonly faults: Fault[] = []

  add(spec: FaultSpec): string {
    const fault: Fault = { ...spec, method: spec.method.toUpperCase(), id: newId(), scope: spec.path === '/ws' ? 'ws' : 'api', segments: segmentsOf(spec.path), hits: 0, waiting: new Set() }
    this.faults.push(fault)
    return fault.id
  }

  list() {
    return this.faults.map(f => ({
      id: f.id, method: f.method, path: f.path, status: f.status ?? null, delayMs: f.delayMs ?? 0,
      hold: f.hold ?? false, times: f.times ?? null, afterRoute: f.afterRoute ?? false, drop: f.drop ?? false,
      hits: f.hits, held: f.waiting.size,
    }))
  }

  // Lets held requests go on; answers how many there were, or null for an
  // unknown fault.
  release(id: string): number | null {
    const fault = this.faults.find(f => f.id === id)
    if (!fault) return null
    const n = fault.waiting.size
    for (const go of [...fault.waiting]) go()
    fault.waiting.clear()
    return n
  }

  // Drops every fault; requests still held go on normally.
  clear(): void {
    for (const f of this.faults) for (const go of f.waiting) go()
    this.faults.length = 0
  }

  // Applies the first fault of the phase that matches (first added wins):
  // waits as told, then answers the outcome to send instead, or null to go
  // on normally. "request" faults act before the route, "answer" faults
  // (`afterRoute`) after it.
  async apply(method: string, path: string, scope: Scope = 'api', phase: Phase = 'request'): Promise<FaultOutcome | null> {
    const parts = segmentsOf(path)
    // A used-up fault stays listed (and releasable) but matches no more.
    const fault = this.faults.find(f => f.scope === scope && (f.afterRoute === true) === (phase === 'answer')
      && (f.times === undefined || f.hits < f.times)
      && (f.method === '*' || f.method === method) && matches(f.segments, parts))
    if (!fault) return null
    fault.hits++
    if (fault.delayMs) await sleep(fault.delayMs)
    if (fault.hold) await new Promise<void>(resolve => fault.waiting.add(resolve))
    if (fault.drop) return { drop: true }
    if (fault.status === undefined) return null
    return { status: fault.status, body: fault.body ?? { error: `Injected fault (${fault.status})` } }
  }
}
