import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, login, serve, Socket } from './helpers.ts'

const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')

describe('realtime endpoint', async () => {
  const server = await serve({ testMode: true })
  const control = (path: string, body: unknown, method = 'POST') => call(server.url, path, { method, body })

  test('a refused token completes the handshake and closes with 4001', async (t) => {
    t.after(() => control('/__test/clock', { offsetMs: 0 }))
    const expired = await login(server, DEMO_USERS.ben.email)
    await control('/__test/clock', { advanceMs: 3601 * 1000 })
    const cases: Array<[string, string | undefined]> = [
      ['no token', undefined],
      ['empty token', ''],
      ['unknown token', 'kat_not-a-token'],
      ['expired token', expired.token],
    ]
    for (const [name, token] of cases) {
      const socket = new Socket(server.wsUrl, token)
      assert.equal((await socket.closed).code, 4001, name)
    }
  })

  test('greets with the user status and answers ping with pong', async () => {
    const { token } = await login(server, DEMO_USERS.chloe.email)
    const socket = new Socket(server.wsUrl, token)
    const greeting = await socket.next('connected')
    assert.deepEqual(greeting, { event: 'connected', payload: { status: 'busy' } })
    socket.send('ping')
    assert.deepEqual(await socket.next('pong'), { event: 'pong', payload: {} })
    // A black hole for keep-alive: the socket stays open but pings go unanswered.
    await control('/__test/config', { answerPings: false }, 'PATCH')
    try {
      socket.send('ping')
      assert.ok(await socket.stays('pong'))
    }
    finally {
      await control('/__test/config', { answerPings: true }, 'PATCH')
    }
    socket.send('ping')
    assert.deepEqual(await socket.next('pong'), { event: 'pong', payload: {} })
    socket.close()
  })

  test('subscriptions follow read access', async () => {
    const ayse = await connect(server, (await login(server, DEMO_USERS.ayse.email)).token)
    ayse.send('subscribe', { conversation_id: GENERAL })
    assert.deepEqual((await ayse.next('subscribed')).payload, { conversation_id: GENERAL })

    // A guest sees only the channels they were let into.
    const deniz = await connect(server, (await login(server, DEMO_USERS.deniz.email)).token)
    for (const id of [RANDOM, DESIGN, 'no-such-conversation']) {
      deniz.send('subscribe', { conversation_id: id })
      assert.equal((await deniz.next('error')).payload.conversation_id, id)
    }
    deniz.send('subscribe', {})
    assert.match((await deniz.next('error')).payload.message, /conversation_id/)
  })

  test('malformed frames and unknown actions get an error event, and the socket stays open', async () => {
    const socket = await connect(server, (await login(server, DEMO_USERS.ben.email)).token)
    for (const frame of ['{not json', '[]', '{"payload":{}}', '{"action":"fly"}', '{"action":"toString"}']) {
      socket.ws.send(frame)
      assert.equal(typeof (await socket.next('error')).payload.message, 'string', frame)
    }
    socket.send('ping')
    await socket.next('pong')
  })

  test('injected conversation events reach subscribers only, in snake_case', async () => {
    const ben = await connect(server, (await login(server, DEMO_USERS.ben.email)).token)
    const chloe = await connect(server, (await login(server, DEMO_USERS.chloe.email)).token)
    ben.send('subscribe', { conversation_id: DESIGN })
    await ben.next('subscribed')

    const res = await control('/__test/ws/events', {
      conversationId: DESIGN, event: 'message_pinned', payload: { conversationId: DESIGN, messageId: 'm1', pinnedBy: { displayName: 'Ben' } },
    })
    assert.equal(res.body.delivered, 1)
    assert.deepEqual((await ben.next('message_pinned')).payload, {
      conversation_id: DESIGN, message_id: 'm1', pinned_by: { display_name: 'Ben' },
    })
    assert.ok(await chloe.stays('message_pinned'))
  })

  test('user events reach every socket of that user; raw frames go out verbatim', async () => {
    const { token } = await login(server, DEMO_USERS.chloe.email)
    const a = await connect(server, token)
    const b = await connect(server, token)
    const frame = '{"event":"reminder","data":{"content":"x"}}\n\n{"event":"presence","payload":{"user_id":"u","status":"away"}}'
    const res = await control('/__test/ws/events', { userId: DEMO_USERS.chloe.id, frame })
    assert.ok(res.body.delivered >= 2)
    for (const s of [a, b]) {
      assert.deepEqual((await s.next('reminder')).data, { content: 'x' })
      assert.equal((await s.next('presence')).payload.status, 'away')
    }
  })

  test('typing is relayed to the other subscribers', async () => {
    const ayse = await connect(server, (await login(server, DEMO_USERS.ayse.email)).token)
    const ben = await connect(server, (await login(server, DEMO_USERS.ben.email)).token)
    for (const s of [ayse, ben]) {
      s.send('subscribe', { conversation_id: DESIGN })
      await s.next('subscribed')
    }
    ayse.send('typing', { conversation_id: DESIGN, parent_id: 'p1' })
    assert.deepEqual((await ben.next('typing')).payload, {
      user_id: DEMO_USERS.ayse.id, conversation_id: DESIGN, display_name: 'Ayşe Kaya', parent_id: 'p1',
    })
    assert.ok(await ayse.stays('typing'))
  })

  test('signing out closes that session\'s sockets with 4001', async () => {
    const pair = await login(server, DEMO_USERS.ben.email)
    const socket = await connect(server, pair.token)
    await call(server.url, '/api/v1/auth/logout', { method: 'POST', token: pair.token })
    assert.equal((await socket.closed).code, 4001)
  })

  test('other paths are not upgraded', async () => {
    const { token } = await login(server, DEMO_USERS.ben.email)
    const socket = new Socket(`${server.url.replace('http', 'ws')}/websocket`, token)
    assert.equal((await socket.closed).code, 1006)
  })
})
