// The notification policy: at most one sound and one desktop notification per message, the
// strongest of the requests that name it within 300 ms, and never again for 10 minutes.
export const COALESCE_MS = 300
export const DELIVERED_MEMORY_MS = 600_000
export const MAX_CLICK_ACTIONS = 50

export type NotificationKind = 'mention' | 'thread' | 'message' | 'activity'
export type NotificationSound = 'mention' | 'message' | null
export type NotifyMode = 'always' | 'whenAway' | 'never'

export interface NotificationRequest {
  messageId?: string | null
  kind: NotificationKind
  sound: NotificationSound
  notify: NotifyMode
  title: string
  body: string
  onClick?: () => void
  /** Set by the user for now (a reminder): delivered even under "do not disturb". */
  requested?: boolean
}

export interface NotificationHost {
  requestNotificationPermission: () => Promise<boolean>
  notify: (id: string, title: string, body: string, silent: boolean) => Promise<void>
  onNotificationClicked: (callback: (id: string) => void) => () => void
}

export interface NotificationPolicyDeps {
  host: () => NotificationHost | null
  /** Each resolves true when the sound was audible. */
  playMentionSound: () => Promise<boolean> | boolean
  playMessageSound: () => Promise<boolean> | boolean
  /** Whether the application window has the keyboard focus. */
  isFocused: () => boolean
  /** The user's own status is "dnd": no sound and no notification but what they asked for. */
  doNotDisturb?: () => boolean
  /** The web view's own permission when there is no host answer yet. */
  initialPermission?: () => boolean
  uuid?: () => string
  now?: () => number
}

const PRIORITY: Record<NotificationKind, number> = { mention: 3, thread: 2, message: 1, activity: 0 }
const SOUND_RANK = (sound: NotificationSound) => (sound === 'mention' ? 2 : sound === 'message' ? 1 : 0)

interface Pending {
  best: NotificationRequest
  sound: NotificationSound
  mode: NotifyMode
  timer: ReturnType<typeof setTimeout>
}

export function createNotificationPolicy(deps: NotificationPolicyDeps) {
  const now = deps.now ?? Date.now
  const uuid = deps.uuid ?? (() => globalThis.crypto.randomUUID())
  const pending = new Map<string, Pending>()
  const delivered = new Map<string, number>()
  // Insertion order is age order: the oldest click action is the first key.
  const clickActions = new Map<string, () => void>()
  let permission: 'granted' | 'denied' = deps.initialPermission?.() ? 'granted' : 'denied'
  let clickListener: (() => void) | null = null

  function ensureClickListener(): void {
    if (clickListener) return
    const host = deps.host()
    if (!host) return
    clickListener = host.onNotificationClicked((id) => {
      const action = clickActions.get(id)
      if (!action) return
      clickActions.delete(id)
      try {
        action()
      }
      catch (error) {
        console.warn('[Notify] click action failed', error)
      }
    })
  }

  async function requestPermission(): Promise<boolean> {
    const host = deps.host()
    const granted = host ? await host.requestNotificationPermission().then(answer => answer === true, () => false) : false
    permission = granted ? 'granted' : 'denied'
    ensureClickListener()
    return granted
  }

  async function showNotification(title: string, body: string, options: { force?: boolean, silent?: boolean, onClick?: () => void } = {}): Promise<void> {
    if (permission !== 'granted') return
    if (deps.isFocused() && !options.force) return
    const host = deps.host()
    if (!host) return
    const id = uuid()
    if (options.onClick) {
      clickActions.set(id, options.onClick)
      while (clickActions.size > MAX_CLICK_ACTIONS) clickActions.delete(clickActions.keys().next().value!)
    }
    ensureClickListener()
    try {
      await host.notify(id, title, body, options.silent === true)
    }
    catch {
      clickActions.delete(id)
    }
  }

  async function deliver(request: NotificationRequest, sound: NotificationSound, mode: NotifyMode): Promise<void> {
    if (!request.requested && deps.doNotDisturb?.()) return
    const show = mode === 'always' || (mode === 'whenAway' && !deps.isFocused())
    if (!sound && !show) return
    const play = sound === 'mention' ? deps.playMentionSound : sound === 'message' ? deps.playMessageSound : null
    const audible = play ? await Promise.resolve().then(play).then(Boolean, () => false) : false
    if (show) await showNotification(request.title, request.body, { force: mode === 'always', silent: audible, onClick: request.onClick })
  }

  function forgetOldDeliveries(): void {
    const cutoff = now() - DELIVERED_MEMORY_MS
    for (const [id, at] of delivered) {
      if (at > cutoff) break
      delivered.delete(id)
    }
  }

  function notify(request: NotificationRequest): void {
    if (!request.sound && request.notify === 'never') return
    const key = request.messageId
    if (!key) {
      void deliver(request, request.sound, request.notify)
      return
    }
    forgetOldDeliveries()
    if (delivered.has(key)) return
    const entry = pending.get(key)
    if (entry) {
      if (PRIORITY[request.kind] > PRIORITY[entry.best.kind]) entry.best = request
      if (SOUND_RANK(request.sound) > SOUND_RANK(entry.sound)) entry.sound = request.sound
      if (entry.mode === 'never' && request.notify !== 'never') entry.mode = request.notify
      return
    }
    const fresh: Pending = {
      best: request,
      sound: request.sound,
      mode: request.notify,
      timer: setTimeout(() => {
        pending.delete(key)
        forgetOldDeliveries()
        // Re-inserted so the map stays in delivery order for the expiry sweep.
        delivered.delete(key)
        delivered.set(key, now())
        void deliver(fresh.best, fresh.sound, fresh.mode)
      }, COALESCE_MS),
    }
    pending.set(key, fresh)
  }

  /** Drops every request still waiting (the connection went away). */
  function cancelPending(): void {
    for (const entry of pending.values()) clearTimeout(entry.timer)
    pending.clear()
  }

  return {
    notify,
    requestPermission,
    showNotification,
    isAway: () => !deps.isFocused(),
    permissionState: () => permission,
    cancelPending,
    /** For the benchmarks: remembered ids and stored click actions. */
    sizes: () => ({ delivered: delivered.size, clickActions: clickActions.size, pending: pending.size }),
  }
}

export type NotificationPolicy = ReturnType<typeof createNotificationPolicy>
