// @vitest-environment-options {"settings": {"handleDisabledFileLoadingAsSuccess": true}}
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  applyInitialAppearance,
  chooseLanguage,
  DEFAULT_PREFERENCES,
  loadPreferencesAndLanguage,
  readPreferences,
  usePreferencesStore,
} from '../../stores/preferences'
import { StorageKeys } from '../../utils/storage-keys'

const stored = () => JSON.parse(localStorage.getItem(StorageKeys.preferences)!)

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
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
    expect({ ...usePreferencesStore().$state }).toMatchObject(DEFAULT_PREFERENCES)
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

  it('sets the theme and chat font in the preference and in their own keys at once', () => {
    const preferences = usePreferencesStore()
    preferences.chooseThemeMode('light')
    preferences.chooseThemeName('coffee')
    preferences.chooseChatFont('nope')
    preferences.chooseChatFontSize('larger')
    expect(stored()).toMatchObject({ themeMode: 'light', themeName: 'coffee', chatFont: 'system', chatFontSize: 'larger' })
    expect(localStorage.getItem(StorageKeys.themeMode)).toBe('light')
    expect(localStorage.getItem(StorageKeys.themeName)).toBe('coffee')
    expect(localStorage.getItem(StorageKeys.chatFontSize)).toBe('larger')
    expect(document.documentElement.dataset.themeName).toBe('coffee')
  })
})

describe('start-up', () => {
  it('applies the stored theme and chat font before any page', () => {
    localStorage.setItem(StorageKeys.themeMode, 'light')
    localStorage.setItem(StorageKeys.themeName, 'sanctum')
    localStorage.setItem(StorageKeys.chatFont, 'departure-mono')
    localStorage.setItem(StorageKeys.chatFontSize, 'small')
    applyInitialAppearance()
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
