import { afterEach, describe, expect, it, vi } from 'vitest'
import { getToken, setToken } from '~/api/tokens'
import { defaultUnauthorizedHandler, useAuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import { activePreferenceServer } from '~/composables/useSignedInPreferenceSync'
import { createFakeNetwork, json } from '../unit/support/fake-network'

const SERVER = 'https://chat.example.com'

afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
})

describe('start-up wiring', () => {
  it('gives server API clients a default handler that refreshes through the auth store', async () => {
    setToken(SERVER, { accessToken: 'a0', refreshToken: 'r0', userId: 'u1' })
    vi.stubGlobal('fetch', createFakeNetwork({ [SERVER]: { '/api/v1/auth/refresh': json({ token: 'a1', refreshToken: 'r1' }) } }).fetch)
    const handler = defaultUnauthorizedHandler(SERVER)
    expect(await handler()).toBe(true)
    expect(getToken(SERVER)).toEqual({ accessToken: 'a1', refreshToken: 'r1', userId: 'u1' })
  })

  it('lets the preference synchronisation follow the active server\'s signed-in user', () => {
    const servers = useServersStore()
    servers.activeServerUrl = null
    expect(activePreferenceServer()).toBeNull()
    servers.setActiveServer(SERVER)
    const described = activePreferenceServer()!
    expect(described.key).toBe('https-chat-example-com')
    expect(described.api).toBe(servers.getApiClient(SERVER))
    expect(activePreferenceServer()).toBe(described)
    expect(described.user()).toBeNull()
    useAuthStore(SERVER).user = { id: 'u1', email: 'a@b.c', displayName: 'A', preferences: { locale: 'tr' } }
    expect(described.user()).toMatchObject({ id: 'u1', preferences: { locale: 'tr' } })
    useAuthStore(SERVER).user = null
  })
})
