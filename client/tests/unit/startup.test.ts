import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServersStore } from '../../stores/servers'
import { hasRefreshToken, setToken } from '../../api/tokens'
import { refreshServers } from '../../startup/background-refresh'
import { createStartupRouter, type StartupRoute } from '../../startup/router'
import { runStartupSequence, type StartupHooks } from '../../startup/sequence'
import { generateSlug, normaliseUrl } from '../../utils/url'
import type { ServerRecord, ValidatedServer } from '../../utils/servers'

function validated(url: string, extra: Partial<ValidatedServer> = {}): ValidatedServer {
  return {
    url, slug: generateSlug(url), appName: `App ${url}`, appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null, ...extra,
  }
}

function route(fullPath: string, params: Record<string, string> = {}): StartupRoute {
  const url = new URL(fullPath, 'http://app.invalid')
  const query: Record<string, string | string[]> = {}
  for (const key of new Set(url.searchParams.keys())) {
    const all = url.searchParams.getAll(key)
    query[key] = all.length > 1 ? all : all[0]!
  }
  return { path: url.pathname, fullPath, query, params }
}

function setup(options: { registered?: string[], reachable?: string[], defaultServerUrl?: string } = {}) {
  const store = useServersStore()
  for (const url of options.registered ?? []) store.registerServer(validated(url))
  store.activeServerUrl = null
  const validate = vi.fn(async (input: string) =>
    (options.reachable ?? []).includes(normaliseUrl(input)) ? validated(normaliseUrl(input)) : null)
  const refreshInBackground = vi.fn()
  const router = createStartupRouter({
    store,
    defaultServerUrl: () => options.defaultServerUrl ?? '',
    validate,
    accept: hasRefreshToken,
    refreshInBackground,
  })
  return { store, router, validate, refreshInBackground }
}

const ONE = 'https://chat.example.com'
const TWO = 'https://team.example.org'
const b64 = (text: string) => btoa(text)

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  localStorage.clear()
})

describe('start-up router', () => {
  it('sends "/" to add-server when no server is registered', async () => {
    const { router } = setup()
    expect(await router(route('/'))).toEqual({ path: '/add-server' })
  })

  it('opens the server with a stored session rather than the last active one', async () => {
    const { router } = setup({ registered: [ONE, TWO] })
    localStorage.setItem('korvaz-last-active-server', ONE)
    setToken(TWO, { accessToken: 'a', refreshToken: 'r', userId: 'u' })
    expect(await router(route('/'))).toEqual({ path: '/s/team-example-org' })
  })

  it.each([
    ['one registered server takes an e-mail link', { registered: [ONE] }, '/verify-email?token=abc',
      { path: '/s/chat-example-com/verify-email', query: { token: 'abc' } }],
    ['a repeated token is not carried', { registered: [ONE] }, '/reset-password/?token=a&token=b',
      { path: '/s/chat-example-com/reset-password' }],
    ['no server asks for one and comes back', {}, '/verify-email?token=abc',
      { path: '/add-server', query: { redirect: '/verify-email?token=abc' } }],
    ['two servers and no default cannot choose', { registered: [ONE, TWO] }, '/reset-password?token=t',
      { path: '/add-server', query: { redirect: '/reset-password?token=t' } }],
    ['a link naming a registered server opens under it among several', { registered: [ONE, TWO] }, `/reset-password?token=t&server=${b64(TWO)}`,
      { path: '/s/team-example-org/reset-password', query: { token: 't' } }],
    ['a link naming an unknown server still asks for one', { registered: [ONE, TWO] }, `/verify-email?token=t&server=${b64('https://else.example.net')}`,
      { path: '/add-server', query: { redirect: `/verify-email?token=t&server=${b64('https://else.example.net')}` } }],
    ['the registered default server wins among several', { registered: [ONE, TWO], defaultServerUrl: `${TWO}/` }, '/reset-password?token=t',
      { path: '/s/team-example-org/reset-password', query: { token: 't' } }],
    ['an unregistered default server is registered first', { registered: [ONE], reachable: [TWO], defaultServerUrl: TWO }, '/verify-email?token=t',
      { path: '/s/team-example-org/verify-email', query: { token: 't' } }],
  ])('e-mail links: %s', async (_case, options, path, expected) => {
    const { router } = setup(options)
    expect(await router(route(path))).toEqual(expected)
  })

  it('registers the server of an invite link opened with no server registered', async () => {
    const { router, store } = setup({ reachable: [ONE] })
    const link = route(`/s/chat-example-com/register?invite=inv-1&server=${encodeURIComponent(b64(ONE))}`, { serverSlug: 'chat-example-com' })
    expect(await router(link)).toBeUndefined()
    expect(store.servers.map(s => s.url)).toEqual([ONE])
    expect(store.activeServerUrl).toBe(ONE)
  })

  it.each([
    ['a link for another slug', `/s/other-host/register?server=${b64(ONE)}`, 'other-host', {}],
    ['an undecodable server parameter and no default', '/s/chat-example-com/register?server=%%%', 'chat-example-com', {}],
    ['a server that does not validate', `/s/chat-example-com/register?server=${b64(ONE)}`, 'chat-example-com', { reachable: [] }],
    ['a default server of another slug', '/s/chat-example-com/login', 'chat-example-com', { reachable: [TWO], defaultServerUrl: TWO }],
  ])('sends %s to add-server', async (_case, path, slug, options) => {
    const { router, store } = setup(options)
    expect(await router(route(path, { serverSlug: slug }))).toEqual({ path: '/add-server' })
    expect(store.servers).toEqual([])
  })

  it('falls back to the configured default when the link names no usable server', async () => {
    const { router, store } = setup({ reachable: [ONE], defaultServerUrl: 'chat.example.com/' })
    expect(await router(route('/s/chat-example-com/login?server=!!', { serverSlug: 'chat-example-com' }))).toBeUndefined()
    expect(store.servers).toHaveLength(1)
  })

  it.each([
    ['/add-server', []], ['/link', []], ['/s/chat-example-com/w/team', [ONE]], ['/add-server?redirect=/x', [ONE]],
  ])('lets %s through', async (path, registered) => {
    const { router } = setup({ registered })
    expect(await router(route(path, { serverSlug: 'chat-example-com' }))).toBeUndefined()
  })

  it('loads the registry when empty and starts the background refresh once', async () => {
    localStorage.setItem('korvaz-servers', JSON.stringify([{ ...validated(ONE), addedAt: 'x' }]))
    const { router, refreshInBackground, store } = setup()
    await router(route('/add-server'))
    await router(route('/link'))
    expect(store.servers.map(s => s.url)).toEqual([ONE])
    expect(refreshInBackground).toHaveBeenCalledTimes(1)
  })
})

describe('background refresh', () => {
  it('merges fresh facts into the stored records and leaves failures alone', async () => {
    const store = useServersStore()
    store.addServer({ ...validated(ONE), addedAt: '2020-01-01T00:00:00.000Z', appName: 'Old' } as ServerRecord)
    store.addServer({ ...validated(TWO), addedAt: '2020-01-01T00:00:00.000Z', appName: 'Kept' } as ServerRecord)
    await refreshServers(store, async url => (url === ONE
      // Discovery now lands on another address: the stored record is still the one updated.
      ? validated('https://api.chat.example.com', { appName: 'Fresh', features: ['gifs'] })
      : null))
    expect(store.servers.map(s => [s.url, s.slug, s.appName, s.features, s.addedAt])).toEqual([
      [ONE, 'chat-example-com', 'Fresh', ['gifs'], '2020-01-01T00:00:00.000Z'],
      [TWO, 'team-example-org', 'Kept', [], '2020-01-01T00:00:00.000Z'],
    ])
  })

  it('does not bring back a server removed while it was being checked', async () => {
    const store = useServersStore()
    store.addServer({ ...validated(ONE), addedAt: 'x' } as ServerRecord)
    await refreshServers(store, async (url) => {
      store.removeServer(url)
      return validated(url)
    })
    expect(store.servers).toEqual([])
  })
})

describe('start-up sequence', () => {
  it('runs its steps in order and gives every registered server the default handler', async () => {
    localStorage.setItem('korvaz-servers', JSON.stringify([{ ...validated(ONE), addedAt: 'x' }, { ...validated(TWO), addedAt: 'x' }]))
    const store = useServersStore()
    const order: string[] = []
    const handlers = new Map<string, () => Promise<boolean>>()
    const hooks: StartupHooks<{ locale: string }> = {
      applyInitialAppearance: () => {
        order.push('appearance')
      },
      loadPreferencesAndLanguage: async (i18n: { locale: string }) => {
        order.push(`preferences:${i18n.locale}:${store.servers.length}`)
      },
      defaultUnauthorizedHandler: (url) => {
        const handler = async () => true
        handlers.set(url, handler)
        return handler
      },
    }
    const primeHeader = vi.fn(async () => {
      order.push('header')
      return 'desktop/unknown'
    })
    const installs = [ONE, TWO].map(url => vi.spyOn(store.getApiClient(url)!, 'setOnUnauthorized'))
    await runStartupSequence({ i18n: { locale: 'tr' }, servers: store, hooks, primeHeader })
    expect(order).toEqual(['header', 'appearance', 'preferences:tr:0'])
    expect(installs[0]).toHaveBeenCalledWith(handlers.get(ONE))
    expect(installs[1]).toHaveBeenCalledWith(handlers.get(TWO))
  })

  it('keeps starting when a step fails', async () => {
    const store = useServersStore()
    localStorage.setItem('korvaz-servers', JSON.stringify([{ ...validated(ONE), addedAt: 'x' }]))
    const log = vi.fn()
    const hooks: StartupHooks<null> = {
      applyInitialAppearance: () => {
        throw new Error('no theme')
      },
      loadPreferencesAndLanguage: () => {},
      defaultUnauthorizedHandler: () => null,
    }
    await runStartupSequence({ i18n: null, servers: store, hooks, primeHeader: async () => '', log })
    expect(log).toHaveBeenCalledTimes(1)
    expect(store.servers).toHaveLength(1)
  })
})
