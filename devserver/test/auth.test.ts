import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { DEMO_PASSWORD, DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, login, serve } from './helpers.ts'

describe('sign-in and tokens', async () => {
  const server = await serve({ testMode: true })
  const post = (path: string, body: unknown, token?: string) =>
    call(server.url, path, { method: 'POST', body, ...(token ? { token } : {}) })
  const me = (token: string) => call(server.url, '/api/v1/auth/me', { token })
  const advance = (advanceMs: number) => post('/__test/clock', { advanceMs })

  test('a demo user signs in and reads their own record', async () => {
    const res = await post('/api/v1/auth/login', { email: ' AYSE@korvaz.test ', password: DEMO_PASSWORD })
    assert.equal(res.status, 200)
    assert.ok(res.body.token && res.body.refreshToken && res.body.token !== res.body.refreshToken)
    const mine = await me(res.body.token)
    assert.equal(mine.status, 200)
    assert.equal(mine.body.emailVerified, true)
    assert.equal(mine.body.user.id, DEMO_USERS.ayse.id)
    assert.ok(mine.body.user.roles.includes('ROLE_ADMIN'))
    assert.equal('passwordHash' in mine.body.user, false)
  })

  test('refusals', async () => {
    const cases = [
      { body: { email: DEMO_USERS.ayse.email, password: 'wrong-password' }, status: 401, error: 'Invalid email or password' },
      { body: { email: 'nobody@korvaz.test', password: DEMO_PASSWORD }, status: 401, error: 'Invalid email or password' },
      { body: { email: DEMO_USERS.bot.email, password: '' }, status: 400 },
      { body: { email: DEMO_USERS.emre.email, password: DEMO_PASSWORD }, status: 403 },
    ]
    for (const c of cases) {
      const res = await post('/api/v1/auth/login', c.body)
      assert.equal(res.status, c.status, JSON.stringify(c.body))
      assert.equal(typeof res.body.error, 'string')
      if (c.error) assert.equal(res.body.error, c.error)
    }
    const missing = await post('/api/v1/auth/login', {})
    assert.deepEqual(missing.body.errors.map((e: { field: string }) => e.field), ['email', 'password'])
  })

  test('an expired access token is refused and the refresh token gets a new pair', async (t) => {
    t.after(() => post('/__test/clock', { offsetMs: 0 }))
    const first = await login(server, DEMO_USERS.ben.email)
    await advance(3601 * 1000)
    assert.equal((await me(first.token)).status, 401)

    const refreshed = await post('/api/v1/auth/refresh', { refreshToken: first.refreshToken })
    assert.equal(refreshed.status, 200)
    assert.equal((await me(refreshed.body.token)).status, 200)
    const again = await post('/api/v1/auth/refresh', { refreshToken: refreshed.body.refreshToken })
    assert.equal(again.status, 200)
    assert.equal((await me(refreshed.body.token)).status, 401, 'rotation retires the previous access token')
    assert.equal((await me(again.body.token)).status, 200)
  })

  test('a spent refresh token presented again ends the session for every holder', async () => {
    const first = await login(server, DEMO_USERS.ben.email)
    const socket = await connect(server, first.token)
    const rotated = (await post('/api/v1/auth/refresh', { refreshToken: first.refreshToken })).body
    assert.equal((await post('/api/v1/auth/refresh', { refreshToken: first.refreshToken })).status, 401)
    assert.equal((await me(rotated.token)).status, 401)
    assert.equal((await post('/api/v1/auth/refresh', { refreshToken: rotated.refreshToken })).status, 401)
    assert.equal((await socket.closed).code, 4001)
  })

  test('refresh tokens expire too, and lifetimes are settable in test mode', async (t) => {
    t.after(async () => {
      await post('/__test/clock', { offsetMs: 0 })
      await call(server.url, '/__test/config', { method: 'PATCH', body: { accessTokenTtlSeconds: 3600, refreshTokenTtlSeconds: 2592000 } })
    })
    await call(server.url, '/__test/config', { method: 'PATCH', body: { accessTokenTtlSeconds: 5, refreshTokenTtlSeconds: 60 } })
    const pair = await login(server, DEMO_USERS.chloe.email)
    await advance(6000)
    assert.equal((await me(pair.token)).status, 401)
    await advance(60_000)
    assert.equal((await post('/api/v1/auth/refresh', { refreshToken: pair.refreshToken })).status, 401)
  })

  test('sign-out ends the session for both tokens', async () => {
    const pair = await login(server, DEMO_USERS.chloe.email)
    assert.equal((await post('/api/v1/auth/logout', undefined, pair.token)).status, 204)
    assert.equal((await me(pair.token)).status, 401)
    assert.equal((await post('/api/v1/auth/refresh', { refreshToken: pair.refreshToken })).status, 401)
  })
})
