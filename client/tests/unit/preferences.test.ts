// @vitest-environment-options {"settings": {"handleDisabledFileLoadingAsSuccess": true}}
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import {
  applyInitialAppearance,
  chooseLanguage,
  DEFAULT_PREFERENCES,
  loadPreferencesAndLanguage,
  readPreferences,
  usePreferencesStore,
} from '../../stores/preferences'
import { useTheme } from '../../theme/engine'
import { StorageKeys } from '../../utils/storage-keys'

const stored = () => JSON.parse(localStorage.getItem(StorageKeys.preferences)!)

beforeEach(async () => {
  localStorage.clear()
  // The theme engine lives for the client run; it starts again from the cleared storage.
  await useTheme().initTheme()
  setActivePinia(createPinia())
  // A store of an earlier test would go on copying the engine's changes into storage.
  onTestFinished(() => usePreferencesStore().$dispose())
})

describe('reading the stored preferences', () => {
  it('starts from the defaults when nothing is stored or the text is unreadable', () => {
    expect(readPreferences(null)).toEqual({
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
    localStorage.setItem(StorageKeys.preferences, '{"locale":')
    const preferences = usePreferencesStore()
    expect(Object.fromEntries(Object.keys(DEFAULT_PREFERENCES).map(key => [key, preferences[key as keyof typeof DEFAULT_PREFERENCES]])))
      .toEqual(DEFAULT_PREFERENCES)
  })

  it.each([
    ['an empty value', { themeName: '', locale: '' }, { themeName: 'default', locale: 'en' }],
    ['stored values', { themeMode: 'system', themeName: 'my theme', locale: 'tr', chatFont: 'lora', timeFormat: '12h', mentionSound: 'none', soundVolume: 0 },
      { themeMode: 'system', themeName: 'my theme', locale: 'tr', chatFont: 'lora', timeFormat: '12h', mentionSound: 'none', soundVolume: 0 }],
    ['a volume that is not a number', { soundVolume: '80' }, { soundVolume: 50 }],
    ['a volume out of range', { soundVolume: 250 }, { soundVolume: 100 }],
    ['the unreads menu as a truthy non-boolean', { showUnreadsMenu: 'true' }, { showUnreadsMenu: false }],
    ['the unreads menu as true', { showUnreadsMenu: true }, { showUnreadsMenu: true }],
    ['another spelling of pinned and rounded', { messageToolbarPosition: 'Pinned', avatarShape: 'square' }, { messageToolbarPosition: 'follow', avatarShape: 'circle' }],
    ['pinned and rounded', { messageToolbarPosition: 'pinned', avatarShape: 'rounded' }, { messageToolbarPosition: 'pinned', avatarShape: 'rounded' }],
    ['values outside their sets', { themeMode: 'sepia', chatFont: 'comic', chatFontSize: 'huge', avatarSize: 7, messageSound: 'gong' },
      { themeMode: 'dark', chatFont: 'system', chatFontSize: 'normal', avatarSize: 'normal', messageSound: 'soft' }],
  ])('takes %s as specified', (_case, object, expected) => {
    expect(readPreferences(object)).toMatchObject(expected)
  })
})

describe('the preferences store', () => {
  it('writes the whole object after every change and offers the unreads switch under its menu name', () => {
    const preferences = usePreferencesStore()
    preferences.soundVolume = 75
    expect(stored()).toEqual({ ...DEFAULT_PREFERENCES, soundVolume: 75 })
    preferences.showUnreadsPanel = true
    expect(stored().showUnreadsMenu).toBe(true)
    expect(preferences.showUnreadsMenu).toBe(true)
  })

  it('does not rewrite storage when it loads, and reloads on demand', () => {
    localStorage.setItem(StorageKeys.preferences, JSON.stringify({ locale: 'tr', futureField: 1 }))
    const preferences = usePreferencesStore()
    expect(preferences.locale).toBe('tr')
    localStorage.setItem(StorageKeys.preferences, JSON.stringify({ locale: 'en', avatarSize: 'large', futureField: 2 }))
    preferences.loadFromStorage()
    expect(preferences.avatarSize).toBe('large')
    expect(stored().futureField).toBe(2)
  })

  it('sets the theme and chat font in the preference and in their own keys at once', async () => {
    const preferences = usePreferencesStore()
    preferences.chooseThemeMode('light')
    await preferences.chooseThemeName('coffee')
    preferences.chooseChatFont('nope')
    preferences.chooseChatFontSize('larger')
    expect(stored()).toMatchObject({ themeMode: 'light', themeName: 'coffee', chatFont: 'system', chatFontSize: 'larger' })
    expect(localStorage.getItem(StorageKeys.themeMode)).toBe('light')
    expect(localStorage.getItem(StorageKeys.themeName)).toBe('coffee')
    expect(localStorage.getItem(StorageKeys.chatFontSize)).toBe('larger')
    expect(document.documentElement.dataset.themeName).toBe('coffee')
  })
})

describe('one holder of the theme mode', () => {
  // Every way of changing the mode must end in the same place, or the next synchronisation
  // pushes a mode the user no longer sees.
  it.each<[string, () => unknown]>([
    ['the store field', () => (usePreferencesStore().themeMode = 'light')],
    ['the store\'s choice', () => usePreferencesStore().chooseThemeMode('light')],
    ['the engine\'s setter', () => useTheme().setTheme('light')],
    ['the engine\'s toggle', () => useTheme().toggleDarkMode()],
  ])('through %s', async (_case, change) => {
    const preferences = usePreferencesStore()
    await change()
    expect(preferences.themeMode).toBe('light')
    expect(useTheme().currentMode.value).toBe('light')
    expect(localStorage.getItem(StorageKeys.themeMode)).toBe('light')
    expect(stored().themeMode).toBe('light')
    expect(document.documentElement.dataset.theme).toBe('light')
  })

  it('takes the engine\'s keys over a stale copy in the stored object at start', async () => {
    localStorage.setItem(StorageKeys.preferences, JSON.stringify({ themeMode: 'light', themeName: 'coffee', locale: 'tr' }))
    localStorage.setItem(StorageKeys.themeMode, 'system')
    await applyInitialAppearance()
    const preferences = usePreferencesStore()
    preferences.loadFromStorage()
    expect(preferences).toMatchObject({ themeMode: 'system', themeName: 'default', locale: 'tr' })
    preferences.soundVolume = 10
    expect(stored()).toMatchObject({ themeMode: 'system', themeName: 'default', locale: 'tr', soundVolume: 10 })
  })
})

describe('start-up', () => {
  it('applies the stored theme and chat font before any page', async () => {
    localStorage.setItem(StorageKeys.themeMode, 'light')
    localStorage.setItem(StorageKeys.themeName, 'sanctum')
    localStorage.setItem(StorageKeys.chatFont, 'departure-mono')
    localStorage.setItem(StorageKeys.chatFontSize, 'small')
    await applyInitialAppearance()
    const root = document.documentElement
    expect(root.dataset.theme).toBe('light')
    expect(root.dataset.themeName).toBe('sanctum')
    expect(root.style.getPropertyValue('--font-family-chat')).toBe('"Departure Mono", monospace')
    expect(root.style.getPropertyValue('--font-size-chat')).toBe('13px')
  })

  it.each([
    ['nothing stored', null, 'en'],
    ['Turkish stored', { locale: 'tr' }, 'tr'],
  ])('switches the language to the preference with %s', async (_case, object, locale) => {
    if (object) localStorage.setItem(StorageKeys.preferences, JSON.stringify(object))
    // The layer's own detection picked Turkish from the cookie or platform; the preference decides.
    const i18n = { setLocale: vi.fn(async () => {}) }
    await loadPreferencesAndLanguage(i18n)
    expect(i18n.setLocale).toHaveBeenCalledExactlyOnceWith(locale)
  })

  it('survives a failed language switch', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await expect(loadPreferencesAndLanguage({ setLocale: () => Promise.reject(new Error('catalog')) })).resolves.toBeUndefined()
    expect(warn).toHaveBeenCalled()
    warn.mockRestore()
  })
})

describe('choosing the language in the settings', () => {
  it('sets the preference, switches the language and tells the server, ignoring its failure', async () => {
    const i18n = { setLocale: vi.fn() }
    const api = { put: vi.fn(() => Promise.reject(new Error('offline'))) }
    await chooseLanguage('tr', i18n, api)
    expect(usePreferencesStore().locale).toBe('tr')
    expect(i18n.setLocale).toHaveBeenCalledWith('tr')
    expect(api.put).toHaveBeenCalledWith('/api/v1/auth/locale', { locale: 'tr' })
  })
})
