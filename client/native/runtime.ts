// The page side of the host bridge. The host injects a relay into the app's
// top frame only; the page reaches it through DOM events (calls carry their
// own answer port), so the same code works for any frame but only the app's
// top frame ever gets answers.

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
  call: string
  ok: boolean
  result?: string
  // A large answer (a string) is not in the reply: it is the body of a one-time
  // resource of the app at this address, fetched once.
  resource?: string
  error?: string
}

async function fetchOnce(address: string): Promise<string> {
  const res = await fetch(address, { cache: 'no-store' })
  if (!res.ok) throw new Error('the desktop host\'s answer is no longer available')
  return res.text()
}

// An id no other script can guess; it travels only through the call's own port.
function newCallId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  return Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('')
}

// One call: a MessageEvent on the window carrying the port the answer comes
// back on. The host's relay takes the event before any page listener can see
// it, so neither the call nor its answer is visible to other scripts.
function callThroughPort(win: Window, id: number, args: unknown[], timeoutMs: number): Promise<unknown> {
  const call = newCallId()
  const channel = new MessageChannel()
  return new Promise((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined
    const finish = () => {
      clearTimeout(timer)
      channel.port1.onmessage = null
      channel.port1.close()
    }
    channel.port1.onmessage = (ev: MessageEvent) => {
      finish()
      const reply = ev.data as Reply | null
      if (!reply || reply.call !== call) {
        reject(new Error('malformed answer from the host'))
        return
      }
      if (!reply.ok) {
        reject(new Error(reply.error ?? ''))
        return
      }
      if (typeof reply.resource === 'string') {
        fetchOnce(reply.resource).then(resolve, reject)
        return
      }
      try {
        resolve(reply.result === undefined ? null : JSON.parse(reply.result))
      }
      catch {
        reject(new Error('malformed answer from the host'))
      }
    }
    if (timeoutMs > 0) {
      timer = setTimeout(() => {
        finish()
        reject(new BridgeTimeoutError(timeoutMs))
      }, timeoutMs)
    }
    win.dispatchEvent(new MessageEvent('korvaz-bridge:call', {
      data: JSON.stringify({ call, id, args }),
      ports: [channel.port2],
    }))
  })
}

export function createDomRuntime(doc: Document = document): BridgeRuntime {
  if (doc.documentElement?.getAttribute('data-korvaz-bridge') !== '1') {
    throw new Error('the desktop host bridge is not available')
  }
  const win = doc.defaultView ?? window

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
      return callThroughPort(win, id, args, timeoutMs)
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
