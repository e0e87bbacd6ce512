// Reports idleness after 20 minutes without activity, and its end, for one server. Windows of
// the same server share the last activity through storage, so one window's activity keeps the
// others from reporting. Activity is frequent (every mouse move): it only notes the time, and the
// armed timer looks at that time when it fires instead of being restarted on every event.
import type { StatusUpdate } from '../api/auth'
import { StorageKeys } from './storage-keys'

export const IDLE_AFTER_MS = 20 * 60_000
export const ACTIVITY_WRITE_MS = 30_000
export const IDLE_FALSE_EVERY_MS = 30_000
const OTHER_WINDOW_MARGIN_MS = 1000
const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'scroll', 'click', 'touchstart'] as const

export interface AutoAwayDeps {
  serverUrl: string
  /** The signed-in user's status as the client knows it now. */
  status: () => string | null | undefined
  send: (update: StatusUpdate) => Promise<unknown>
  storage?: Storage | null
  target?: Pick<Window, 'addEventListener' | 'removeEventListener'>
  doc?: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>
  now?: () => number
  logger?: { warn: (...args: unknown[]) => void }
}

export function createAutoAwayMonitor(deps: AutoAwayDeps) {
  const now = deps.now ?? (() => Date.now())
  const storage = deps.storage === undefined ? globalThis.localStorage : deps.storage
  const log = deps.logger ?? console
  const activityKey = StorageKeys.lastActivity(deps.serverUrl)
  const awayKey = StorageKeys.autoAway(deps.serverUrl)

  let reported = false
  let running = false
  let idleTimer: ReturnType<typeof setTimeout> | null = null
  let hiddenTimer: ReturnType<typeof setTimeout> | null = null
  let lastActivity = now()
  let lastWrite = -Infinity
  let lastIdleFalse = -Infinity

  const read = (key: string): string | null => {
    try {
      return storage?.getItem(key) ?? null
    }
    catch {
      return null
    }
  }
  const write = (key: string, value: string | null): void => {
    try {
      if (value === null) storage?.removeItem(key)
      else storage?.setItem(key, value)
    }
    catch {
      // Storage full or refused: the window still works on its own.
    }
  }

  function cancelIdle(): void {
    if (idleTimer !== null) clearTimeout(idleTimer)
    idleTimer = null
  }

  function armIdle(ms: number): void {
    cancelIdle()
    idleTimer = setTimeout(onIdleTimer, ms)
  }

  function resume(): void {
    reported = false
    if (read(awayKey) === '1') {
      write(awayKey, null)
      if (deps.status() === 'away') {
        deps.send({ availability: 'online' }).catch(e => log.warn('[IdleDetection] Failed to set online:', e))
      }
      return
    }
    if (deps.status() !== 'away') return
    const at = now()
    if (at - lastIdleFalse < IDLE_FALSE_EVERY_MS) return
    lastIdleFalse = at
    deps.send({ idle: false }).catch(e => log.warn('[IdleDetection] Failed to clear idle:', e))
  }

  /** Resumes when idle, then keeps a timer armed while online (not restarted if one is). */
  function reset(restart: boolean): void {
    if (reported || deps.status() === 'away') resume()
    if (deps.status() !== 'online') {
      cancelIdle()
      return
    }
    if (restart || idleTimer === null) armIdle(IDLE_AFTER_MS)
  }

  function onIdleTimer(): void {
    idleTimer = null
    if (!running || reported || deps.status() !== 'online') return
    const stored = Number(read(activityKey))
    const t = now()
    // Our own activity since the timer was armed: wait for the rest of the 20 minutes.
    if (t - lastActivity < IDLE_AFTER_MS) {
      armIdle(IDLE_AFTER_MS - (t - lastActivity))
      return
    }
    // Another window of this server saw activity.
    if (Number.isFinite(stored) && t - stored < IDLE_AFTER_MS) {
      armIdle(IDLE_AFTER_MS - (t - stored) + OTHER_WINDOW_MARGIN_MS)
      return
    }
    reported = true
    deps.send({ idle: true }).catch(e => log.warn('[IdleDetection] Failed to set away:', e))
  }

  function onHiddenTimer(): void {
    hiddenTimer = null
    onIdleTimer()
  }

  function activity(): void {
    if (!running) return
    const t = now()
    lastActivity = t
    if (t - lastWrite >= ACTIVITY_WRITE_MS) {
      lastWrite = t
      write(activityKey, String(t))
    }
    reset(false)
  }

  function onVisibility(): void {
    if (!running || !deps.doc) return
    if (deps.doc.visibilityState === 'hidden') {
      if (hiddenTimer === null) hiddenTimer = setTimeout(onHiddenTimer, IDLE_AFTER_MS)
      return
    }
    if (hiddenTimer !== null) clearTimeout(hiddenTimer)
    hiddenTimer = null
    reset(false)
  }

  const options = { passive: true } as const

  function start(): void {
    if (running) return
    running = true
    lastActivity = now()
    reported = read(awayKey) === '1'
    for (const name of ACTIVITY_EVENTS) deps.target?.addEventListener(name, activity, options)
    deps.doc?.addEventListener('visibilitychange', onVisibility)
    reset(true)
  }

  function stop(): void {
    if (!running) return
    running = false
    for (const name of ACTIVITY_EVENTS) deps.target?.removeEventListener(name, activity)
    deps.doc?.removeEventListener('visibilitychange', onVisibility)
    cancelIdle()
    if (hiddenTimer !== null) clearTimeout(hiddenTimer)
    hiddenTimer = null
  }

  return { start, stop, activity, isReported: () => reported }
}

export type AutoAwayMonitor = ReturnType<typeof createAutoAwayMonitor>
