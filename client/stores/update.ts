// The desktop update controller: when the program looks for, installs and restarts into a
// new version. The host only answers; one controller per page life drives every view.
import { computed, reactive, readonly, type ComputedRef, type DeepReadonly } from 'vue'
import type { InstallBlocker, NativeShellAdapter, UpdateInfo } from '../native'

export type UpdateState
  = | 'idle'
    | 'checking'
    | 'available'
    | 'downloading'
    | 'ready'
    | 'deferred'
    | 'restarting'
    | 'upToDate'
    | 'error'

export const COUNTDOWN_SECONDS = 10
export const POSTPONE_MS = 3_600_000
export const FIRST_CHECK_MS = 10_000
export const CHECK_INTERVAL_MS = 21_600_000

export interface UpdateControllerDeps {
  /** The native shell adapter; a rejection means the page runs outside the desktop host. */
  load: () => Promise<NativeShellAdapter>
  /** The current interface locale ("en" or "tr"), sent with every check. */
  locale: () => string
}

export interface UpdateController {
  /** Loads the host's answers and schedules the checks; later calls do nothing. */
  start: () => Promise<void>
  check: (manual: boolean) => Promise<void>
  install: (automatic: boolean) => Promise<void>
  restartNow: () => Promise<void>
  postpone: () => void
  dismiss: () => void
  /** Null until start has learned whether the bridge is there. */
  isDesktop: ComputedRef<boolean | null>
  enabled: ComputedRef<boolean>
  blocker: ComputedRef<InstallBlocker>
  currentVersion: ComputedRef<string>
  state: ComputedRef<UpdateState>
  available: ComputedRef<DeepReadonly<UpdateInfo> | null>
  progress: ComputedRef<number>
  countdown: ComputedRef<number>
  error: ComputedRef<string | null>
  /** The "Updates" tab entry carries its dot while an update is offered. */
  pending: ComputedRef<boolean>
}

// The banner's states; "error" counts only while a release is offered.
export function bannerVisible(state: UpdateState, available: unknown): boolean {
  if (state === 'error') return available != null
  return state === 'available' || state === 'downloading' || state === 'ready' || state === 'restarting'
}

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

export function createUpdateController(deps: UpdateControllerDeps): UpdateController {
  const s = reactive({
    state: 'idle' as UpdateState,
    available: null as UpdateInfo | null,
    progress: 0,
    error: null as string | null,
    currentVersion: '',
    enabled: false,
    blocker: '' as InstallBlocker,
    dismissed: null as string | null,
    silent: false,
    countdown: 0,
    started: false,
    isDesktop: null as boolean | null,
  })
  let shell: NativeShellAdapter | null = null
  let countdownTimer: ReturnType<typeof setInterval> | null = null
  let postponeTimer: ReturnType<typeof setTimeout> | null = null

  function clearTimers(): void {
    if (countdownTimer !== null) clearInterval(countdownTimer)
    if (postponeTimer !== null) clearTimeout(postponeTimer)
    countdownTimer = null
    postponeTimer = null
  }

  async function start(): Promise<void> {
    if (s.started) return
    s.started = true
    try {
      shell = await deps.load()
    }
    catch {
      s.isDesktop = false
      return
    }
    const update = shell.update
    s.currentVersion = await update.currentVersion().catch(() => '')
    s.enabled = await update.enabled().catch(() => false)
    if (s.enabled) {
      s.blocker = await update.installBlocker().catch((): InstallBlocker => '')
      s.silent = await update.silent().catch(() => false)
      update.onProgress((fraction) => {
        s.progress = fraction
      })
      setTimeout(() => void check(false), FIRST_CHECK_MS)
      setInterval(() => void check(false), CHECK_INTERVAL_MS)
    }
    // Views wait for this, so they never show a half-known host.
    s.isDesktop = true
  }

  async function check(manual: boolean): Promise<void> {
    if (!shell || !s.enabled) return
    // "checking" is refused too: an overlapping answer would overwrite the first one.
    if (['checking', 'downloading', 'ready', 'deferred', 'restarting'].includes(s.state)) return
    if (!manual && (s.state === 'available' || (s.state === 'error' && s.available))) return
    s.state = 'checking'
    s.error = null
    try {
      const found = await shell.update.check(deps.locale())
      if (found && (manual || found.version !== s.dismissed)) {
        s.available = { version: found.version, notes: found.notes ?? '' }
        s.state = 'available'
        if (s.silent && !s.blocker) await install(true)
        return
      }
      s.state = manual ? 'upToDate' : 'idle'
    }
    catch (e) {
      if (manual) {
        s.state = 'error'
        s.error = message(e)
      }
      else {
        s.state = 'idle'
      }
    }
  }

  async function install(automatic: boolean): Promise<void> {
    if (!shell || !s.available || s.blocker) return
    if (s.state === 'downloading' || s.state === 'restarting') return
    clearTimers()
    s.state = 'downloading'
    s.progress = 0
    s.error = null
    try {
      await shell.update.install()
    }
    catch (e) {
      s.state = 'error'
      s.error = message(e)
      return
    }
    if (automatic) startCountdown()
    else await restartNow()
  }

  function startCountdown(): void {
    clearTimers()
    s.state = 'ready'
    s.countdown = COUNTDOWN_SECONDS
    countdownTimer = setInterval(() => {
      s.countdown -= 1
      if (s.countdown <= 0) void restartNow()
    }, 1000)
  }

  async function restartNow(): Promise<void> {
    if (!shell) return
    clearTimers()
    s.state = 'restarting'
    try {
      await shell.update.restart()
    }
    catch (e) {
      s.state = 'error'
      s.error = message(e)
    }
  }

  function postpone(): void {
    clearTimers()
    s.state = 'deferred'
    postponeTimer = setTimeout(startCountdown, POSTPONE_MS)
  }

  function dismiss(): void {
    s.dismissed = s.available?.version ?? null
    s.available = null
    s.state = 'idle'
  }

  const view = readonly(s)
  return {
    start,
    check,
    install,
    restartNow,
    postpone,
    dismiss,
    isDesktop: computed(() => view.isDesktop),
    enabled: computed(() => view.enabled),
    blocker: computed(() => view.blocker),
    currentVersion: computed(() => view.currentVersion),
    state: computed(() => view.state),
    available: computed(() => view.available),
    progress: computed(() => view.progress),
    countdown: computed(() => view.countdown),
    error: computed(() => view.error),
    pending: computed(() => view.state === 'available'),
  }
}

export interface UpdateMessage {
  key: string
  params?: Record<string, string | number>
}

export interface UpdateMessageInput {
  state: UpdateState
  available: DeepReadonly<UpdateInfo> | null
  blocker: InstallBlocker
  progress: number
  countdown: number
  /** The interface locale, for the percentage. */
  locale: string
}

/** The progress as a whole percentage, as the bar shows it. */
export function wholePercent(fraction: number): number {
  return Math.round(Math.min(Math.max(fraction, 0), 1) * 100)
}

/** The status text of a state (catalog key and parameters); "idle" has none. */
export function updateMessage(input: UpdateMessageInput): UpdateMessage | null {
  const version = input.available?.version ?? ''
  switch (input.state) {
    case 'checking':
      return { key: 'desktopUpdate.checking' }
    case 'upToDate':
      return { key: 'desktopUpdate.upToDate' }
    case 'available':
      if (input.blocker) return { key: `desktopUpdate.blocked.${input.blocker}` }
      return { key: 'desktopUpdate.available', params: { version } }
    case 'downloading': {
      const percent = new Intl.NumberFormat(input.locale, { style: 'percent', maximumFractionDigits: 0 })
        .format(wholePercent(input.progress) / 100)
      return { key: 'desktopUpdate.downloading', params: { percent } }
    }
    case 'ready':
      return { key: 'desktopUpdate.ready', params: { version, seconds: input.countdown } }
    case 'deferred':
      return { key: 'desktopUpdate.deferred', params: { version } }
    case 'restarting':
      return { key: 'desktopUpdate.restarting' }
    case 'error':
      return { key: 'desktopUpdate.failed' }
    default:
      return null
  }
}
