// The global preferences: one set for the client run, kept in local storage.
import { defineStore } from 'pinia'
import { computed, reactive, toRefs, watch } from 'vue'
import { isThemeMode, type ThemeMode } from '../theme/palette'
import { useTheme } from '../theme/engine'
import { isTimeFormat, type TimeFormat } from '../utils/time-format'
import {
  initChatFont,
  isAvatarSize,
  isChatFontId,
  isChatFontSize,
  setChatFont,
  setChatFontSize,
  type AvatarSize,
  type ChatFontSize,
} from '../utils/fonts'
import { isSoundId, type SoundId } from '../utils/sounds'
import { readJson, StorageKeys } from '../utils/storage-keys'

export const SUPPORTED_LOCALES = ['en', 'tr'] as const
export type AppLocale = typeof SUPPORTED_LOCALES[number]

export function isAppLocale(value: unknown): value is AppLocale {
  return (SUPPORTED_LOCALES as readonly unknown[]).includes(value)
}

export type MessageToolbarPosition = 'follow' | 'pinned'
export type AvatarShape = 'circle' | 'rounded'

export interface GlobalPreferences {
  themeMode: ThemeMode
  themeName: string
  locale: AppLocale
  chatFont: string
  chatFontSize: ChatFontSize
  avatarSize: AvatarSize
  timeFormat: TimeFormat
  messageSound: SoundId
  mentionSound: SoundId
  /** 0 to 100. */
  soundVolume: number
  showUnreadsMenu: boolean
  messageToolbarPosition: MessageToolbarPosition
  avatarShape: AvatarShape
}

export const DEFAULT_PREFERENCES: Readonly<GlobalPreferences> = Object.freeze({
  themeMode: 'dark',
  themeName: 'default',
  locale: 'en',
  chatFont: 'system',
  chatFontSize: 'normal',
  avatarSize: 'normal',
  timeFormat: 'auto',
  messageSound: 'soft',
  mentionSound: 'chime',
  soundVolume: 50,
  showUnreadsMenu: false,
  messageToolbarPosition: 'follow',
  avatarShape: 'circle',
})

/** The preferences that follow the signed-in user's server-side preferences. */
export const SYNCED_PREFERENCE_KEYS = [
  'themeMode',
  'themeName',
  'locale',
  'chatFont',
  'chatFontSize',
  'avatarSize',
  'timeFormat',
  'messageSound',
  'mentionSound',
  'soundVolume',
  'messageToolbarPosition',
  'avatarShape',
] as const satisfies readonly (keyof GlobalPreferences)[]

export type SyncedPreferenceKey = typeof SYNCED_PREFERENCE_KEYS[number]

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/**
 * The preferences a stored object gives: an absent or empty value gives the default, and so
 * does a value outside the field's set (such a value would only be pushed on to servers).
 */
export function readPreferences(stored: unknown): GlobalPreferences {
  const source = isObject(stored) ? stored : {}
  const pick = <K extends keyof GlobalPreferences>(key: K, valid: (value: unknown) => boolean): GlobalPreferences[K] => {
    const value = source[key]
    return value !== undefined && value !== null && value !== '' && valid(value)
      ? value as GlobalPreferences[K]
      : DEFAULT_PREFERENCES[key]
  }
  const volume = source.soundVolume
  return {
    themeMode: pick('themeMode', isThemeMode),
    themeName: pick('themeName', value => typeof value === 'string'),
    locale: pick('locale', isAppLocale),
    chatFont: pick('chatFont', isChatFontId),
    chatFontSize: pick('chatFontSize', isChatFontSize),
    avatarSize: pick('avatarSize', isAvatarSize),
    timeFormat: pick('timeFormat', isTimeFormat),
    messageSound: pick('messageSound', isSoundId),
    mentionSound: pick('mentionSound', isSoundId),
    soundVolume: typeof volume === 'number' && Number.isFinite(volume)
      ? Math.min(100, Math.max(0, volume))
      : DEFAULT_PREFERENCES.soundVolume,
    showUnreadsMenu: source.showUnreadsMenu === true,
    messageToolbarPosition: source.messageToolbarPosition === 'pinned' ? 'pinned' : 'follow',
    avatarShape: source.avatarShape === 'rounded' ? 'rounded' : 'circle',
  }
}

type OwnPreferences = Omit<GlobalPreferences, 'themeMode' | 'themeName'>

/** The stored preferences apart from the theme, which the theme engine holds. */
function readOwnPreferences(): OwnPreferences {
  const { themeMode: _mode, themeName: _name, ...own } = readPreferences(readJson(StorageKeys.preferences, null))
  return own
}

export const usePreferencesStore = defineStore('globalPreferences', () => {
  // The theme engine is the one holder of the theme mode and name: every way of changing them
  // (these fields, the engine's own operations such as toggleDarkMode) goes through it, and
  // the fields here and their copy in the stored object follow it. The copy is written, never
  // read back: the engine's keys decide which theme a start shows.
  const theme = useTheme()
  const state = reactive<OwnPreferences>(readOwnPreferences())
  let loading = false

  function loadFromStorage(): void {
    loading = true
    try {
      Object.assign(state, readOwnPreferences())
    }
    finally {
      loading = false
    }
  }

  // Written in full after every change of any field; a failed write is harmless.
  watch([state, theme.currentMode, theme.currentThemeName], ([own, themeMode, themeName]) => {
    if (loading) return
    try {
      globalThis.localStorage?.setItem(StorageKeys.preferences, JSON.stringify({ themeMode, themeName, ...own }))
    }
    catch {
      // Quota or private mode: the choice lasts for this run only.
    }
  }, { deep: true, flush: 'sync' })

  const themeMode = computed<ThemeMode>({
    get: () => theme.currentMode.value,
    set: (mode) => {
      void theme.setTheme(mode)
    },
  })

  const themeName = computed<string>({
    get: () => theme.currentThemeName.value,
    set: (name) => {
      void theme.setThemeName(name)
    },
  })

  const showUnreadsPanel = computed({
    get: () => state.showUnreadsMenu,
    set: (value: boolean) => {
      state.showUnreadsMenu = value
    },
  })

  // The theme engine ignores a mode outside the set; the answer settles once the theme shows.
  function chooseThemeMode(mode: ThemeMode): Promise<void> {
    return theme.setTheme(mode)
  }

  function chooseThemeName(name: string): Promise<void> {
    return theme.setThemeName(name)
  }

  // The chat font also keeps keys of its own; these set both at once.
  function chooseChatFont(id: string): void {
    setChatFont(id)
    state.chatFont = isChatFontId(id) ? id : 'system'
  }

  function chooseChatFontSize(id: string): void {
    setChatFontSize(id)
    state.chatFontSize = isChatFontSize(id) ? id : 'normal'
  }

  return {
    ...toRefs(state),
    themeMode,
    themeName,
    showUnreadsPanel,
    loadFromStorage,
    chooseThemeMode,
    chooseThemeName,
    chooseChatFont,
    chooseChatFontSize,
  }
})

/**
 * Theme and chat font on the document before the first page is drawn. Settles at once for the
 * default theme; another built-in theme first loads its palettes.
 */
export function applyInitialAppearance(): Promise<void> {
  initChatFont()
  return useTheme().initTheme()
}

/** The part of the localisation layer the preferences drive. */
export interface LanguageSwitcher {
  setLocale(locale: AppLocale): unknown
}

/**
 * Loads the preferences and switches the interface language to their `locale`. The layer's
 * own detection (cookie, platform language) ran before; the preference decides.
 */
export async function loadPreferencesAndLanguage(i18n: LanguageSwitcher): Promise<void> {
  const preferences = usePreferencesStore()
  preferences.loadFromStorage()
  try {
    await i18n.setLocale(preferences.locale)
  }
  catch (error) {
    console.warn('[Preferences] language switch failed', error)
  }
}

/**
 * The settings page's language choice: the preference, the interface language, and the
 * server's copy through `api` (its failure is ignored).
 */
export async function chooseLanguage(
  locale: AppLocale,
  i18n: LanguageSwitcher,
  api?: { put(path: string, body: unknown): Promise<unknown> },
): Promise<void> {
  if (!isAppLocale(locale)) return
  usePreferencesStore().locale = locale
  try {
    await i18n.setLocale(locale)
  }
  catch (error) {
    console.warn('[Preferences] language switch failed', error)
  }
  await api?.put('/api/v1/auth/locale', { locale }).catch(() => {})
}
