import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { sendMail } from '../src/mail.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, login, serve } from './helpers.ts'

const CONTROL_CALLS: Array<[string, string]> = [
  ['POST', '/__test/reset'], ['GET', '/__test/status'], ['PATCH', '/__test/status'], ['POST', '/__test/clock'],
  ['PATCH', '/__test/config'], ['POST', '/__test/ws/events'], ['GET', '/__test/mails'], ['POST', '/__test/users'],
]

test('the control API does not exist outside test mode', async () => {
  const server = await serve()
  for (const [method, path] of CONTROL_CALLS) {
    const res = await call(server.url, path, { method, ...(method === 'GET' ? {} : { body: {} }) })
    assert.equal(res.status, 404, `${method} ${path}`)
    assert.deepEqual(res.body, { error: 'Not found' })
  }
})

describe('control API', async () => {
  const server = await serve({ testMode: true })
  const control = (method: string, path: string, body?: unknown) =>
    call(server.url, `/__test${path}`, { method, ...(body !== undefined ? { body } : {}) })

  test('users made through it can sign in, and reset forgets them and closes sockets', async () => {
    const made = await control('POST', '/users', { email: 'new@korvaz.test', password: 'secret-pass', displayName: 'New Person' })
    assert.equal(made.status, 201)
    assert.equal(made.body.user.displayName, 'New Person')
    assert.equal((await control('POST', '/users', { email: 'NEW@korvaz.test', password: 'x', displayName: 'Twin' })).status, 409)
    const socket = await connect(server, (await login(server, 'new@korvaz.test', 'secret-pass')).token)

    assert.equal((await control('POST', '/reset')).status, 204)
    assert.equal((await socket.closed).code, 1012)
    await assert.rejects(login(server, 'new@korvaz.test', 'secret-pass'))
    await login(server, DEMO_USERS.ayse.email)
  })

  test('reset can switch to the empty world', async (t) => {
    t.after(() => control('POST', '/reset', { seed: 'demo' }))
    assert.equal((await control('POST', '/reset', { seed: 'empty' })).status, 204)
    await assert.rejects(login(server, DEMO_USERS.ayse.email))
    assert.equal((await control('POST', '/reset', { seed: 'galaxy' })).status, 400)
  })

  test('the clock moves by offset, by step or to a time', async (t) => {
    t.after(() => control('POST', '/clock', { offsetMs: 0 }))
    assert.equal((await control('POST', '/clock', { offsetMs: 1000 })).body.offsetMs, 1000)
    assert.equal((await control('POST', '/clock', { advanceMs: 500 })).body.offsetMs, 1500)
    const target = '2030-01-01T00:00:00.000Z'
    const at = await control('POST', '/clock', { now: target })
    assert.ok(Math.abs(Date.parse(at.body.now) - Date.parse(target)) < 1000)
    for (const bad of [{}, { offsetMs: 1, advanceMs: 1 }, { now: 'soon' }, { advanceMs: '5' }]) {
      assert.equal((await control('POST', '/clock', bad)).status, 400, JSON.stringify(bad))
    }
  })

  test('sent mails can be read back, filtered by recipient, and cleared', async () => {
    sendMail(server.app, { to: 'Ayse@korvaz.test', subject: 'Verify', text: 'link', kind: 'verify-email', data: { token: 't1' } })
    sendMail(server.app, { to: 'ben@korvaz.test', subject: 'Reset', text: 'link', kind: 'reset-password' })
    const mine = await call(server.url, '/__test/mails?to=ayse@korvaz.test')
    assert.deepEqual(mine.body.mails.map((m: { kind: string, data: unknown }) => [m.kind, m.data]), [['verify-email', { token: 't1' }]])
    assert.equal((await control('DELETE', '/mails')).status, 204)
    assert.deepEqual((await control('GET', '/mails')).body.mails, [])
  })

  test('lists open sockets with their subscriptions and closes them on request', async () => {
    const socket = await connect(server, (await login(server, DEMO_USERS.ben.email)).token)
    const listed = (await control('GET', '/ws/connections')).body.connections
    assert.ok(listed.some((c: { userId: string }) => c.userId === DEMO_USERS.ben.id))
    const res = await control('POST', '/ws/close', { userId: DEMO_USERS.ben.id, code: 4001, reason: 'test' })
    assert.ok(res.body.closed >= 1)
    assert.equal((await socket.closed).code, 4001)
    assert.equal((await control('POST', '/ws/close', { code: 1006 })).status, 400)
  })
})
