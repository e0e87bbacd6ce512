// Keeps the global preferences in step with the signed-in user's preferences on the active server.
import { effectScope, watch, type WatchStopHandle } from 'vue'
import { isBuiltInThemeName } from '../theme/builtin'
import { useTheme, type ThemeEngine } from '../theme/engine'
import { isThemeMode } from '../theme/palette'
import { isTimeFormat } from '../utils/time-format'
import { isAvatarSize, isChatFontId, isChatFontSize } from '../utils/fonts'
import { isSoundId } from '../utils/sounds'
import {
  isAppLocale,
  SYNCED_PREFERENCE_KEYS,
  usePreferencesStore,
  type AppLocale,
  type GlobalPreferences,
  type SyncedPreferenceKey,
} from './preferences'

export const PREFERENCES_PATH = '/api/v1/auth/preferences'
export const PUSH_DELAY_MS = 800

// Keys older servers may not know; a rejected push is retried without them.
const OPTIONAL_KEYS: readonly SyncedPreferenceKey[] = ['messageToolbarPosition', 'avatarShape']

export interface PreferenceApi {
  put(path: string, body: Record<string, unknown>): Promise<unknown>
}

export interface PreferenceUser {
  id: string
  /** The server-side preferences object; a list or nothing counts as empty. */
  preferences?: unknown
}

/** One server as the synchronisation sees it. */
export interface PreferenceServer {
  /** Identifies the server's record (its server key). */
  key: string
  api: PreferenceApi
  /** The signed-in user, read reactively (the auth store's user); null when signed out. */
  user(): PreferenceUser | null | undefined
}

export interface PreferenceSyncOptions {
  /** The interface language switcher (Part of the localisation layer). */
  setLanguage(locale: AppLocale): unknown
}

type ServerState = Record<string, unknown>
type SyncedState = Pick<GlobalPreferences, SyncedPreferenceKey>

interface ServerRecord {
  server: PreferenceServer
  /** The last state known to be on the server; null until a user is signed in. */
  synced: ServerState | null
}

const isObject = (value: unknown): value is ServerState =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const isEmpty = (value: unknown) => value === undefined || value === null || value === ''

// Which server values may be taken, key by key.
const ACCEPTS: Record<SyncedPreferenceKey, (value: unknown, theme: ThemeEngine) => boolean> = {
  themeMode: isThemeMode,
  themeName: (value, theme) => isBuiltInThemeName(value) || (typeof value === 'string' && !!theme.getCustomThemeByName(value)),
  locale: isAppLocale,
  chatFont: isChatFontId,
  chatFontSize: isChatFontSize,
  avatarSize: isAvatarSize,
  timeFormat: isTimeFormat,
  messageSound: isSoundId,
  mentionSound: isSoundId,
  soundVolume: value => typeof value === 'number' && value >= 0 && value <= 100,
  messageToolbarPosition: value => value === 'follow' || value === 'pinned',
  avatarShape: value => value === 'circle' || value === 'rounded',
}

export type PreferenceSync = ReturnType<typeof createPreferenceSync>

export function createPreferenceSync(options: PreferenceSyncOptions) {
  const preferences = usePreferencesStore()
  // The engine the preferences store follows (it holds the theme mode and name).
  const theme = useTheme()
  const records = new Map<string, ServerRecord>()
  // Its own scope: the watchers outlive the component that happens to start the synchronisation.
  const scope = effectScope(true)

  let active: ServerRecord | null = null
  let stopUserWatch: WatchStopHandle | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let pending: ServerRecord | null = null
  let applying = false

  function localState(): SyncedState {
    return Object.fromEntries(SYNCED_PREFERENCE_KEYS.map(key => [key, preferences[key]])) as SyncedState
  }

  function applyLocally(server: ServerState): void {
    applying = true
    try {
      for (const key of SYNCED_PREFERENCE_KEYS) {
        const value = server[key]
        if (isEmpty(value) || value === preferences[key] || !ACCEPTS[key](value, theme)) continue
        switch (key) {
          case 'themeMode':
            preferences.chooseThemeMode(value as GlobalPreferences['themeMode'])
            break
          case 'themeName':
            preferences.chooseThemeName(value as string)
            break
          case 'chatFont':
            preferences.chooseChatFont(value as string)
            break
          case 'chatFontSize':
            preferences.chooseChatFontSize(value as string)
            break
          case 'locale':
            preferences.locale = value as AppLocale
            Promise.resolve(options.setLanguage(value as AppLocale)).catch((error) => {
              console.warn('[Preferences] language switch failed', error)
            })
            break
          default:
            (preferences as unknown as Record<string, unknown>)[key] = value
        }
      }
    }
    finally {
      applying = false
    }
  }

  /** Sends the local values that differ from `against`; on failure the record falls back to it. */
  async function push(record: ServerRecord, against: ServerState): Promise<void> {
    const local = localState()
    const difference: Record<string, unknown> = {}
    for (const key of SYNCED_PREFERENCE_KEYS) {
      if (local[key] !== against[key]) difference[key] = local[key]
    }
    const recorded: ServerState = { ...local }
    record.synced = recorded
    const keys = Object.keys(difference)
    if (keys.length === 0) return

    try {
      await record.server.api.put(PREFERENCES_PATH, difference)
      return
    }
    catch {
      // Retried below without the keys an older server may refuse.
    }
    const reduced = Object.fromEntries(
      Object.entries(difference).filter(([key]) => !OPTIONAL_KEYS.includes(key as SyncedPreferenceKey)),
    )
    const reducedSize = Object.keys(reduced).length
    if (reducedSize > 0 && reducedSize < keys.length) {
      try {
        await record.server.api.put(PREFERENCES_PATH, reduced)
        return
      }
      catch {
        // Falls through: the next change retries against the server's state.
      }
    }
    // Unless the user signed out (or a newer push ran) meanwhile.
    if (record.synced === recorded) record.synced = against
  }

  function cancelTimer(): void {
    if (timer) clearTimeout(timer)
    timer = null
    pending = null
  }

  function flush(): Promise<void> {
    const record = pending
    cancelTimer()
    return record?.synced ? push(record, record.synced) : Promise.resolve()
  }

  function onUser(record: ServerRecord, userId: string): Promise<void> {
    if (!userId) {
      record.synced = null
      if (pending === record) cancelTimer()
      return Promise.resolve()
    }
    const user = record.server.user()
    const server = isObject(user?.preferences) ? user.preferences : {}
    applyLocally(server)
    return push(record, server)
  }

  /** Follows `server`'s signed-in user from now on; a save still waiting for the previous server goes out at once. */
  function setActiveServer(server: PreferenceServer | null): Promise<void> {
    if (server && active?.server === server) return Promise.resolve()
    const sent = flush()
    stopUserWatch?.()
    stopUserWatch = null
    active = null
    if (!server) return sent

    let record = records.get(server.key)
    if (record) record.server = server
    else records.set(server.key, (record = { server, synced: null }))
    active = record
    const current = record
    stopUserWatch = scope.run(() => watch(() => server.user()?.id ?? '', (id) => {
      void onUser(current, id)
    }, { immediate: true }))!
    return sent
  }

  // A change of a synchronised preference saves it a moment after the last change.
  scope.run(() => watch(SYNCED_PREFERENCE_KEYS.map(key => () => preferences[key]), () => {
    const record = active
    if (applying || !record?.synced) return
    if (timer) clearTimeout(timer)
    pending = record
    timer = setTimeout(() => {
      timer = null
      pending = null
      if (record.synced) void push(record, record.synced)
    }, PUSH_DELAY_MS)
  }, { flush: 'sync' }))

  /** Sends a waiting save and ends the synchronisation for good. */
  function stop(): Promise<void> {
    const sent = setActiveServer(null)
    scope.stop()
    return sent
  }

  return {
    setActiveServer,
    /** Sends a waiting save at once. */
    flush,
    stop,
    /** The state last recorded for a server, for diagnostics and tests. */
    syncedState: (key: string) => records.get(key)?.synced ?? null,
  }
}
