import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { afterEach, beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { call, connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const CHECKLIST = seedId('msg:4')

// Retried sends and answers that come late or never: the client key makes a
// repeated send answer the first message, and faults acting after the route
// let tests lose or hold an answer whose message already went out.
describe('retried sends', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const store = () => server.app.store
  const send = (who: DemoUser, body: Record<string, unknown>, conversationId = GENERAL) =>
    api(who, 'POST', `/conversations/${conversationId}/messages`, body)
  const countOf = (content: string) => [...store().messages.values()].filter(m => m.content === content && m.deletedAt === null).length

  beforeEach(reset)
  afterEach(() => control(server, 'DELETE', '/faults'))

  test('a repeated send with the same client key answers the first message and sends nothing new', async () => {
    const chloe = await connect(server, await as('chloe'))
    chloe.send('subscribe', { conversation_id: GENERAL })
    await chloe.next('subscribed')
    const first = await send('ayse', { content: 'Ship it', clientKey: 'local-1' })
    assert.equal(first.status, 201)
    assert.equal(first.body.message.clientKey, 'local-1')
    const live = (await chloe.next('message')).payload
    assert.deepEqual([live.id, live.client_key], [first.body.message.id, 'local-1'], 'the echo names the key too')

    const again = await send('ayse', { content: 'Ship it', clientKey: 'local-1' })
    assert.deepEqual([again.status, again.body.message.id], [200, first.body.message.id])
    assert.ok(await chloe.stays('message'), 'no second echo')
    assert.equal(countOf('Ship it'), 1)

    // The key is the sender's own; without one every send is new.
    assert.equal((await send('ben', { content: 'Ship it', clientKey: 'local-1' })).status, 201)
    assert.equal((await send('ayse', { content: 'Ship it' })).status, 201)
    assert.equal((await send('ayse', { content: 'Ship it' })).status, 201)
    assert.equal(countOf('Ship it'), 4)
  })

  test('a key is one send: reused for anything else, or after a delete, it is refused', async () => {
    const sent = (await send('ayse', { content: 'first', clientKey: 'k' })).body.message
    assert.equal((await api('ayse', 'POST', `/messages/${CHECKLIST}/replies`, { content: 'in the thread', clientKey: 'r' })).status, 201)
    const cases: Array<[string, () => ReturnType<typeof send>, number]> = [
      ['other text', () => send('ayse', { content: 'second', clientKey: 'k' }), 409],
      ['other conversation', () => send('ayse', { content: 'first', clientKey: 'k' }, RANDOM), 409],
      ['as a reply', () => api('ayse', 'POST', `/messages/${CHECKLIST}/replies`, { content: 'first', clientKey: 'k' }), 409],
      ['the reply repeated', () => api('ayse', 'POST', `/messages/${CHECKLIST}/replies`, { content: 'in the thread', clientKey: 'r' }), 200],
      ['empty key', () => send('ayse', { content: 'x', clientKey: '' }), 400],
      ['key not text', () => send('ayse', { content: 'x', clientKey: 7 }), 400],
      ['key too long', () => send('ayse', { content: 'x', clientKey: 'k'.repeat(129) }), 400],
    ]
    for (const [name, request, status] of cases) {
      const res = await request()
      assert.equal(res.status, status, name)
      if (status === 409) assert.equal(res.body.errors[0].field, 'clientKey', name)
    }
    assert.equal((await api('ayse', 'DELETE', `/messages/${sent.id}`)).status, 204)
    assert.equal((await send('ayse', { content: 'first', clientKey: 'k' })).status, 409, 'a deleted message is not sent again')
  })

  test('a send whose answer was lost, retried with its key, gives exactly one message', async () => {
    const fault = await control(server, 'POST', '/faults', {
      method: 'POST', path: '/conversations/:id/messages', afterRoute: true, drop: true, times: 1,
    })
    assert.equal(fault.status, 201)
    await assert.rejects(send('ayse', { content: 'Lost answer', clientKey: 'local-lost' }), 'no answer at all')
    assert.equal(countOf('Lost answer'), 1, 'the message was stored all the same')
    const retry = await send('ayse', { content: 'Lost answer', clientKey: 'local-lost' })
    assert.deepEqual([retry.status, retry.body.message.content], [200, 'Lost answer'])
    assert.equal(countOf('Lost answer'), 1)

    await control(server, 'POST', '/faults', { method: 'POST', path: '/conversations/:id/messages', afterRoute: true, status: 500, times: 1 })
    const failed = await send('ayse', { content: 'Failed answer', clientKey: 'local-500' })
    assert.deepEqual([failed.status, failed.body], [500, { error: 'Injected fault (500)' }])
    assert.equal((await send('ayse', { content: 'Failed answer', clientKey: 'local-500' })).status, 200)
    assert.equal(countOf('Failed answer'), 1)
  })

  test('an answer held after the route lets the echo arrive first', async () => {
    const ayse = await connect(server, await as('ayse'))
    ayse.send('subscribe', { conversation_id: GENERAL })
    await ayse.next('subscribed')
    const { id } = (await control(server, 'POST', '/faults', {
      method: 'POST', path: '/conversations/:id/messages', afterRoute: true, hold: true, times: 1,
    })).body
    let answered = false
    const pending = send('ayse', { content: 'Echo first', clientKey: 'local-echo' }).then((res) => {
      answered = true
      return res
    })
    const echo = (await ayse.next('message')).payload
    assert.equal(echo.content, 'Echo first')
    await sleep(100)
    assert.equal(answered, false, 'the answer waits for the release')
    const faults = (await control(server, 'GET', '/faults')).body.faults
    assert.deepEqual([faults[0].afterRoute, faults[0].held], [true, 1])
    assert.deepEqual((await control(server, 'POST', `/faults/${id}/release`)).body, { released: 1 })
    const res = await pending
    assert.deepEqual([res.status, res.body.message.id], [201, echo.id])
  })

  test('refused fault switches', async () => {
    const cases: Array<Record<string, unknown>> = [
      { method: 'POST', path: '/x', afterRoute: 'yes', hold: true },
      { method: 'POST', path: '/x', drop: 1 },
      { method: 'POST', path: '/x', drop: true, status: 500 },
      { method: 'GET', path: '/ws', afterRoute: true, hold: true },
      { method: 'POST', path: '/x', afterRoute: true },
    ]
    for (const spec of cases) assert.equal((await call(server.url, '/__test/faults', { method: 'POST', body: spec })).status, 400, JSON.stringify(spec))
  })
})
