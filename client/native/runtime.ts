// The page side of the host bridge. The host injects a relay into the app's
// top frame only; the page talks to it through DOM events, so the same code
// works for any frame but only the app's top frame ever gets answers.

export interface HostEvent<T = unknown> {
  name: string
  data: T
}

/** How long a call waits for the host's answer unless its caller says otherwise. */
export const DEFAULT_CALL_TIMEOUT_MS = 10_000

/** The host did not answer a call in time; a late answer is dropped. */
export class BridgeTimeoutError extends Error {
  constructor(timeoutMs: number) {
    super(`the desktop host did not answer within ${timeoutMs} ms`)
    this.name = 'BridgeTimeoutError'
  }
}

export interface BridgeRuntime {
  // Calls a bound host method by id with positional arguments. Rejects with a BridgeTimeoutError
  // once `timeoutMs` (default DEFAULT_CALL_TIMEOUT_MS) pass without an answer; 0 waits for good.
  call: (id: number, args: unknown[], timeoutMs?: number) => Promise<unknown>
  // Subscribes to a named host event; answers the unsubscribe function.
  on: <T = unknown>(name: string, callback: (event: HostEvent<T>) => void) => () => void
}

// 32-bit FNV-1a over the UTF-8 bytes of the text.
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash >>> 0
}

interface Reply {
  seq: number
  ok: boolean
  result?: string
  error?: string
}

export function createDomRuntime(doc: Document = document): BridgeRuntime {
  if (doc.documentElement?.getAttribute('data-korvaz-bridge') !== '1') {
    throw new Error('the desktop host bridge is not available')
  }
  let seq = 0
  const pending = new Map<number, { resolve: (v: unknown) => void, reject: (e: Error) => void }>()

  doc.addEventListener('korvaz-bridge:reply', (ev) => {
    let reply: Reply
    try {
      reply = JSON.parse(String((ev as CustomEvent).detail))
    }
    catch {
      return
    }
    const waiter = pending.get(reply.seq)
    if (!waiter) return
    pending.delete(reply.seq)
    if (!reply.ok) {
      waiter.reject(new Error(reply.error ?? ''))
      return
    }
    try {
      waiter.resolve(reply.result === undefined ? null : JSON.parse(reply.result))
    }
    catch {
      waiter.reject(new Error('malformed answer from the host'))
    }
  })

  const listeners = new Map<string, Set<(event: HostEvent) => void>>()
  doc.addEventListener('korvaz-bridge:event', (ev) => {
    let event: HostEvent
    try {
      event = JSON.parse(String((ev as CustomEvent).detail))
    }
    catch {
      return
    }
    for (const cb of listeners.get(event.name) ?? []) cb(event)
  })

  return {
    call(id, args, timeoutMs = DEFAULT_CALL_TIMEOUT_MS) {
      const mySeq = ++seq
      return new Promise((resolve, reject) => {
        const detail = JSON.stringify({ seq: mySeq, id, args })
        let timer: ReturnType<typeof setTimeout> | undefined
        const settle = <T>(done: (value: T) => void) => (value: T) => {
          clearTimeout(timer)
          done(value)
        }
        pending.set(mySeq, { resolve: settle(resolve), reject: settle(reject) })
        if (timeoutMs > 0) {
          timer = setTimeout(() => {
            pending.delete(mySeq)
            reject(new BridgeTimeoutError(timeoutMs))
          }, timeoutMs)
        }
        doc.dispatchEvent(new CustomEvent('korvaz-bridge:call', { detail }))
      })
    },
    on(name, callback) {
      let set = listeners.get(name)
      if (!set) listeners.set(name, (set = new Set()))
      const cb = callback as (event: HostEvent) => void
      set.add(cb)
      return () => {
        set.delete(cb)
      }
    },
  }
}
