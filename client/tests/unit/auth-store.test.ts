import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServersStore } from '../../stores/servers'
import { getToken, setToken } from '../../api/tokens'
import {
  REFRESH_INTERVAL_MS,
  REFRESH_RETRY_MS,
  useAuthStore,
} from '../../stores/auth'
import { createFakeNetwork, json, type FakeAnswer, type FakeRoute } from './support/fake-network'

vi.mock('../../api/client-header', () => ({
  clientHeader: async () => 'desktop/test',
  primeClientHeader: async () => 'desktop/test',
}))

const SERVER = 'https://chat.example.com'
const ME = { user: { id: 'u1', email: 'ayse@example.com', displayName: 'Ayşe', roles: ['ROLE_USER'], preferences: [] }, emailVerified: false }

type Routes = Record<string, FakeRoute>

function setup(routes: Routes = {}) {
  const net = createFakeNetwork({ [SERVER]: routes })
  vi.stubGlobal('fetch', net.fetch)
  const api = useServersStore().getApiClient(SERVER)!
  const auth = useAuthStore(SERVER)
  const sent = (path: string) => net.requests.filter(r => new URL(r.url).pathname === path)
  const bodyOf = (path: string, i = 0) => JSON.parse(String(sent(path)[i]?.init?.body ?? 'null'))
  const bearer = (path: string, i = 0) => new Headers(sent(path)[i]?.init?.headers).get('Authorization')
  return { net, api, auth, sent, bodyOf, bearer }
}

/** Answers in turn; the last one repeats. */
function sequence(...answers: (FakeAnswer | 'offline')[]): FakeRoute {
  let i = 0
  return () => {
    const answer = answers[Math.min(i++, answers.length - 1)]!
    if (answer === 'offline') throw new TypeError('Failed to fetch')
    return answer
  }
}

const refreshed = (n: number) => json({ token: `access-${n}`, refreshToken: `refresh-${n}` })
const storePair = (pair = { accessToken: 'access-0', refreshToken: 'refresh-0', userId: 'u1' }) => setToken(SERVER, pair)

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  localStorage.clear()
})

describe('sign-in', () => {
  it('keeps the token pair, the user with emailVerified, and arms the scheduled refresh', async () => {
    vi.useFakeTimers()
    const { auth, bodyOf, bearer, sent } = setup({
      '/api/v1/auth/login': json({ token: 'access-1', refreshToken: 'refresh-1' }),
      '/api/v1/auth/me': json(ME),
      '/api/v1/auth/refresh': refreshed(2),
    })
    expect(await auth.login('ayse@example.com', 'secret')).toEqual({ success: true })
    expect(bodyOf('/api/v1/auth/login')).toEqual({ email: 'ayse@example.com', password: 'secret' })
    expect(bearer('/api/v1/auth/me')).toBe('Bearer access-1')
    expect(getToken(SERVER)).toEqual({ accessToken: 'access-1', refreshToken: 'refresh-1', userId: 'u1' })
    expect(auth.isAuthenticated).toBe(true)
    expect(auth.user).toMatchObject({ id: 'u1', emailVerified: false, preferences: {} })
    expect(auth.getLastRefreshTime()).toBe(Date.now())
    expect(auth.isLoading).toBe(false)

    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS - 1)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(1)
  })

  it.each([
    ['a refused password', json({ error: 'Invalid credentials' }, 401), 401, 'Invalid credentials'],
    ['an unreachable server', 'offline' as const, 0, 'Login failed'],
    ['a server error without text', { status: 500, body: '' }, 500, 'Login failed'],
  ])('reports %s with its status and text', async (_case, answer, status, error) => {
    const { api, auth } = setup({ '/api/v1/auth/login': sequence(answer) })
    expect(await auth.login('a@b.c', 'x')).toEqual({ success: false, status, error })
    expect(auth.error).toBe(error)
    expect(auth.isAuthenticated).toBe(false)
    expect(auth.isLoading).toBe(false)
    expect(api.hasToken()).toBe(false)
  })

  it('lets a refused sign-in pass through the unauthorised handler first', async () => {
    const { api, auth } = setup({ '/api/v1/auth/login': json({ error: 'nope' }, 401) })
    const handler = vi.fn(async () => false)
    api.setOnUnauthorized(handler)
    expect(await auth.login('a@b.c', 'x')).toMatchObject({ success: false, status: 401 })
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it('marks server administrators', async () => {
    const { auth } = setup({
      '/api/v1/auth/login': json({ token: 'a', refreshToken: 'r' }),
      '/api/v1/auth/me': json({ ...ME, user: { ...ME.user, roles: ['ROLE_USER', 'ROLE_ADMIN'] } }),
    })
    expect(auth.isServerAdmin).toBe(false)
    await auth.login('a@b.c', 'x')
    expect(auth.isServerAdmin).toBe(true)
  })
})

describe('token refresh', () => {
  it('shares one request among concurrent callers, keeps the user id and tells the listeners in order', async () => {
    storePair()
    const { api, auth, sent, bodyOf, bearer } = setup({
      '/api/v1/auth/refresh': refreshed(1),
      '/api/v1/things': json({}),
    })
    const heard: string[] = []
    auth.onTokenRefreshed(token => heard.push(`first ${token} ${getToken(SERVER)?.accessToken}`))
    const off = auth.onTokenRefreshed(token => heard.push(`removed ${token}`))
    auth.onTokenRefreshed(token => heard.push(`third ${token}`))
    off()

    const results = await Promise.all([auth.refreshAccessToken(), auth.refreshAccessToken()])
    expect(results).toEqual([true, true])
    expect(sent('/api/v1/auth/refresh')).toHaveLength(1)
    expect(bodyOf('/api/v1/auth/refresh')).toEqual({ refreshToken: 'refresh-0' })
    // The refresh goes without the old access token.
    expect(bearer('/api/v1/auth/refresh')).toBeNull()
    expect(getToken(SERVER)).toEqual({ accessToken: 'access-1', refreshToken: 'refresh-1', userId: 'u1' })
    // Listeners run after the new pair is stored.
    expect(heard).toEqual(['first access-1 access-1', 'third access-1'])

    await api.get('/api/v1/things')
    expect(bearer('/api/v1/things')).toBe('Bearer access-1')
  })

  it('makes three attempts, waiting 500 ms and then 1500 ms, before giving up', async () => {
    vi.useFakeTimers()
    storePair()
    const { auth, sent } = setup({ '/api/v1/auth/refresh': json({ error: 'down' }, 500) })
    const result = auth.refreshAccessToken()
    const count = () => sent('/api/v1/auth/refresh').length
    await vi.advanceTimersByTimeAsync(0)
    expect(count()).toBe(1)
    await vi.advanceTimersByTimeAsync(499)
    expect(count()).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(count()).toBe(2)
    await vi.advanceTimersByTimeAsync(1499)
    expect(count()).toBe(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(count()).toBe(3)
    expect(await result).toBe(false)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(count()).toBe(3)
    expect(getToken(SERVER)?.refreshToken).toBe('refresh-0')
  })

  it('succeeds on a later attempt after a network failure', async () => {
    vi.useFakeTimers()
    storePair()
    const { auth, sent } = setup({ '/api/v1/auth/refresh': sequence('offline', refreshed(1)) })
    const result = auth.refreshAccessToken()
    await vi.advanceTimersByTimeAsync(500)
    expect(await result).toBe(true)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(2)
  })

  it.each([401, 403])('stops at once when the refresh token is refused with %i and deletes nothing', async (status) => {
    storePair()
    const { auth, sent } = setup({ '/api/v1/auth/refresh': json({ error: 'refused' }, status) })
    expect(await auth.refreshAccessToken()).toBe(false)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(1)
    expect(getToken(SERVER)).not.toBeNull()
  })

  it('sends nothing without a stored refresh token', async () => {
    const { auth, net } = setup()
    expect(await auth.refreshAccessToken()).toBe(false)
    expect(net.requests).toHaveLength(0)
  })

  it('as the default unauthorised handler, lets concurrent 401s wait for one refresh and repeats them', async () => {
    storePair()
    const ok = (init?: RequestInit) =>
      new Headers(init?.headers).get('Authorization') === 'Bearer access-1' ? json({ ok: true }) : json({}, 401)
    const { api, auth, sent } = setup({
      '/api/v1/a': ok,
      '/api/v1/b': ok,
      '/api/v1/auth/refresh': refreshed(1),
    })
    api.setToken('access-0')
    auth.installDefaultUnauthorizedHandler()
    await Promise.all([api.get('/api/v1/a'), api.get('/api/v1/b'), auth.refreshAccessToken()])
    expect(sent('/api/v1/auth/refresh')).toHaveLength(1)
  })
})

describe('scheduled refresh', () => {
  async function signedIn(refresh: FakeRoute) {
    vi.useFakeTimers()
    const ctx = setup({
      '/api/v1/auth/login': json({ token: 'access-0', refreshToken: 'refresh-0' }),
      '/api/v1/auth/me': json(ME),
      '/api/v1/auth/refresh': refresh,
    })
    await ctx.auth.login('a@b.c', 'x')
    return { ...ctx, count: () => ctx.sent('/api/v1/auth/refresh').length }
  }

  it('comes back after 5 minutes when it failed, and after 55 once it works again', async () => {
    const { count } = await signedIn(sequence({ status: 401 }, refreshed(1), refreshed(2)))
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS)
    expect(count()).toBe(1)
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS - 1)
    expect(count()).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(count()).toBe(2)
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS)
    expect(count()).toBe(2)
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS - REFRESH_RETRY_MS)
    expect(count()).toBe(3)
  })

  it.each([
    ['clearSession', (auth: ReturnType<typeof useAuthStore>) => auth.clearSession()],
    ['clearTokenRefresh', (auth: ReturnType<typeof useAuthStore>) => auth.clearTokenRefresh()],
  ])('stops with %s', async (_name, stop) => {
    const { auth, count } = await signedIn(refreshed(1))
    stop(auth)
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS * 3)
    expect(count()).toBe(0)
  })

  it('is not re-armed by a refresh that was running when the session ended', async () => {
    let release: (answer: FakeAnswer) => void = () => {}
    const { auth, api, count } = await signedIn(() => new Promise<FakeAnswer>((resolve) => {
      release = resolve
    }))
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS)
    auth.clearTokenRefresh()
    release(refreshed(1))
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS * 2)
    expect(count()).toBe(1)
    expect(api.hasToken()).toBe(true)
  })
})

describe('session restore', () => {
  it('does nothing without a stored session', async () => {
    const { auth, net } = setup()
    expect(await auth.restoreSession()).toBe(false)
    expect(net.requests).toHaveLength(0)
  })

  it('signs in with the stored access token, once for concurrent callers', async () => {
    storePair()
    const { auth, sent, bearer } = setup({ '/api/v1/auth/me': json({ ...ME, emailVerified: true }) })
    expect(await Promise.all([auth.restoreSession(), auth.restoreSession()])).toEqual([true, true])
    expect(sent('/api/v1/auth/me')).toHaveLength(1)
    expect(bearer('/api/v1/auth/me')).toBe('Bearer access-0')
    expect(auth.user).toMatchObject({ id: 'u1', emailVerified: true })
    auth.clearTokenRefresh()
  })

  it('refreshes an expired access token and reads the user again', async () => {
    storePair()
    const me = (init?: RequestInit) =>
      new Headers(init?.headers).get('Authorization') === 'Bearer access-1' ? json(ME) : json({ error: 'expired' }, 401)
    const { auth, sent } = setup({ '/api/v1/auth/me': me, '/api/v1/auth/refresh': refreshed(1) })
    expect(await auth.restoreSession()).toBe(true)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(1)
    expect(auth.isAuthenticated).toBe(true)
    auth.clearTokenRefresh()
  })

  it('offline: fails but keeps the stored tokens for a later try', async () => {
    vi.useFakeTimers()
    storePair()
    const { api, auth } = setup({ '/api/v1/auth/me': sequence('offline'), '/api/v1/auth/refresh': sequence('offline') })
    const result = auth.restoreSession()
    await vi.advanceTimersByTimeAsync(5000)
    expect(await result).toBe(false)
    expect(getToken(SERVER)).toEqual({ accessToken: 'access-0', refreshToken: 'refresh-0', userId: 'u1' })
    expect(auth.isAuthenticated).toBe(false)
    expect(api.hasToken()).toBe(false)
  })

  it('ends the session when no refresh token is left', async () => {
    storePair({ accessToken: 'access-0', refreshToken: '', userId: 'u1' })
    const { auth, sent } = setup({ '/api/v1/auth/me': json({ error: 'expired' }, 401) })
    expect(await auth.restoreSession()).toBe(false)
    expect(sent('/api/v1/auth/refresh')).toHaveLength(0)
    expect(getToken(SERVER)).toBeNull()
  })
})

describe('sign-out and account operations', () => {
  it('signs out locally even when the server fails, without trying a refresh', async () => {
    storePair()
    const { api, auth, sent } = setup({ '/api/v1/auth/logout': json({ error: 'x' }, 401), '/api/v1/auth/me': json(ME) })
    await auth.restoreSession()
    const handler = vi.fn(async () => true)
    api.setOnUnauthorized(handler)
    await auth.logout()
    expect(sent('/api/v1/auth/logout')).toHaveLength(1)
    expect(handler).not.toHaveBeenCalled()
    expect(getToken(SERVER)).toBeNull()
    expect(auth.user).toBeNull()
    expect(api.hasToken()).toBe(false)
  })

  it('registers with the invite only when there is one, without signing in', async () => {
    const { auth, bodyOf } = setup({ '/api/v1/auth/register': json({ token: 't', refreshToken: 'r' }, 201) })
    await auth.register({ email: 'e@x.y', password: 'p', displayName: 'E' })
    await auth.register({ email: 'e@x.y', password: 'p', displayName: 'E', inviteToken: 'inv' })
    expect(bodyOf('/api/v1/auth/register', 0)).toEqual({ email: 'e@x.y', password: 'p', displayName: 'E' })
    expect(bodyOf('/api/v1/auth/register', 1)).toMatchObject({ inviteToken: 'inv' })
    expect(auth.isAuthenticated).toBe(false)
    expect(getToken(SERVER)).toBeNull()
  })

  it.each([
    ['register', (a: ReturnType<typeof useAuthStore>) => a.register({ email: 'e', password: 'p', displayName: 'd' }), '/api/v1/auth/register', 'Registration failed'],
    ['forgotPassword', (a: ReturnType<typeof useAuthStore>) => a.forgotPassword('e@x.y'), '/api/v1/auth/forgot-password', 'Failed to send reset link'],
    ['resetPassword', (a: ReturnType<typeof useAuthStore>) => a.resetPassword('tok', 'longenough'), '/api/v1/auth/reset-password', 'Failed to reset password'],
  ])('%s shows the server text, else its own', async (_name, run, path, fallback) => {
    const { auth } = setup({ [path]: sequence(json({ error: 'Server says no' }, 400), { status: 500, body: '' }) })
    expect(await run(auth)).toMatchObject({ success: false, error: 'Server says no' })
    expect(await run(auth)).toMatchObject({ success: false, error: fallback })
    expect(auth.error).toBe(fallback)
    auth.clearError()
    expect(auth.error).toBeNull()
  })

  it('asks for and resets passwords without the access token', async () => {
    const { api, auth, bodyOf, bearer } = setup({
      '/api/v1/auth/forgot-password': { status: 204 },
      '/api/v1/auth/reset-password': { status: 204 },
    })
    api.setToken('access-0')
    expect(await auth.forgotPassword('e@x.y')).toEqual({ success: true })
    expect(await auth.resetPassword('tok', 'new-password')).toEqual({ success: true })
    expect(bodyOf('/api/v1/auth/forgot-password')).toEqual({ email: 'e@x.y' })
    expect(bodyOf('/api/v1/auth/reset-password')).toEqual({ token: 'tok', newPassword: 'new-password' })
    expect(bearer('/api/v1/auth/forgot-password')).toBeNull()
    expect(bearer('/api/v1/auth/reset-password')).toBeNull()
  })

  it('merges the answers of status, profile and avatar changes into the user', async () => {
    storePair()
    const { auth, bodyOf, sent } = setup({
      '/api/v1/auth/me': json({ ...ME, emailVerified: true }),
      '/api/v1/users/me/status': json({ user: { id: 'u1', status: 'busy', statusText: 'Deep work' } }),
      '/api/v1/auth/profile': json({ user: { id: 'u1', displayName: 'Ayşe K.', preferences: [] } }),
      '/api/v1/auth/avatar': init => (init?.method === 'DELETE' ? json({ user: {} }) : json({ user: { id: 'u1', avatarUrl: 'https://x/p.png' } })),
    })
    await auth.restoreSession()
    auth.clearTokenRefresh()

    await auth.updateUserStatus({ availability: 'busy', statusText: 'Deep work', statusDurationMinutes: 60 })
    expect(bodyOf('/api/v1/users/me/status')).toEqual({ availability: 'busy', status_text: 'Deep work', status_duration_minutes: 60 })
    expect(auth.user).toMatchObject({ status: 'busy', statusText: 'Deep work', emailVerified: true })

    await auth.updateProfile({ displayName: 'Ayşe K.', title: null, phone: null, timezone: null, bio: null, socialLinks: [] })
    expect(auth.user).toMatchObject({ displayName: 'Ayşe K.', email: 'ayse@example.com', preferences: {} })

    await auth.uploadAvatar(new Blob(['png']), 'me.png')
    expect(sent('/api/v1/auth/avatar')[0]?.init?.body).toBeInstanceOf(FormData)
    expect((sent('/api/v1/auth/avatar')[0]?.init?.body as FormData).get('file')).toBeInstanceOf(Blob)
    expect(auth.user?.avatarUrl).toBe('https://x/p.png')
    await auth.deleteAvatar()
    expect(auth.user?.avatarUrl).toBeNull()

    auth.updateStatus('away', { statusEmoji: '🌴' })
    expect(auth.user).toMatchObject({ status: 'away', statusEmoji: '🌴', statusText: 'Deep work' })
  })

  it('lets a failed password change reach the caller', async () => {
    const { auth, bodyOf } = setup({ '/api/v1/auth/password': json({ error: 'Current password is incorrect' }, 400) })
    await expect(auth.changePassword('old', 'new-password')).rejects.toMatchObject({ status: 400, error: 'Current password is incorrect' })
    expect(bodyOf('/api/v1/auth/password')).toEqual({ currentPassword: 'old', newPassword: 'new-password' })
  })

  it('keeps one store per server', () => {
    expect(useAuthStore(SERVER)).toBe(useAuthStore(SERVER))
    expect(useAuthStore(SERVER).$id).toBe('auth-https-chat-example-com')
    expect(useAuthStore('http://other.example:8080')).not.toBe(useAuthStore(SERVER))
  })
})
