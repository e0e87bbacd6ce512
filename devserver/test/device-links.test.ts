import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, control, login, serve } from './helpers.ts'

const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/AP1A.240405.002) AppleWebKit/537.36'

describe('device links', async () => {
  const server = await serve({ testMode: true })
  const api = (method: string, path: string, token: string) => call(server.url, `/api/v1${path}`, { method, token })
  const claim = (code: string) => control(server, 'POST', '/device-links/claim', { code, deviceName: 'Pixel 8' })
  const pickUp = (id: string) => call(server.url, `/__test/device-links/${id}/session`, {
    method: 'POST', headers: { 'X-Korvaz-Client': 'mobile/1.4.0', 'User-Agent': ANDROID },
  })
  let owner: { token: string }
  let link: { id: string, code: string, expiresAt: string }
  const status = async () => (await api('GET', `/auth/device-link/${link.id}`, owner.token)).body

  beforeEach(async () => {
    await control(server, 'POST', '/reset')
    owner = await login(server, DEMO_USERS.ayse.email)
    const res = await api('POST', '/auth/device-link', owner.token)
    assert.equal(res.status, 201)
    link = res.body
  })

  test('a claimed code, once approved, gives the phone a session of its own', async () => {
    assert.match(link.code, /^[A-Z2-9]{8}$/)
    const left = Date.parse(link.expiresAt) - Date.parse((await control(server, 'GET', '/clock')).body.now)
    assert.ok(left > 60_000 && left <= 5 * 60_000)
    assert.ok(!['claimed', 'expired'].includes((await status()).status), 'waiting')

    assert.equal((await claim(link.code.toLowerCase())).status, 200)
    assert.equal((await claim(link.code)).status, 409, 'a code is claimed once')
    const claimed = await status()
    assert.deepEqual([claimed.status, claimed.deviceName], ['claimed', 'Pixel 8'])

    assert.equal((await pickUp(link.id)).status, 409, 'nothing before approval')
    assert.equal((await api('POST', `/auth/device-link/${link.id}/approve`, owner.token)).status, 204)
    assert.equal((await status()).status, 'approved')
    const phone = await pickUp(link.id)
    assert.equal(phone.status, 200)
    assert.equal((await pickUp(link.id)).status, 409, 'the session is handed out once')

    assert.equal((await api('GET', '/auth/me', phone.body.token)).body.user.id, DEMO_USERS.ayse.id)
    const sessions = (await api('GET', '/auth/sessions', owner.token)).body.sessions
    assert.ok(sessions.some((s: Record<string, unknown>) => s['client'] === 'mobile' && s['device'] === 'Pixel 8' && s['version'] === '1.4.0'))
    assert.equal((await api('POST', `/auth/device-link/${link.id}/approve`, owner.token)).status, 409)
  })

  test('a rejected phone gets nothing', async () => {
    await claim(link.code)
    assert.equal((await api('POST', `/auth/device-link/${link.id}/reject`, owner.token)).status, 204)
    assert.equal((await status()).status, 'rejected')
    assert.equal((await pickUp(link.id)).status, 409)
    assert.equal((await api('POST', `/auth/device-link/${link.id}/approve`, owner.token)).status, 409)
  })

  test('a code nobody claimed cannot be approved, and every code expires', async () => {
    assert.equal((await api('POST', `/auth/device-link/${link.id}/approve`, owner.token)).status, 409)
    await control(server, 'POST', '/clock', { advanceMs: 5 * 60_000 + 1000 })
    assert.equal((await status()).status, 'expired')
    assert.equal((await claim(link.code)).status, 400)
    for (const decision of ['approve', 'reject']) {
      assert.equal((await api('POST', `/auth/device-link/${link.id}/${decision}`, owner.token)).status, 410, decision)
    }
  })

  test('a claimed code that nobody approves in time expires too', async () => {
    await claim(link.code)
    await control(server, 'POST', '/clock', { advanceMs: 5 * 60_000 + 1000 })
    assert.equal((await status()).status, 'expired')
    assert.equal((await api('POST', `/auth/device-link/${link.id}/approve`, owner.token)).status, 410)
  })

  test('links belong to the user who made them', async () => {
    const ben = await login(server, DEMO_USERS.ben.email)
    for (const [method, path] of [['GET', ''], ['POST', '/approve'], ['POST', '/reject']] as const) {
      assert.equal((await api(method, `/auth/device-link/${link.id}${path}`, ben.token)).status, 404, path)
    }
  })
})
