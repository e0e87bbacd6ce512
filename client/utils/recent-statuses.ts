// The user's recent custom statuses, per server in local storage. The older single list of
// earlier versions is copied to a server's key the first time that server reads it.
import { StorageKeys } from './storage-keys'
import { parseRecent, withRecent, type RecentStatus } from './status-expiry'

export function readRecentStatuses(serverUrl: string, storage: Storage | null = globalThis.localStorage ?? null): RecentStatus[] {
  try {
    const own = parseRecent(storage?.getItem(StorageKeys.recentStatuses(serverUrl)) ?? null)
    if (own) return own
    const legacy = parseRecent(storage?.getItem(StorageKeys.recentStatusesLegacy) ?? null)
    if (!legacy) return []
    storage?.setItem(StorageKeys.recentStatuses(serverUrl), JSON.stringify(legacy))
    return legacy
  }
  catch {
    return []
  }
}

/** Puts `entry` first (see withRecent), stores and answers the new list. */
export function rememberRecentStatus(serverUrl: string, entry: RecentStatus, storage: Storage | null = globalThis.localStorage ?? null): RecentStatus[] {
  const list = withRecent(readRecentStatuses(serverUrl, storage), entry)
  try {
    storage?.setItem(StorageKeys.recentStatuses(serverUrl), JSON.stringify(list))
  }
  catch {
    // A full storage loses the list, not the status.
  }
  return list
}
