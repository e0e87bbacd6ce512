import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')
const GROUP = seedId('conv:acme:group:ayse-ben-chloe')
const HIKERS_GENERAL = seedId('conv:hikers:general')
const NOTES = seedId('attachment:release-notes')

describe('forwarding', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const send = async (who: DemoUser, conversationId: string, body: Record<string, unknown>) =>
    (await api(who, 'POST', `/conversations/${conversationId}/messages`, body)).body.message
  const forward = (who: DemoUser, id: string, body: Record<string, unknown>) => api(who, 'POST', `/messages/${id}/forward`, body)

  beforeEach(reset)

  test('a copy with a comment arrives in the target like any message; the author hears of it', async () => {
    const ayse = await connect(server, await as('ayse'))
    ayse.send('subscribe', { conversation_id: GROUP })
    await ayse.next('subscribed')
    const ben = await connect(server, await as('ben'))
    const parent = await send('ben', GENERAL, { content: 'Launch plan' })
    const source = (await api('ben', 'POST', `/messages/${parent.id}/replies`, { content: `Ask @[${U.ayse.id}] about the date` })).body.message
    assert.ok(source?.id, 'a thread reply to forward')

    const res = await forward('chloe', source.id, { targetConversationId: GROUP, comment: '  Worth a look  ' })
    assert.equal(res.status, 201)
    const { message } = res.body
    assert.equal(message.content, `Worth a look\n\n---\nAsk @[${U.ayse.id}] about the date`)
    assert.deepEqual([message.conversationId, message.senderId, message.replyToId, message.metadata.has_comment], [GROUP, U.chloe.id, null, true])
    assert.deepEqual(message.metadata.forwarded_from, {
      conversation_id: GENERAL, message_id: source.id, thread_parent_id: parent.id, original_sender_id: U.ben.id,
      conversation_name: 'general', conversation_slug: 'general', thread_title: 'Launch plan', original_created_at: source.createdAt,
    })
    assert.equal((await ayse.next('message')).payload.id, message.id)
    assert.deepEqual(message.mentions, [], 'the copy calls on nobody the original named')
    assert.ok(await ayse.stays('mention', 100))
    const activity = (await ben.next('activity')).payload
    assert.deepEqual([activity.type, activity.actor_id, activity.message_id, activity.metadata.parent_id], ['forward', U.chloe.id, source.id, parent.id])

    // Forwarding the copy nests its origin; forwarding one's own message gives no activity.
    const again = (await forward('chloe', message.id, { targetConversationId: RANDOM })).body.message
    assert.equal(again.content, message.content)
    assert.equal(again.metadata.has_comment, false)
    assert.deepEqual([again.metadata.forwarded_from.message_id, again.metadata.forwarded_from.has_comment], [message.id, true])
    assert.deepEqual(again.metadata.forwarded_from.forwarded_from, message.metadata.forwarded_from)
    assert.ok(await ben.stays('activity', 100))
    // A forwarded copy is not the forwarder's text to edit.
    assert.equal((await api('chloe', 'PUT', `/messages/${again.id}`, { content: 'mine now' })).status, 403)
  })

  test('files go along as copies of their own', async () => {
    const source = server.app.store.attachments.get(NOTES)!.messageId!
    const { message } = (await forward('ayse', source, { targetConversationId: RANDOM })).body
    assert.equal(message.attachments.length, 1)
    const [copy] = message.attachments
    assert.notEqual(copy.id, NOTES)
    assert.equal(copy.filename, 'release-notes-0.3.md')
    const bytes = await fetch(copy.downloadUrl)
    assert.equal(await bytes.text(), '# 0.3\n\n- Channel settings\n- Faster start\n')
    assert.equal(server.app.store.attachments.get(NOTES)!.messageId, source, 'the original keeps its file')
  })

  test('refusals', async () => {
    const inGeneral = await send('ben', GENERAL, { content: 'Forward me' })
    const inRandom = await send('ben', RANDOM, { content: 'Members only' })
    const cases: Array<[DemoUser, string, unknown, number, string?]> = [
      ['chloe', inGeneral.id, { targetConversationId: ANNOUNCEMENTS }, 403], // admins-only posting
      ['deniz', inRandom.id, { targetConversationId: GENERAL }, 404], // cannot read the source
      ['deniz', inGeneral.id, { targetConversationId: DESIGN }, 404], // cannot read the target
      ['ayse', inGeneral.id, { targetConversationId: HIKERS_GENERAL }, 404], // another workspace
      ['ayse', inGeneral.id, { targetConversationId: 'nope' }, 404],
      ['ayse', inGeneral.id, {}, 400, 'targetConversationId'],
      ['ayse', inGeneral.id, { targetConversationId: RANDOM, comment: 'x'.repeat(16000) }, 400, 'comment'],
      ['ayse', 'nope', { targetConversationId: RANDOM }, 404],
    ]
    for (const [who, id, body, status, field] of cases) {
      const res = await forward(who, id, body as Record<string, unknown>)
      assert.equal(res.status, status, `${who} ${id} ${JSON.stringify(body).slice(0, 80)}`)
      if (field) assert.equal(res.body.errors[0].field, field)
    }
    assert.equal((await call(server.url, `/api/v1/messages/${inGeneral.id}/forward`, { method: 'POST', body: { targetConversationId: RANDOM } })).status, 401)
    assert.equal([...server.app.store.messages.values()].filter(m => m.metadata['forwarded_from'] !== undefined && m.content.endsWith('Forward me')).length, 0)
  })
})
