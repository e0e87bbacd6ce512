import { afterEach, describe, expect, it, vi } from 'vitest'
import type { ApiClient, UnauthorizedHandler } from '../../api/client'
import { setToken } from '../../api/tokens'
import { authGuard, guestGuard, type GuardAuth, type GuardRoute } from '../../utils/auth-guards'
import type { ServerRecord } from '../../utils/servers'

const SERVER = { url: 'https://chat.example.com', slug: 'chat-example-com' } as ServerRecord

function fakeApi() {
  let handler: UnauthorizedHandler | null = null
  return {
    api: { setOnUnauthorized: (h: UnauthorizedHandler | null) => { handler = h } } as unknown as ApiClient,
    handler: () => handler,
  }
}

function setup(auth: Partial<GuardAuth> = {}) {
  const { api, handler } = fakeApi()
  const store: GuardAuth = {
    isAuthenticated: false,
    refreshAccessToken: vi.fn(async () => false),
    restoreSession: vi.fn(async () => false),
    clearSession: vi.fn(),
    ...auth,
  }
  const deps = {
    findServerBySlug: (slug: string) => (slug === SERVER.slug ? SERVER : undefined),
    setActiveServer: vi.fn(),
    getApiClient: () => api,
    auth: () => store,
    navigate: vi.fn(),
  }
  return { deps, store, handler }
}

const to = (slug?: string, query: Record<string, unknown> = {}): GuardRoute => ({ params: slug ? { serverSlug: slug } : {}, query })

afterEach(() => localStorage.clear())

describe('"auth" guard', () => {
  it.each([
    ['a route without a server', to(), {}, undefined],
    ['an unknown server', to('nowhere'), {}, '/add-server'],
    ['a signed-in user', to(SERVER.slug), { isAuthenticated: true }, undefined],
    ['a session that restores', to(SERVER.slug), { restoreSession: async () => true }, undefined],
    ['no session at all', to(SERVER.slug), {}, '/s/chat-example-com/login'],
  ])('%s', async (_case, route, auth, expected) => {
    const { deps } = setup(auth)
    expect(await authGuard(route, deps)).toBe(expected)
  })

  it('opens the page when the restore failed but a refresh token is still stored (offline start)', async () => {
    setToken(SERVER.url, { accessToken: 'a', refreshToken: 'r', userId: 'u' })
    const { deps, store } = setup()
    expect(await authGuard(to(SERVER.slug), deps)).toBeUndefined()
    expect(store.restoreSession).toHaveBeenCalledTimes(1)
    expect(store.clearSession).not.toHaveBeenCalled()
  })

  it('makes the server active and installs a handler that ends the session once, on the first failed refresh', async () => {
    const refresh = vi.fn<() => Promise<boolean>>()
      .mockResolvedValueOnce(true).mockResolvedValueOnce(false).mockResolvedValueOnce(false)
    const { deps, store, handler } = setup({ isAuthenticated: true, refreshAccessToken: refresh })
    await authGuard(to(SERVER.slug), deps)
    expect(deps.setActiveServer).toHaveBeenCalledWith(SERVER.url)

    const onUnauthorized = handler()!
    expect(await onUnauthorized()).toBe(true)
    expect(store.clearSession).not.toHaveBeenCalled()
    expect(await onUnauthorized()).toBe(false)
    expect(await onUnauthorized()).toBe(false)
    expect(store.clearSession).toHaveBeenCalledTimes(1)
    expect(deps.navigate).toHaveBeenCalledTimes(1)
    expect(deps.navigate).toHaveBeenCalledWith('/s/chat-example-com/login')
  })
})

describe('"guest" guard', () => {
  it.each([
    ['a route without a server', to(), {}, undefined],
    ['an unknown server', to('nowhere'), {}, undefined],
    ['a signed-in user', to(SERVER.slug), { isAuthenticated: true }, '/s/chat-example-com'],
    ['a session that restores', to(SERVER.slug), { restoreSession: async () => true }, '/s/chat-example-com'],
    ['a signed-out user', to(SERVER.slug), {}, undefined],
    ['a signed-in user with an invite', to(SERVER.slug, { invite: 'abc' }), { isAuthenticated: true }, undefined],
  ])('%s', async (_case, route, auth, expected) => {
    const { deps } = setup(auth)
    expect(await guestGuard(route, deps)).toBe(expected)
  })

  it('restores the session behind an invite link but stays, so the page can join at once', async () => {
    const { deps, store } = setup({ restoreSession: vi.fn(async () => true) })
    expect(await guestGuard(to(SERVER.slug, { invite: 'abc' }), deps)).toBeUndefined()
    expect(store.restoreSession).toHaveBeenCalledTimes(1)
  })
})
