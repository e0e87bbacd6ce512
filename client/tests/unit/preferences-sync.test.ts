// @vitest-environment-options {"settings": {"handleDisabledFileLoadingAsSuccess": true}}
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi, type Mock } from 'vitest'
import { nextTick, ref } from 'vue'
import { usePreferencesStore, type AppLocale } from '../../stores/preferences'
import { createPreferenceSync, PREFERENCES_PATH, type PreferenceServer, type PreferenceSync, type PreferenceUser } from '../../stores/preferences-sync'
import { createCustomTheme } from '../../theme/custom'
import { useTheme } from '../../theme/engine'

type Body = Record<string, unknown>

/** A stand-in server: its signed-in user (reactive) and a preferences endpoint that may refuse bodies. */
function fakeServer(key: string, preferences: unknown = {}, refuse: (body: Body) => boolean = () => false) {
  const user = ref<PreferenceUser | null>(null)
  const put = vi.fn(async (_path: string, body: Body) => {
    if (refuse(body)) throw { error: 'unknown key', status: 400 }
    return {}
  })
  const server: PreferenceServer = { key, api: { put }, user: () => user.value }
  return {
    server,
    put,
    bodies: () => put.mock.calls.map(([path, body]) => {
      expect(path).toBe(PREFERENCES_PATH)
      return body
    }),
    signIn: (id = 'u1') => {
      user.value = { id, preferences }
    },
    signOut: () => {
      user.value = null
    },
  }
}

const LOCAL_DEFAULTS = {
  themeMode: 'dark', themeName: 'default', locale: 'en', chatFont: 'system', chatFontSize: 'normal', avatarSize: 'normal',
  timeFormat: 'auto', messageSound: 'soft', mentionSound: 'chime', soundVolume: 50, messageToolbarPosition: 'follow', avatarShape: 'circle',
}

let sync: PreferenceSync
let setLanguage: Mock<(locale: AppLocale) => unknown>

beforeEach(async () => {
  vi.useFakeTimers()
  localStorage.clear()
  // The theme engine lives for the client run; it starts again from the cleared storage.
  await useTheme().initTheme()
  setActivePinia(createPinia())
  // A store of an earlier test would go on copying the engine's changes into storage.
  onTestFinished(() => usePreferencesStore().$dispose())
  setLanguage = vi.fn()
  sync = createPreferenceSync({ setLanguage })
})

afterEach(async () => {
  await sync.stop()
  vi.useRealTimers()
})

describe('signing in', () => {
  it('applies valid server values key by key and pushes back only what differs', async () => {
    const a = fakeServer('a', {
      ...LOCAL_DEFAULTS,
      themeMode: 'light',
      locale: 'tr',
      chatFontSize: 'large',
      soundVolume: 'loud',
      avatarSize: 'huge',
      timeFormat: '',
      messageToolbarPosition: 'pinned',
    })
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()

    const preferences = usePreferencesStore()
    expect(preferences).toMatchObject({ themeMode: 'light', locale: 'tr', chatFontSize: 'large', messageToolbarPosition: 'pinned', soundVolume: 50, avatarSize: 'normal' })
    expect(document.documentElement.dataset.theme).toBe('light')
    expect(document.documentElement.style.getPropertyValue('--font-size-chat')).toBe('15px')
    expect(setLanguage).toHaveBeenCalledExactlyOnceWith('tr')
    // The refused values and the empty one go back as the local values.
    expect(a.bodies()).toEqual([{ soundVolume: 50, avatarSize: 'normal', timeFormat: 'auto' }])
    expect(sync.syncedState('a')).toMatchObject({ themeMode: 'light', soundVolume: 50 })
  })

  it('treats a list or a missing object as empty server preferences and pushes everything', async () => {
    const a = fakeServer('a', ['not', 'an', 'object'])
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([LOCAL_DEFAULTS])
  })

  it('sends nothing when the server already holds the local values', async () => {
    const a = fakeServer('a', { ...LOCAL_DEFAULTS, sidebarSectionOrder: ['x'] })
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()
    expect(a.put).not.toHaveBeenCalled()
  })

  it('does not apply a custom theme this machine lacks, and pushes the local name back', async () => {
    const a = fakeServer('a', { ...LOCAL_DEFAULTS, themeName: 'Elsewhere' })
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()
    expect(usePreferencesStore().themeName).toBe('default')
    expect(a.bodies()).toEqual([{ themeName: 'default' }])
  })

  it('applies a custom theme this machine knows', async () => {
    useTheme().addCustomTheme(createCustomTheme('Mine', 'dark', { '--color-bg-base': '#000000' }))
    const a = fakeServer('a', { ...LOCAL_DEFAULTS, themeName: 'Mine' })
    a.signIn()
    await sync.setActiveServer(a.server)
    expect(usePreferencesStore().themeName).toBe('Mine')
    expect(document.documentElement.dataset.themeName).toBe('Mine')
    useTheme().removeCustomTheme('Mine')
  })
})

describe('pushing later changes', () => {
  async function signedIn(preferences: unknown = LOCAL_DEFAULTS, refuse?: (body: Body) => boolean) {
    const a = fakeServer('a', preferences, refuse)
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()
    a.put.mockClear()
    return a
  }

  it('saves once, 800 ms after the last of two changes 500 ms apart', async () => {
    const a = await signedIn()
    const preferences = usePreferencesStore()
    preferences.avatarSize = 'large'
    await vi.advanceTimersByTimeAsync(500)
    preferences.timeFormat = '24h'
    await vi.advanceTimersByTimeAsync(799)
    expect(a.put).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(a.bodies()).toEqual([{ avatarSize: 'large', timeFormat: '24h' }])
  })

  it('pushes a theme changed through the theme engine alone, not the value the store held before', async () => {
    const a = await signedIn()
    await useTheme().toggleDarkMode()
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ themeMode: 'light' }])

    a.put.mockClear()
    await useTheme().setThemeName('sanctum')
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ themeName: 'sanctum' }])
  })

  it('ignores a change of the local-only unreads switch', async () => {
    const a = await signedIn()
    usePreferencesStore().showUnreadsPanel = true
    await vi.runAllTimersAsync()
    expect(a.put).not.toHaveBeenCalled()
  })

  it('retries once without the keys an older server refuses', async () => {
    const { avatarShape: _shape, messageToolbarPosition: _position, ...older } = LOCAL_DEFAULTS
    const a = fakeServer('a', older, body => 'avatarShape' in body || 'messageToolbarPosition' in body)
    a.signIn()
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ messageToolbarPosition: 'follow', avatarShape: 'circle' }])

    a.put.mockClear()
    const preferences = usePreferencesStore()
    preferences.avatarShape = 'rounded'
    preferences.soundVolume = 80
    await vi.runAllTimersAsync()
    // Pushed against the server's state, which still lacks both keys.
    expect(a.bodies()).toEqual([{ messageToolbarPosition: 'follow', avatarShape: 'rounded', soundVolume: 80 }, { soundVolume: 80 }])

    // The reduced save counted: the next change sends only itself.
    a.put.mockClear()
    preferences.soundVolume = 85
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ soundVolume: 85 }])
  })

  it('falls back to the server state when every attempt fails, so the next change resends it', async () => {
    let down = true
    const a = await signedIn(LOCAL_DEFAULTS, () => down)
    const preferences = usePreferencesStore()
    preferences.mentionSound = 'bell'
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ mentionSound: 'bell' }])
    expect(sync.syncedState('a')).toMatchObject({ mentionSound: 'chime' })

    down = false
    a.put.mockClear()
    preferences.chatFont = 'inter'
    await vi.runAllTimersAsync()
    expect(a.bodies()).toEqual([{ chatFont: 'inter', mentionSound: 'bell' }])
  })

  it('stops pushing once the user signs out', async () => {
    const a = await signedIn()
    a.signOut()
    await nextTick()
    expect(sync.syncedState('a')).toBeNull()
    usePreferencesStore().soundVolume = 10
    await vi.runAllTimersAsync()
    expect(a.put).not.toHaveBeenCalled()
  })
})

describe('changing the active server', () => {
  it('sends the pending save to the previous server at once and takes the next server\'s values', async () => {
    const a = fakeServer('a', LOCAL_DEFAULTS)
    const { soundVolume: _volume, ...withoutVolume } = LOCAL_DEFAULTS
    const b = fakeServer('b', { ...withoutVolume, themeMode: 'light', themeName: 'dracula', locale: 'tr' })
    a.signIn()
    b.signIn('u2')
    await sync.setActiveServer(a.server)
    await vi.runAllTimersAsync()

    usePreferencesStore().soundVolume = 30
    await vi.advanceTimersByTimeAsync(100)
    await sync.setActiveServer(b.server)
    expect(a.bodies()).toEqual([{ soundVolume: 30 }])

    const preferences = usePreferencesStore()
    expect(preferences).toMatchObject({ themeMode: 'light', themeName: 'dracula', locale: 'tr' })
    // Dracula's palettes load on first use; the document shows it once they are here.
    await vi.waitFor(() => expect(document.documentElement.dataset.themeName).toBe('dracula'))
    expect(setLanguage).toHaveBeenLastCalledWith('tr')
    await vi.runAllTimersAsync()
    expect(b.bodies()).toEqual([{ soundVolume: 30 }])
    expect(a.put).toHaveBeenCalledTimes(1)

    // The previous server's watcher is stopped: its sign-in changes no longer apply.
    a.signOut()
    await nextTick()
    expect(sync.syncedState('a')).not.toBeNull()
  })

  it('applies and pushes when a user signs in on the active server later', async () => {
    const a = fakeServer('a', { ...LOCAL_DEFAULTS, avatarSize: 'largest' })
    await sync.setActiveServer(a.server)
    expect(sync.syncedState('a')).toBeNull()
    a.signIn()
    await nextTick()
    await vi.runAllTimersAsync()
    expect(usePreferencesStore().avatarSize).toBe('largest')
    expect(a.put).not.toHaveBeenCalled()
  })
})
