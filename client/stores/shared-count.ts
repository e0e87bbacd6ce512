// A count the server is asked for per workspace (unread counts, activity badges). Callers share
// the request in flight, and without `force` none is sent within `throttleMs` of the previous
// start. A forced caller usually asks because something was just read, which the running
// request may have been answered without: it gets one follow-up request after that one, shared
// by every forced caller meanwhile. A failed request changes nothing.

export interface SharedCount {
  run: (workspaceId: string, force: boolean) => Promise<void>
  /** Forgets flights, follow-ups and the throttle (sign-out). */
  reset: () => void
}

export function createSharedCount<T>(options: {
  request: (workspaceId: string) => Promise<T>
  apply: (workspaceId: string, value: T) => void
  throttleMs: number
  now?: () => number
}): SharedCount {
  const now = options.now ?? (() => Date.now())
  const flights = new Map<string, Promise<void>>()
  const followUps = new Map<string, Promise<void>>()
  const startedAt = new Map<string, number>()
  // Bumped on reset: a follow-up queued before it must not ask for the signed-out session.
  let epoch = 0

  function start(workspaceId: string): Promise<void> {
    startedAt.set(workspaceId, now())
    const flight: Promise<void> = options.request(workspaceId)
      .then(value => options.apply(workspaceId, value))
      .catch(() => undefined)
      .finally(() => {
        if (flights.get(workspaceId) === flight) flights.delete(workspaceId)
      })
    flights.set(workspaceId, flight)
    return flight
  }

  function run(workspaceId: string, force: boolean): Promise<void> {
    const running = flights.get(workspaceId)
    if (running) {
      if (!force) return running
      let follow = followUps.get(workspaceId)
      if (!follow) {
        const queuedIn = epoch
        follow = running.then(() => {
          if (queuedIn !== epoch) return
          followUps.delete(workspaceId)
          return flights.get(workspaceId) ?? start(workspaceId)
        })
        followUps.set(workspaceId, follow)
      }
      return follow
    }
    const last = startedAt.get(workspaceId)
    if (!force && last !== undefined && now() - last < options.throttleMs) return Promise.resolve()
    return start(workspaceId)
  }

  function reset(): void {
    epoch++
    flights.clear()
    followUps.clear()
    startedAt.clear()
  }

  return { run, reset }
}
