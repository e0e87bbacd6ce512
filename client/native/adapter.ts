import { HostEvents, Methods } from './methods'
import type { BridgeRuntime } from './runtime'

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
  const call = <T>(id: number, ...args: unknown[]) => bridge.call(id, args) as Promise<T>
  const nothing = async (p: Promise<unknown>) => {
    await p
  }

  return {
    requestNotificationPermission: () => call<boolean>(Methods.requestNotificationPermission),
    notify: (id, title, body, silent) => nothing(call(Methods.notify, id, title, body, silent)),
    setBadge: label => nothing(call(Methods.setBadge, label)),
    fetchAnnouncement: url => call<string>(Methods.fetchAnnouncement, url),
    openExternal: url => nothing(call(Methods.openExternal, url)),
    readClipboardImage: () => call<string>(Methods.readClipboardImage),
    readClipboardFiles: () => call<string>(Methods.readClipboardFiles),
    takeDroppedFiles: () => call<string>(Methods.takeDroppedFiles),
    onFilesDropped: callback =>
      bridge.on<{ target?: string }>(HostEvents.filesDropped, ev => callback(ev.data?.target ?? '')),
    onNotificationClicked: callback =>
      bridge.on<{ id?: string }>(HostEvents.notificationClicked, ev => callback(ev.data?.id ?? '')),
    update: {
      currentVersion: () => call<string>(Methods.currentVersion),
      enabled: () => call<boolean>(Methods.updateEnabled),
      async check(locale) {
        const info = await call<UpdateInfo | null>(Methods.updateCheck, locale)
        if (!info || typeof info !== 'object') return null
        return { version: info.version, notes: info.notes }
      },
      async installBlocker() {
        const blocker = await call<unknown>(Methods.updateInstallBlocker)
        return blocker === 'translocated' || blocker === 'readonly' ? blocker : ''
      },
      silent: () => call<boolean>(Methods.updateSilent),
      install: () => nothing(call(Methods.updateInstall)),
      restart: () => nothing(call(Methods.updateRestart)),
      onProgress: callback =>
        bridge.on<ProgressPayload>(HostEvents.downloadProgress, ev => callback(progressFraction(ev.data))),
    },
  }
}
