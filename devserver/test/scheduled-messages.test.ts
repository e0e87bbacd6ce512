import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const DESKTOP = seedId('conv:acme:korvaz-desktop')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')
const MINUTE = 60_000

describe('scheduled messages', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const inAt = (ms: number) => new Date(server.app.clock.now() + ms).toISOString()
  const schedule = (who: DemoUser, conversationId: string, body: unknown) => api(who, 'POST', `/conversations/${conversationId}/scheduled-messages`, body)
  const list = async (who: DemoUser, conversationId: string) =>
    (await api(who, 'GET', `/conversations/${conversationId}/scheduled-messages`)).body.scheduledMessages

  beforeEach(async () => {
    await reset()
    await control(server, 'PATCH', '/config', { accessTokenTtlSeconds: 7 * 24 * 3600 }) // the clock moves hours
  })

  test('due on the server clock, it arrives as an ordinary message of its author', async () => {
    const res = await schedule('ayse', GENERAL, { content: 'Stand-up in 5, @backend', scheduledAt: inAt(60 * MINUTE) })
    assert.equal(res.status, 201)
    const { scheduledMessage } = res.body
    assert.deepEqual(
      [scheduledMessage.conversationId, scheduledMessage.content, scheduledMessage.format, scheduledMessage.replyToId],
      [GENERAL, 'Stand-up in 5, @backend', 'plain', null],
    )
    const later = (await schedule('ayse', GENERAL, { content: 'Later', format: 'markdown', scheduledAt: inAt(90 * MINUTE) })).body.scheduledMessage
    const cancelled = (await schedule('ayse', GENERAL, { content: 'Never mind', scheduledAt: inAt(30 * MINUTE) })).body.scheduledMessage
    assert.equal((await api('ben', 'DELETE', `/scheduled-messages/${cancelled.id}`)).status, 404, 'only its author cancels it')
    assert.equal((await api('ayse', 'DELETE', `/scheduled-messages/${cancelled.id}`)).status, 204)
    assert.deepEqual((await list('ayse', GENERAL)).map((s: { id: string }) => s.id), [scheduledMessage.id, later.id], 'soonest first')
    assert.deepEqual(await list('ben', GENERAL), [], 'private to the author')

    const ben = await connect(server, await as('ben'))
    ben.send('subscribe', { conversation_id: GENERAL })
    await ben.next('subscribed')
    await control(server, 'POST', '/clock', { advanceMs: 59 * MINUTE })
    assert.ok(await ben.stays('message'), 'not yet; the cancelled one never comes')
    await control(server, 'POST', '/clock', { advanceMs: 2 * MINUTE })
    const live = (await ben.next('message')).payload
    assert.deepEqual([live.sender_id, live.content, live.format], [U.ayse.id, 'Stand-up in 5, @backend', 'plain'])
    assert.equal((await ben.next('mention')).payload.message_id, live.id, 'a group mention like any sent one')
    const newest = (await api('ben', 'GET', `/conversations/${GENERAL}/messages?limit=1`)).body.messages[0]
    assert.equal(newest.id, live.id)
    assert.deepEqual((await list('ayse', GENERAL)).map((s: { id: string }) => s.id), [later.id], 'sent ones leave the list')
    assert.equal((await api('ayse', 'DELETE', `/scheduled-messages/${scheduledMessage.id}`)).status, 404, 'too late to cancel once sent')
  })

  test('a reply waits in its thread', async () => {
    const parent = server.app.store.timeline(RANDOM)[0]!
    const res = await schedule('chloe', RANDOM, { content: 'Thread follow-up', scheduledAt: inAt(MINUTE), replyToId: parent.id })
    assert.equal(res.body.scheduledMessage.replyToId, parent.id)
    await control(server, 'POST', '/clock', { advanceMs: 2 * MINUTE })
    const replies = (await api('chloe', 'GET', `/messages/${parent.id}/thread`)).body.replies
    assert.equal(replies.at(-1).content, 'Thread follow-up')
  })

  test('refusals', async () => {
    const inGeneral = server.app.store.timeline(GENERAL).at(-1)!.id
    const ok = { content: 'x', scheduledAt: inAt(MINUTE) }
    const cases: Array<[DemoUser, string, unknown, number, string?]> = [
      ['ayse', GENERAL, { content: 'x', scheduledAt: inAt(-MINUTE) }, 400, 'scheduledAt'],
      ['ayse', GENERAL, { content: 'x', scheduledAt: inAt(0) }, 400, 'scheduledAt'],
      ['ayse', GENERAL, { content: 'x', scheduledAt: 'soon' }, 400, 'scheduledAt'],
      ['ayse', GENERAL, { content: 'x' }, 400, 'scheduledAt'],
      ['ayse', GENERAL, { ...ok, attachmentIds: [seedId('attachment:release-notes')] }, 400, 'attachmentIds'],
      ['ayse', GENERAL, { ...ok, content: 'x'.repeat(16001) }, 400, 'content'],
      ['ayse', GENERAL, { ...ok, content: '   ' }, 400, 'content'],
      ['ayse', RANDOM, { ...ok, replyToId: inGeneral }, 400, 'replyToId'],
      ['deniz', DESIGN, ok, 404],
      ['chloe', ANNOUNCEMENTS, ok, 403],
    ]
    for (const [who, conversationId, body, status, field] of cases) {
      const res = await schedule(who, conversationId, body)
      assert.equal(res.status, status, `${who} ${JSON.stringify(body).slice(0, 80)}`)
      if (field) assert.equal(res.body.errors[0].field, field)
    }
    assert.equal((await schedule('ayse', GENERAL, { ...ok, attachmentIds: [] })).status, 201, 'an empty list is no attachment')
    assert.equal((await api('deniz', 'GET', `/conversations/${DESIGN}/scheduled-messages`)).status, 404)
  })

  test('one whose author may no longer post there is dropped unsent', async () => {
    await schedule('chloe', RANDOM, { content: 'Bye', scheduledAt: inAt(MINUTE) })
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    const before = server.app.store.timeline(RANDOM).length
    await control(server, 'POST', '/clock', { advanceMs: 2 * MINUTE })
    assert.equal(server.app.store.timeline(RANDOM).length, before)
    assert.equal(server.app.store.scheduledMessages.size, 1, 'only the seeded one is left')
  })

  test('test control lists every user\'s and sends them at once, without moving the clock', async () => {
    const mine = (await schedule('ben', GENERAL, { content: 'In an hour', scheduledAt: inAt(60 * MINUTE) })).body.scheduledMessage
    const all = (await control(server, 'GET', '/scheduled-messages')).body.scheduledMessages
    assert.deepEqual(all.map((s: { id: string, userId: string }) => [s.id, s.userId]), [[mine.id, U.ben.id], [seedId('scheduled:acme:beta-4'), U.ayse.id]])
    const sent = await control(server, 'POST', '/scheduled-messages/deliver', { id: mine.id })
    assert.deepEqual([sent.status, sent.body.messages.map((m: { content: string }) => m.content)], [200, ['In an hour']])
    assert.equal(server.app.store.timeline(GENERAL).at(-1)!.content, 'In an hour')
    assert.equal((await control(server, 'POST', '/scheduled-messages/deliver', { id: mine.id })).status, 404)
    assert.equal((await control(server, 'POST', '/scheduled-messages/deliver', {})).body.messages.length, 1, 'the rest: the seeded one')
    assert.equal(server.app.store.scheduledMessages.size, 0)
  })

  test('the demo has one waiting for Ayşe in #korvaz-desktop, due tomorrow', async () => {
    const [seeded] = await list('ayse', DESKTOP)
    assert.match(seeded.content, /Beta 4/)
    const hours = (Date.parse(seeded.scheduledAt) - server.app.clock.now()) / (60 * MINUTE)
    assert.ok(hours > 23 && hours <= 24, String(hours))
  })
})
