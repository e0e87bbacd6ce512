import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const MINUTE = 60_000
const SEEDED = seedId('reminder:ayse:landing-page')

describe('reminders', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const store = () => server.app.store
  const inAt = (ms: number) => new Date(server.app.clock.now() + ms).toISOString()

  beforeEach(reset)

  test('a reminder fires once, to every socket of its owner, when the clock passes it', async () => {
    await control(server, 'PATCH', '/config', { accessTokenTtlSeconds: 24 * 3600 }) // the clock moves hours
    const message = store().timeline(GENERAL).at(-1)!
    const res = await api('ayse', 'POST', '/reminders', { content: 'Review the copy', remindAt: inAt(60 * MINUTE), messageId: message.id })
    assert.equal(res.status, 201)
    const { reminder } = res.body
    assert.deepEqual([reminder.content, reminder.messageId, reminder.conversationId], ['Review the copy', message.id, GENERAL])
    const cancelled = (await api('ayse', 'POST', '/reminders', { content: 'Never mind', remindAt: inAt(30 * MINUTE) })).body.reminder
    assert.equal((await api('ayse', 'DELETE', `/reminders/${cancelled.id}`)).status, 204)
    // Soonest first: the demo's own reminder for Ayşe is days away.
    assert.deepEqual((await api('ayse', 'GET', '/reminders')).body.reminders.map((r: { id: string }) => r.id), [reminder.id, SEEDED])

    const phone = await connect(server, await as('ayse'))
    const desktop = await connect(server, (await call(server.url, '/api/v1/auth/login', { method: 'POST', body: { email: U.ayse.email, password: 'korvaz-demo' } })).body.token)
    const ben = await connect(server, await as('ben'))
    await control(server, 'POST', '/clock', { advanceMs: 59 * MINUTE })
    assert.ok(await phone.stays('reminder'), 'not due yet; the cancelled one never fires')
    await control(server, 'POST', '/clock', { advanceMs: 2 * MINUTE })
    for (const socket of [phone, desktop]) {
      assert.deepEqual((await socket.next('reminder')).payload, {
        id: reminder.id, reminder_id: reminder.id, content: 'Review the copy', remind_at: reminder.remindAt,
        conversation_id: GENERAL, message_id: message.id,
      })
    }
    assert.ok(await ben.stays('reminder', 100))
    await control(server, 'POST', '/clock', { advanceMs: 60 * MINUTE })
    assert.ok(await phone.stays('reminder'), 'once')
    assert.deepEqual((await api('ayse', 'GET', '/reminders')).body.reminders.map((r: { id: string }) => r.id), [SEEDED])
  })

  test('a reminder also fires in real time, without the clock being moved', async () => {
    const ben = await connect(server, await as('ben'))
    const res = await control(server, 'POST', '/reminders', { userId: U.ben.id, content: 'Stand-up', remindAt: inAt(300) })
    assert.equal(res.status, 201)
    assert.equal((await ben.next('reminder', 3000)).payload.content, 'Stand-up')
    // One already due fires as it is made.
    const past = await control(server, 'POST', '/reminders', { userId: U.ben.id, content: 'Overdue', remindAt: inAt(-MINUTE) })
    assert.notEqual(past.body.reminder.firedAt, null)
    assert.equal((await ben.next('reminder')).payload.content, 'Overdue')
  })

  test('refusals', async () => {
    const inRandom = store().timeline(RANDOM)[0]!.id
    const inGeneral = store().timeline(GENERAL)[0]!.id
    const bens = (await api('ben', 'POST', '/reminders', { content: 'Mine', remindAt: inAt(MINUTE) })).body.reminder
    const cases: Array<[DemoUser, string, string, unknown, number, string?]> = [
      ['ayse', 'POST', '/reminders', { remindAt: inAt(MINUTE) }, 400, 'content'],
      ['ayse', 'POST', '/reminders', { content: 'x', remindAt: 'tomorrow-ish' }, 400, 'remindAt'],
      ['ayse', 'POST', '/reminders', { content: 'x', remindAt: inAt(-MINUTE) }, 400, 'remindAt'],
      ['deniz', 'POST', '/reminders', { content: 'x', remindAt: inAt(MINUTE), messageId: inRandom }, 400, 'messageId'], // cannot read it
      ['ayse', 'POST', '/reminders', { content: 'x', remindAt: inAt(MINUTE), messageId: inGeneral, conversationId: RANDOM }, 400, 'conversationId'],
      ['ayse', 'DELETE', `/reminders/${bens.id}`, undefined, 404],
      ['ayse', 'DELETE', '/reminders/nope', undefined, 404],
    ]
    for (const [who, method, path, body, status, field] of cases) {
      const res = await api(who, method, path, body)
      assert.equal(res.status, status, `${who} ${method} ${JSON.stringify(body)}`)
      if (field) assert.equal(res.body.errors[0].field, field)
    }
    assert.equal((await call(server.url, '/api/v1/reminders')).status, 401)
    assert.equal((await api('ben', 'GET', '/reminders')).body.reminders.length, 1)
  })
})
