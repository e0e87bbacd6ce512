import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { DEMO_PASSWORD, DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, control, login, serve } from './helpers.ts'

const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36'
const FIREFOX_LINUX = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0'
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/AP1A.240405.002) AppleWebKit/537.36 (KHTML, like Gecko)'

describe('sessions', async () => {
  const server = await serve({ testMode: true })
  const api = (method: string, path: string, token: string, headers: Record<string, string> = {}, body?: unknown) =>
    call(server.url, `/api/v1${path}`, { method, token, headers, ...(body !== undefined ? { body } : {}) })
  const signIn = async (email: string, headers: Record<string, string> = {}) =>
    (await call(server.url, '/api/v1/auth/login', { method: 'POST', body: { email, password: DEMO_PASSWORD }, headers })).body
  const alive = async (token: string) => (await api('GET', '/auth/me', token)).status === 200

  beforeEach(() => control(server, 'POST', '/reset'))

  test('each session is described by the client header and user agent it signed in with', async () => {
    const desktop = await signIn(DEMO_USERS.ayse.email, { 'X-Korvaz-Client': 'desktop/0.2.25', 'User-Agent': WINDOWS })
    await signIn(DEMO_USERS.ayse.email, { 'User-Agent': FIREFOX_LINUX })
    await signIn(DEMO_USERS.ayse.email, { 'X-Korvaz-Client': 'mobile/1.4.0', 'User-Agent': ANDROID })
    await signIn(DEMO_USERS.ben.email)
    // An updated app names its new version when it refreshes.
    const refreshed = (await call(server.url, '/api/v1/auth/refresh', {
      method: 'POST', body: { refreshToken: desktop.refreshToken }, headers: { 'X-Korvaz-Client': 'desktop/0.2.26+nightly.3', 'User-Agent': WINDOWS },
    })).body

    const res = await api('GET', '/auth/sessions', refreshed.token)
    assert.equal(res.status, 200)
    const described = res.body.sessions
      .map((s: Record<string, unknown>) => ({ client: s['client'], browser: s['browser'], version: s['version'], os: s['os'], device: s['device'], current: s['current'] }))
      .sort((a: { client: string }, b: { client: string }) => a.client.localeCompare(b.client))
    assert.deepEqual(described, [
      { client: 'desktop', browser: null, version: '0.2.26+nightly.3', os: 'Windows', device: null, current: true },
      { client: 'mobile', browser: null, version: '1.4.0', os: 'Android', device: 'Pixel 8', current: false },
      { client: 'web', browser: 'Firefox', version: null, os: 'Linux', device: null, current: false },
    ])
    for (const s of res.body.sessions) assert.ok(!Number.isNaN(Date.parse(s.createdAt)) && !Number.isNaN(Date.parse(s.lastSeenAt)))
  })

  test('ending one session signs only that device out', async () => {
    const here = await login(server, DEMO_USERS.chloe.email)
    const there = await login(server, DEMO_USERS.chloe.email)
    const ben = await login(server, DEMO_USERS.ben.email)
    const socket = await connect(server, there.token)
    const sessions = (await api('GET', '/auth/sessions', here.token)).body.sessions
    const other = sessions.find((s: { current: boolean }) => !s.current).id
    const bens = (await api('GET', '/auth/sessions', ben.token)).body.sessions[0].id

    assert.equal((await api('DELETE', `/auth/sessions/${bens}`, here.token)).status, 404, 'not one of mine')
    assert.equal((await api('DELETE', `/auth/sessions/${other}`, here.token)).status, 204)
    assert.equal((await socket.closed).code, 4001)
    assert.equal(await alive(there.token), false)
    assert.equal((await call(server.url, '/api/v1/auth/refresh', { method: 'POST', body: { refreshToken: there.refreshToken } })).status, 401)
    assert.equal((await api('DELETE', `/auth/sessions/${other}`, here.token)).status, 404)
    assert.equal(await alive(here.token), true)
    assert.equal(await alive(ben.token), true)
  })

  test('ending all other sessions keeps the current one and other users\' sessions', async () => {
    const here = await login(server, DEMO_USERS.chloe.email)
    const others = [await login(server, DEMO_USERS.chloe.email), await login(server, DEMO_USERS.chloe.email)]
    const ben = await login(server, DEMO_USERS.ben.email)

    const res = await api('POST', '/auth/sessions/revoke-others', here.token)
    assert.equal(res.status, 200)
    assert.equal(res.body.revoked, 2)
    assert.equal(await alive(here.token), true)
    for (const o of others) assert.equal(await alive(o.token), false)
    assert.equal(await alive(ben.token), true)
    assert.deepEqual((await api('GET', '/auth/sessions', here.token)).body.sessions.map((s: { current: boolean }) => s.current), [true])
  })

  test('sessions whose refresh token ran out are no longer listed', async () => {
    await control(server, 'PATCH', '/config', { refreshTokenTtlSeconds: 60 })
    await login(server, DEMO_USERS.chloe.email)
    await control(server, 'POST', '/clock', { advanceMs: 61_000 })
    const fresh = await login(server, DEMO_USERS.chloe.email)
    assert.equal((await api('GET', '/auth/sessions', fresh.token)).body.sessions.length, 1)
  })
})
