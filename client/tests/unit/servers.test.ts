import { createPinia, setActivePinia } from 'pinia'
import { contrastRatio } from '../../utils/color'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServersStore } from '../../stores/servers'
import { setToken } from '../../api/tokens'
import { removeServerAndLeave, switchToServer } from '../../utils/servers-switching'
import type { ServerRecord } from '../../utils/servers'

function record(url: string, extra: Partial<ServerRecord> = {}): ServerRecord {
  return {
    url,
    slug: new URL(url).hostname.replace(/\./g, '-'),
    appName: 'Name',
    appUrl: '',
    addedAt: '2026-01-01T00:00:00.000Z',
    apiVersion: '1.0.0',
    features: [],
    wsPort: 9000,
    branding: null,
    defaultAvatar: null,
    channelPattern: null,
    ...extra,
  }
}

const stored = () => JSON.parse(localStorage.getItem('korvaz-servers') ?? 'null')

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('style')
})

describe('servers store', () => {
  it.each([
    ['nothing stored', null, []],
    ['unparsable content', '{oops', []],
    ['not a list', '{"url":"x"}', []],
    ['entries without an address', JSON.stringify([{ slug: 'x' }, record('https://a.example.com')]), ['https://a.example.com']],
  ])('loads %s', (_case, raw, urls) => {
    if (raw !== null) localStorage.setItem('korvaz-servers', raw)
    const store = useServersStore()
    store.loadFromStorage()
    expect(store.servers.map(s => s.url)).toEqual(urls)
  })

  it('merges a known address in place, keeping slug and addedAt', () => {
    const store = useServersStore()
    store.addServer(record('https://a.example.com', { appUrl: 'https://web.example.com', defaultAvatar: { mode: 'initials', style: 'shapes', initialStyle: 'dim' } }))
    store.addServer(record('https://b.example.com'))
    store.addServer(record('https://a.example.com', {
      slug: 'other', addedAt: '2030-01-01T00:00:00.000Z', appName: 'New', appUrl: '', apiVersion: '1.1.0',
      features: ['gifs'], wsPort: 0, branding: { primaryColor: '#fff' }, defaultAvatar: null,
      channelPattern: { enabled: true, style: 'waves' },
    }))
    expect(stored()).toEqual([
      {
        ...record('https://a.example.com'), appName: 'New', appUrl: 'https://web.example.com', apiVersion: '1.1.0',
        features: ['gifs'], wsPort: 0, branding: { primaryColor: '#fff' },
        defaultAvatar: { mode: 'initials', style: 'shapes', initialStyle: 'dim' }, channelPattern: { enabled: true, style: 'waves' },
      },
      record('https://b.example.com'),
    ])
  })

  it('removes a server: the first remaining one becomes active, its client goes, its tokens stay', () => {
    const store = useServersStore()
    for (const url of ['https://a.example.com', 'https://b.example.com', 'https://c.example.com']) store.addServer(record(url))
    setToken('https://b.example.com', { accessToken: 'a', refreshToken: 'r', userId: 'u' })
    store.setActiveServer('https://b.example.com')
    const client = store.getApiClient()
    store.removeServer('https://b.example.com')
    expect(store.activeServerUrl).toBe('https://a.example.com')
    expect(stored().map((s: ServerRecord) => s.url)).toEqual(['https://a.example.com', 'https://c.example.com'])
    expect(JSON.parse(localStorage.getItem('korvaz-server-tokens')!)).toHaveProperty(['https://b.example.com'])
    store.addServer(record('https://b.example.com'))
    expect(store.getApiClient('https://b.example.com')).not.toBe(client)

    store.removeServer('https://c.example.com')
    store.removeServer('https://a.example.com')
    store.removeServer('https://b.example.com')
    expect(store.activeServerUrl).toBeNull()
  })

  it('hands out one cached client per server, and none without a server', () => {
    const store = useServersStore()
    expect(store.getApiClient()).toBeNull()
    const a = store.getApiClient('https://a.example.com')
    expect(store.getApiClient('https://a.example.com')).toBe(a)
    store.setActiveServer('https://a.example.com')
    expect(store.getApiClient()).toBe(a)
    expect(a?.getBaseUrl()).toBe('https://a.example.com')
    expect(localStorage.getItem('korvaz-last-active-server')).toBe('https://a.example.com')
  })

  it('finds the earlier of two servers sharing a slug', () => {
    const store = useServersStore()
    store.addServer(record('https://a.example.com/api'))
    store.addServer(record('http://a.example.com'))
    expect(store.findServerBySlug('a-example-com')?.url).toBe('https://a.example.com/api')
    expect(store.findServerBySlug('nope')).toBeUndefined()
  })

  it.each<[string, string | null, string[], string]>([
    ['the last active one when accepted', 'https://b.example.com', ['https://b.example.com', 'https://c.example.com'], 'https://b.example.com'],
    ['the first accepted one otherwise', 'https://a.example.com', ['https://c.example.com'], 'https://c.example.com'],
    ['the last active one when none is accepted', 'https://b.example.com', [], 'https://b.example.com'],
    ['the first one as a last resort', null, [], 'https://a.example.com'],
    ['the first one when the last active is gone', 'https://gone.example.com', [], 'https://a.example.com'],
  ])('starts with %s', (_case, lastActive, accepted, expected) => {
    const store = useServersStore()
    for (const url of ['https://a.example.com', 'https://b.example.com', 'https://c.example.com']) store.addServer(record(url))
    if (lastActive) localStorage.setItem('korvaz-last-active-server', lastActive)
    expect(store.startupServer(url => accepted.includes(url))?.url).toBe(expected)
  })

  it('has no start-up server without servers', () => {
    expect(useServersStore().startupServer(() => true)).toBeUndefined()
  })
})

describe('branding', () => {
  const root = () => document.documentElement.style

  it('sets only non-empty fields, lets accentColor win, and clears exactly what it set', () => {
    root().setProperty('--color-bg-base', '#000000')
    const store = useServersStore()
    store.applyBranding({ primaryColor: '#111111', accentColor: '#222222', sidebarBgColor: '', sidebarTextColor: '#333333', logoUrl: 'https://x/logo.png' })
    expect(root().getPropertyValue('--color-accent-primary')).toBe('#222222')
    expect(root().getPropertyValue('--color-sidebar-text')).toBe('#333333')
    expect(root().getPropertyValue('--color-sidebar-bg')).toBe('')
    expect(store.serverLogo).toBe('https://x/logo.png')
    expect(store.serverFavicon).toBeNull()

    store.applyBranding({ sidebarBgColor: '#444444' })
    expect(root().getPropertyValue('--color-accent-primary')).toBe('')
    expect(root().getPropertyValue('--color-sidebar-bg')).toBe('#444444')
    expect(store.serverLogo).toBeNull()

    store.applyBranding(null)
    expect(root().getPropertyValue('--color-sidebar-bg')).toBe('')
    expect(root().getPropertyValue('--color-bg-base')).toBe('#000000')
  })

  it.each([
    ['a light accent gets dark text', '#F59E0B', '#18181B'],
    ['a dark accent gets light text', '#1E3A8A', '#FFFFFF'],
  ])('%s that reads on it, and drops it again with the branding', (_case, accent, text) => {
    const store = useServersStore()
    store.applyBranding({ accentColor: accent })
    for (const name of ['--color-accent-primary-text', '--color-text-on-accent']) {
      const value = root().getPropertyValue(name)
      expect(value, name).toBe(text)
      expect(contrastRatio(value, accent), name).toBeGreaterThanOrEqual(4.5)
    }
    expect(root().getPropertyValue('--color-accent-primary-hover')).not.toBe('')
    store.clearBranding()
    expect(root().getPropertyValue('--color-accent-primary-text')).toBe('')
    expect(root().getPropertyValue('--color-accent-primary-hover')).toBe('')
  })
})

describe('switching and removing', () => {
  it('switches to a server and opens its home', () => {
    const store = useServersStore()
    store.addServer(record('https://a.example.com'))
    const navigate = vi.fn()
    switchToServer(store, navigate, 'https://a.example.com')
    expect(store.activeServerUrl).toBe('https://a.example.com')
    expect(navigate).toHaveBeenCalledWith('/s/a-example-com')
  })

  const A = 'https://a.example.com'
  const B = 'https://b.example.com'
  it.each([
    ['the shown server while others remain', [A, B], A, '/s/b-example-com'],
    ['the shown server, the last one', [A], A, '/add-server'],
    ['a server that is not shown', [A, B], B, undefined],
  ])('removing %s', (_case, urls, removed, expected) => {
    const store = useServersStore()
    for (const url of urls) store.addServer(record(url))
    const navigate = vi.fn()
    removeServerAndLeave(store, navigate, removed, 'a-example-com')
    expect(store.findServerByUrl(removed)).toBeUndefined()
    if (expected) expect(navigate).toHaveBeenCalledWith(expected)
    else expect(navigate).not.toHaveBeenCalled()
  })
})
