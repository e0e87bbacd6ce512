import { HostEvents, Methods } from './methods'
import { DEFAULT_CALL_TIMEOUT_MS, type BridgeRuntime } from './runtime'

/**
 * How long each call may wait for the host. The update service's state questions are answered
 * from memory, so a host silent for seconds is stuck, and their callers go on without the
 * answer (every API request waits for the current version). Desktop work (notifications, the
 * clipboard, opening a link) gets the runtime's default; network work the host's own time
 * limits (10 s for a page fetch, 30 s for the release manifest) with room to spare. The
 * download, the restart and a question the user has to answer take as long as they take.
 */
export const CALL_TIMEOUTS_MS = {
  state: 3_000,
  desktop: DEFAULT_CALL_TIMEOUT_MS,
  fetchAnnouncement: 15_000,
  updateCheck: 60_000,
  unlimited: 0,
} as const

export interface UpdateInfo {
  version: string
  notes: string
}

export type InstallBlocker = 'translocated' | 'readonly' | ''

export interface NativeShellAdapter {
  requestNotificationPermission: () => Promise<boolean>
  notify: (id: string, title: string, body: string, silent: boolean) => Promise<void>
  setBadge: (label: string) => Promise<void>
  fetchAnnouncement: (url: string) => Promise<string>
  openExternal: (url: string) => Promise<void>
  readClipboardImage: () => Promise<string>
  readClipboardFiles: () => Promise<string>
  takeDroppedFiles: () => Promise<string>
  onFilesDropped: (callback: (target: string) => void) => () => void
  onNotificationClicked: (callback: (id: string) => void) => () => void
  update: {
    currentVersion: () => Promise<string>
    enabled: () => Promise<boolean>
    check: (locale: string) => Promise<UpdateInfo | null>
    installBlocker: () => Promise<InstallBlocker>
    silent: () => Promise<boolean>
    install: () => Promise<void>
    restart: () => Promise<void>
    onProgress: (callback: (fraction: number) => void) => () => void
  }
}

interface ProgressPayload {
  written?: number
  total?: number
}

export function progressFraction(payload: ProgressPayload | null | undefined): number {
  const total = Number(payload?.total ?? 0)
  const written = Number(payload?.written ?? 0)
  if (!(total > 0)) return 0
  return Math.min(written / total, 1)
}

export function createNativeShell(bridge: BridgeRuntime): NativeShellAdapter {
  const call = <T>(id: number, ...args: unknown[]) => bridge.call(id, args, CALL_TIMEOUTS_MS.desktop) as Promise<T>
  const callWithin = <T>(timeoutMs: number, id: number, ...args: unknown[]) => bridge.call(id, args, timeoutMs) as Promise<T>
  const nothing = async (p: Promise<unknown>) => {
    await p
  }

  return {
    requestNotificationPermission: () => callWithin<boolean>(CALL_TIMEOUTS_MS.unlimited, Methods.requestNotificationPermission),
    notify: (id, title, body, silent) => nothing(call(Methods.notify, id, title, body, silent)),
    setBadge: label => nothing(call(Methods.setBadge, label)),
    fetchAnnouncement: url => callWithin<string>(CALL_TIMEOUTS_MS.fetchAnnouncement, Methods.fetchAnnouncement, url),
    openExternal: url => nothing(call(Methods.openExternal, url)),
    readClipboardImage: () => call<string>(Methods.readClipboardImage),
    readClipboardFiles: () => call<string>(Methods.readClipboardFiles),
    takeDroppedFiles: () => call<string>(Methods.takeDroppedFiles),
    onFilesDropped: callback =>
      bridge.on<{ target?: string }>(HostEvents.filesDropped, ev => callback(ev.data?.target ?? '')),
    onNotificationClicked: callback =>
      bridge.on<{ id?: string }>(HostEvents.notificationClicked, ev => callback(ev.data?.id ?? '')),
    update: {
      currentVersion: () => callWithin<string>(CALL_TIMEOUTS_MS.state, Methods.currentVersion),
      enabled: () => callWithin<boolean>(CALL_TIMEOUTS_MS.state, Methods.updateEnabled),
      async check(locale) {
        const info = await callWithin<UpdateInfo | null>(CALL_TIMEOUTS_MS.updateCheck, Methods.updateCheck, locale)
        if (!info || typeof info !== 'object') return null
        return { version: info.version, notes: info.notes }
      },
      async installBlocker() {
        const blocker = await callWithin<unknown>(CALL_TIMEOUTS_MS.state, Methods.updateInstallBlocker)
        return blocker === 'translocated' || blocker === 'readonly' ? blocker : ''
      },
      silent: () => callWithin<boolean>(CALL_TIMEOUTS_MS.state, Methods.updateSilent),
      install: () => nothing(callWithin(CALL_TIMEOUTS_MS.unlimited, Methods.updateInstall)),
      restart: () => nothing(callWithin(CALL_TIMEOUTS_MS.unlimited, Methods.updateRestart)),
      onProgress: callback =>
        bridge.on<ProgressPayload>(HostEvents.downloadProgress, ev => callback(progressFraction(ev.data))),
    },
  }
}
