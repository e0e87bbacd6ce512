import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { sendMail } from '../src/mail.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, connect, control, demoUsers, login, serve } from './helpers.ts'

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

describe('crowds for long sidebars', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  const ACME = DEMO_WORKSPACES.acme

  test('many members with a direct conversation each, in one request; one of them mentions the user', async () => {
    await reset()
    const res = await control(server, 'POST', `/workspaces/${ACME}/people`, { count: 25, directWith: DEMO_USERS.ayse.id })
    assert.equal(res.status, 201, JSON.stringify(res.body))
    const { people, conversations } = res.body
    assert.deepEqual([people.length, people[0].displayName, people[24].email], [25, 'Person 01', 'person-25@crowd.korvaz.test'])
    assert.deepEqual(conversations.map((c: { dmPartner: { id: string } }) => c.dmPartner.id), people.map((p: { id: string }) => p.id))
    assert.equal(conversations[22].dmPartner.status, 'offline')

    const mine = (await api('ayse', 'GET', `/workspaces/${ACME}/conversations`)).body.conversations
    assert.equal(mine.filter((c: { type: string }) => c.type === 'direct').length, 27, 'the two seeded ones and 25 more')
    await control(server, 'POST', '/messages', { conversationId: conversations[22].id, senderId: people[22].id, content: `@[${DEMO_USERS.ayse.id}] look` })
    const counts = (await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)).body
    assert.equal(counts.mentionCounts[conversations[22].id], 1)
    assert.equal((await login(server, people[3].email)).token.length > 0, true, 'they sign in with the demo password')

    const refused: unknown[] = [{ count: 0 }, { count: 2001 }, { count: 2, role: 'owner' }, { count: 2, directWith: 'nobody' }, { count: 2, namePrefix: '<b>' }, { count: 1 }]
    for (const body of refused) assert.equal((await control(server, 'POST', `/workspaces/${ACME}/people`, body)).status, 400, JSON.stringify(body))
    assert.equal((await control(server, 'POST', '/workspaces/nowhere/people', { count: 1 })).status, 404)
  })
})
