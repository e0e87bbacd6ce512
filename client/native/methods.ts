import hostNames from './bridge-names.json'
import { fnv1a32 } from './runtime'

// Bound methods are known by the hash of "<package>/<service pkg>.<Type>.<Method>".
// bridge-names.json is written by the host from its own registry (the package is
// its build setting of the same name); the unit tests check the tables below against it.
export const BRIDGE_PACKAGE: string = hostNames.package

export function methodId(pkg: string, type: string, method: string): number {
  return fnv1a32(`${BRIDGE_PACKAGE}/${pkg}.${type}.${method}`)
}

const shell = (m: string) => methodId('shell', 'NativeShell', m)
const update = (m: string) => methodId('update', 'Service', m)

export const Methods = {
  requestNotificationPermission: shell('RequestNotificationPermission'),
  notify: shell('Notify'),
  setBadge: shell('SetBadge'),
  fetchAnnouncement: shell('FetchAnnouncement'),
  openExternal: shell('OpenExternal'),
  readClipboardImage: shell('ReadClipboardImage'),
  readClipboardFiles: shell('ReadClipboardFiles'),
  takeDroppedFiles: shell('TakeDroppedFiles'),
  currentVersion: update('CurrentVersion'),
  updateEnabled: update('Enabled'),
  updateCheck: update('Check'),
  updateInstallBlocker: update('InstallBlocker'),
  updateSilent: update('Silent'),
  updateInstall: update('Install'),
  updateRestart: update('Restart'),
} as const

export const HostEvents = {
  filesDropped: 'korvaz:files-dropped',
  notificationClicked: 'korvaz:notification-clicked',
  downloadProgress: 'vornik:updater:download-progress',
} as const
