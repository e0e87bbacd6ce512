// A stand-in for the desktop host's update service behind the real native shell adapter:
// answers the bridge calls by method id, records them, and emits download progress.
import { createNativeShell } from '../../../native/adapter'
import { HostEvents, Methods } from '../../../native/methods'
import type { BridgeRuntime, HostEvent } from '../../../native/runtime'

type Answer = unknown | Error
type Handler = (args: unknown[]) => Answer | Promise<Answer>

const NAMES: Record<number, string> = Object.fromEntries(Object.entries(Methods).map(([name, id]) => [id, name]))

export interface FakeUpdateHostOptions {
  version?: string
  enabled?: boolean
  blocker?: unknown
  silent?: boolean
}

export function fakeUpdateHost(options: FakeUpdateHostOptions = {}) {
  const calls: Array<{ method: string, args: unknown[] }> = []
  const listeners = new Map<string, Set<(e: HostEvent) => void>>()
  const handlers: Record<string, Handler> = {
    currentVersion: () => options.version ?? '0.2.26',
    updateEnabled: () => options.enabled ?? true,
    updateInstallBlocker: () => options.blocker ?? '',
    updateSilent: () => options.silent ?? true,
    updateCheck: () => null,
    updateInstall: () => null,
    updateRestart: () => null,
  }

  const runtime: BridgeRuntime = {
    async call(id, args) {
      const method = NAMES[id] ?? String(id)
      calls.push({ method, args })
      const answer = await handlers[method]?.(args)
      if (answer instanceof Error) throw answer
      return answer ?? null
    },
    on(name, callback) {
      const set = listeners.get(name) ?? new Set()
      listeners.set(name, set)
      set.add(callback as (e: HostEvent) => void)
      return () => set.delete(callback as (e: HostEvent) => void)
    },
  }
  const adapter = createNativeShell(runtime)

  return {
    adapter,
    load: async () => adapter,
    /** Replaces the host's answer for one method ("updateCheck", "updateInstall", ...). */
    answer(method: keyof typeof Methods, handler: Handler) {
      handlers[method] = handler
    },
    /** Calls of one method, by their arguments. */
    callsOf(method: keyof typeof Methods): unknown[][] {
      return calls.filter(c => c.method === method).map(c => c.args)
    },
    progress(written: number, total: number) {
      for (const cb of listeners.get(HostEvents.downloadProgress) ?? []) {
        cb({ name: HostEvents.downloadProgress, data: { written, total, rate: 0, provider: 'endpoint' } })
      }
    },
  }
}

export type FakeUpdateHost = ReturnType<typeof fakeUpdateHost>

/** A promise the test settles by hand: a host call that is still running. */
export function held<T = unknown>() {
  let resolve!: (v: T) => void
  let reject!: (e: Error) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
