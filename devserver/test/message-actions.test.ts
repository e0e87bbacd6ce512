import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser, type Socket } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const ALERTS = seedId('conv:acme:alerts')
const WELCOME = seedId('msg:1') // Ayşe's
const JOINED = seedId('msg:2') // system message, "sent" by Deniz
const MORNING = seedId('msg:3') // Ben's
const CHECKLIST = seedId('msg:4') // Ben's, with replies by Ayşe and Chloé
const CHANGELOG = seedId('msg:5') // Ayşe's reply to it
const SCREENSHOTS = seedId('msg:6') // Chloé's reply to it
const ASK = seedId('msg:7') // Chloé's
const ON_IT = seedId('msg:8') // Ayşe's
const LUNCH = seedId('msg:9') // Chloé's, #random
const ICONS = seedId('msg:15') // Ben's, #design, with a link preview
const OLD_SITE = seedId('msg:17') // Chloé's, archived #old-website

describe('message actions', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const store = () => server.app.store
  const subscribed = async (who: DemoUser, conversationId: string): Promise<Socket> => {
    const socket = await connect(server, await as(who))
    socket.send('subscribe', { conversation_id: conversationId })
    await socket.next('subscribed')
    return socket
  }

  beforeEach(reset)

  test('editing: the author only, not system or forwarded messages, nor in archived channels', async () => {
    const forwarded = await control(server, 'POST', '/messages', {
      conversationId: GENERAL, senderId: U.ayse.id, content: 'fwd', metadata: { forwarded_from: { conversation_id: RANDOM, message_id: LUNCH } },
    })
    const cases: Array<[DemoUser, string, unknown, number, string?]> = [
      ['chloe', WELCOME, { content: 'mine now' }, 403, 'Only the author can edit a message'],
      ['ben', WELCOME, { content: 'admin edit' }, 403, 'Only the author can edit a message'], // not even an admin
      ['deniz', JOINED, { content: 'joined!' }, 403, 'System messages cannot be edited'],
      ['ayse', forwarded.body.message.id, { content: 'changed' }, 403, 'Forwarded messages cannot be edited'],
      ['chloe', OLD_SITE, { content: 'late fix' }, 403, 'This channel is archived'],
      ['ayse', WELCOME, { content: '  ' }, 400],
      ['ayse', WELCOME, { content: 'x'.repeat(16001) }, 400],
      ['ayse', WELCOME, { content: 'x', format: 'html' }, 400],
      ['ayse', 'no-such-id', { content: 'x' }, 404],
      ['deniz', ICONS, { content: 'x' }, 404], // cannot read #design
    ]
    for (const [who, id, body, status, error] of cases) {
      const res = await api(who, 'PUT', `/messages/${id}`, body)
      assert.equal(res.status, status, `${who} ${id} ${JSON.stringify(body).slice(0, 40)}`)
      if (error) assert.equal(res.body.error, error)
    }
    assert.equal(store().messages.get(WELCOME)!.editedAt, null, 'nothing changed')
  })

  test('an edit reaches subscribers and keeps the replaced text in the history, newest first', async () => {
    const chloe = await subscribed('chloe', GENERAL)
    const original = store().messages.get(ON_IT)!.content
    const first = await api('ayse', 'PUT', `/messages/${ON_IT}`, { content: `On it after lunch, @[${U.chloe.id}].` })
    assert.equal(first.status, 200)
    assert.deepEqual([first.body.message.isEdited, typeof first.body.message.editedAt, first.body.message.mentions], [true, 'string', [U.chloe.id]])
    const live = (await chloe.next('message_updated')).payload
    assert.deepEqual([live.id, live.content, live.is_edited], [ON_IT, `On it after lunch, @[${U.chloe.id}].`, true])

    await control(server, 'POST', '/clock', { advanceMs: 60_000 })
    assert.equal((await api('ayse', 'PUT', `/messages/${ON_IT}`, { content: 'Done, see comments.', format: 'plain' })).body.message.format, 'plain')
    await chloe.next('message_updated')
    const unchanged = await api('ayse', 'PUT', `/messages/${ON_IT}`, { content: 'Done, see comments.' })
    assert.deepEqual([unchanged.status, unchanged.body.message.format], [200, 'plain'], 'format kept when not given')
    assert.ok(await chloe.stays('message_updated'), 'the same text again is no edit')

    const history = await api('deniz', 'GET', `/messages/${ON_IT}/history`)
    assert.equal(history.status, 200)
    assert.deepEqual(history.body.history.map((h: { previousContent: string }) => h.previousContent), [`On it after lunch, @[${U.chloe.id}].`, original])
    assert.deepEqual(history.body.history.map((h: { editedByName: string }) => h.editedByName), ['Ayşe Kaya', 'Ayşe Kaya'])
    assert.ok(Date.parse(history.body.history[0].editedAt) > Date.parse(history.body.history[1].editedAt))
    assert.deepEqual((await api('ayse', 'GET', `/messages/${WELCOME}/history`)).body.history, [])
    assert.equal((await api('deniz', 'GET', `/messages/${ICONS}/history`)).status, 404)
  })

  test('deleting: authors, and others\' non-system messages with canDeleteMessages', async () => {
    const cases: Array<[DemoUser, string, number, string?]> = [
      ['chloe', WELCOME, 403, 'You can only delete your own messages'],
      ['ben', JOINED, 403, 'System messages cannot be deleted'], // a workspace admin, but it records what happened
      ['chloe', OLD_SITE, 403, 'This channel is archived'],
      ['deniz', ICONS, 404],
      ['ayse', 'no-such-id', 404],
      ['ben', ASK, 204], // workspace admin, Chloé's message
      ['chloe', LUNCH, 204], // her own
      ['ben', ASK, 404], // already gone
    ]
    for (const [who, id, status, error] of cases) {
      const res = await api(who, 'DELETE', `/messages/${id}`)
      assert.equal(res.status, status, `${who} ${id}`)
      if (error) assert.equal(res.body.error, error)
    }
    assert.equal((await api('ayse', 'GET', `/messages/${ASK}`)).status, 404)
    assert.equal((await api('ayse', 'GET', `/messages/${ON_IT}`)).body.message.quotedMessage, null, 'a quote of a deleted message shows nothing of it')
  })

  test('a deleted reply updates its parent; a deleted parent takes its thread with it', async () => {
    const ben = await subscribed('ben', GENERAL)
    assert.equal((await api('chloe', 'DELETE', `/messages/${SCREENSHOTS}`)).status, 204)
    assert.deepEqual((await ben.next('message_deleted')).payload, {
      id: SCREENSHOTS, message_id: SCREENSHOTS, conversation_id: GENERAL, reply_to_id: CHECKLIST,
    })
    const parent = (await ben.next('message_updated')).payload
    assert.deepEqual([parent.id, parent.reply_count], [CHECKLIST, 1])

    assert.equal((await api('ben', 'DELETE', `/messages/${CHECKLIST}`)).status, 204)
    const gone = [(await ben.next('message_deleted')).payload.id, (await ben.next('message_deleted')).payload.id]
    assert.deepEqual(gone, [CHECKLIST, CHANGELOG])
    for (const id of [CHECKLIST, CHANGELOG]) assert.equal((await api('ayse', 'GET', `/messages/${id}`)).status, 404)
    assert.equal((await api('ayse', 'GET', `/messages/${CHANGELOG}/thread`)).status, 404)
    const threads = (await api('ayse', 'GET', `/workspaces/${store().conversations.get(GENERAL)!.workspaceId}/threads`)).body.threads
    assert.ok(!threads.some((t: { parentMessageId: string }) => t.parentMessageId === CHECKLIST), 'no followed thread left behind')
  })

  test('bulk delete deletes what it may and names the rest as skipped', async () => {
    const mine = (await api('chloe', 'POST', `/conversations/${GENERAL}/messages`, { content: 'oops' })).body.message.id
    const res = await api('chloe', 'POST', `/conversations/${GENERAL}/messages/bulk-delete`, {
      messageIds: [mine, WELCOME, LUNCH, 'no-such-id', ASK, mine],
    })
    assert.equal(res.status, 200)
    assert.deepEqual(res.body, { deletedIds: [mine, ASK], skippedIds: [WELCOME, LUNCH, 'no-such-id'] })
    const admin = await api('ben', 'POST', `/conversations/${GENERAL}/messages/bulk-delete`, { messageIds: [WELCOME, JOINED, ASK] })
    assert.deepEqual(admin.body, { deletedIds: [WELCOME, ASK], skippedIds: [JOINED] }, 'one already deleted counts as deleted')
    assert.equal((await api('ayse', 'GET', `/messages/${WELCOME}`)).status, 404)

    const refusals: Array<[DemoUser, string, unknown, number]> = [
      ['chloe', GENERAL, {}, 400],
      ['chloe', GENERAL, { messageIds: [] }, 400],
      ['chloe', GENERAL, { messageIds: 'x' }, 400],
      ['chloe', GENERAL, { messageIds: [1] }, 400],
      ['deniz', DESIGN, { messageIds: [ICONS] }, 404],
    ]
    for (const [who, id, body, status] of refusals) {
      assert.equal((await api(who, 'POST', `/conversations/${id}/messages/bulk-delete`, body)).status, status, JSON.stringify(body))
    }
  })

  test('reactions are idempotent both ways and go out as emoji to people', async () => {
    const chloe = await subscribed('chloe', GENERAL)
    const react = (who: DemoUser, emoji: string) => api(who, 'POST', `/messages/${MORNING}/reactions`, { emoji })
    const unreact = (who: DemoUser, emoji: string) => api(who, 'DELETE', `/messages/${MORNING}/reactions?emoji=${encodeURIComponent(emoji)}`)

    const first = await react('ayse', '🎉')
    assert.deepEqual([first.status, first.body.message.reactions, first.body.message.myReactions], [200, { '🎉': 1 }, ['🎉']])
    assert.deepEqual((await chloe.next('message_updated')).payload.reactions, { '🎉': [U.ayse.id] })
    assert.deepEqual((await react('ayse', '🎉')).body.message.reactions, { '🎉': 1 })
    assert.ok(await chloe.stays('message_updated'), 'a repeated reaction changes nothing')

    await react('deniz', ':party_parrot:')
    assert.deepEqual((await chloe.next('message_updated')).payload.reactions, { '🎉': [U.ayse.id], ':party_parrot:': [U.deniz.id] })
    await react('ben', '🎉')
    await chloe.next('message_updated')
    const details = await api('chloe', 'GET', `/messages/${MORNING}/reactions`)
    assert.deepEqual(details.body.reactions.map((r: { emoji: string, count: number, users: Array<{ displayName: string }> }) =>
      [r.emoji, r.count, r.users.map(u => u.displayName)]), [['🎉', 2, ['Ayşe Kaya', 'Ben Okafor']], [':party_parrot:', 1, ['Deniz Arslan']]])

    const removed = await unreact('ayse', '🎉')
    assert.deepEqual([removed.status, removed.body.message.reactions, removed.body.message.myReactions], [200, { '🎉': 1, ':party_parrot:': 1 }, []])
    assert.deepEqual((await chloe.next('message_updated')).payload.reactions, { '🎉': [U.ben.id], ':party_parrot:': [U.deniz.id] })
    assert.equal((await unreact('ayse', '🎉')).status, 200)
    assert.ok(await chloe.stays('message_updated'), 'removing what is not there changes nothing')
  })

  test('refused reactions', async () => {
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    const cases: Array<[DemoUser, string, string, number]> = [
      ['chloe', LUNCH, '👍', 403], // reads #random, left it
      ['chloe', OLD_SITE, '👍', 403], // archived
      ['deniz', ICONS, '👍', 404],
      ['ayse', 'no-such-id', '👍', 404],
      ['ayse', WELCOME, '', 400],
      ['ayse', WELCOME, 'two words', 400],
      ['ayse', WELCOME, 'x'.repeat(65), 400],
    ]
    for (const [who, id, emoji, status] of cases) {
      assert.equal((await api(who, 'POST', `/messages/${id}/reactions`, { emoji })).status, status, `${who} ${id} ${emoji}`)
      assert.equal((await api(who, 'DELETE', `/messages/${id}/reactions?emoji=${encodeURIComponent(emoji)}`)).status, status, `${who} ${id} ${emoji}`)
    }
    assert.equal((await api('deniz', 'GET', `/messages/${ICONS}/reactions`)).status, 404)
  })

  test('link previews are removed for everyone by the author or a moderator', async () => {
    const [preview] = store().messages.get(ICONS)!.metadata['link_previews'] as Array<{ id: string }>
    const chloe = await subscribed('chloe', DESIGN)
    assert.equal((await api('chloe', 'DELETE', `/messages/${ICONS}/link-previews/${preview!.id}`)).status, 403)
    assert.equal((await api('ben', 'DELETE', `/messages/${ICONS}/link-previews/no-such-preview`)).status, 404)
    assert.equal((await api('ben', 'DELETE', `/messages/${ICONS}/link-previews/${preview!.id}`)).status, 204)
    assert.deepEqual((await chloe.next('message_updated')).payload.metadata.link_previews, [])
    assert.deepEqual((await api('chloe', 'GET', `/messages/${ICONS}`)).body.message.metadata.link_previews, [])
    assert.equal((await api('ben', 'DELETE', `/messages/${ICONS}/link-previews/${preview!.id}`)).status, 404)
  })

  test('read receipts: one per member, moved by reading', async () => {
    const before = (await api('ben', 'GET', `/conversations/${RANDOM}/read-receipts`)).body.readReceipts
    assert.deepEqual(before.map((r: { displayName: string }) => r.displayName).sort(), ['Ayşe Kaya', 'Ben Okafor', 'Chloé Martin', 'Emre Şahin'])
    await control(server, 'POST', '/clock', { advanceMs: 5000 })
    const readFrom = server.app.clock.now()
    assert.equal((await api('ayse', 'POST', `/conversations/${RANDOM}/read`)).status, 204)
    const after = (await api('ben', 'GET', `/conversations/${RANDOM}/read-receipts`)).body.readReceipts
    const ayse = after.find((r: { userId: string }) => r.userId === U.ayse.id)
    assert.deepEqual(Object.keys(ayse).sort(), ['avatarUrl', 'displayName', 'lastReadAt', 'userId'])
    assert.ok(Date.parse(ayse.lastReadAt) >= readFrom, 'read just now')
    assert.equal(after[0].userId, U.ayse.id, 'the latest reader first')
    const alerts = (await api('ayse', 'GET', `/conversations/${ALERTS}/read-receipts`)).body.readReceipts
    assert.ok(!alerts.some((r: { userId: string }) => r.userId === U.bot.id), 'bots read nothing')
    assert.equal((await api('deniz', 'GET', `/conversations/${RANDOM}/read-receipts`)).status, 404)
  })

  test('someone removed from a conversation hears nothing more of its edits, reactions and deletes', async () => {
    const ben = await subscribed('ben', DESIGN)
    const chloe = await subscribed('chloe', DESIGN)
    assert.equal((await api('ayse', 'DELETE', `/conversations/${DESIGN}/members/${U.chloe.id}`)).status, 204)
    const mine = (await api('ayse', 'POST', `/conversations/${DESIGN}/messages`, { content: 'draft' })).body.message.id
    await api('ayse', 'PUT', `/messages/${mine}`, { content: 'final' })
    await api('ben', 'POST', `/messages/${mine}/reactions`, { emoji: '👍' })
    await api('ayse', 'DELETE', `/messages/${mine}`)
    assert.equal((await ben.next('message_updated')).payload.content, 'final')
    assert.deepEqual((await ben.next('message_updated')).payload.reactions, { '👍': [U.ben.id] })
    assert.equal((await ben.next('message_deleted')).payload.id, mine)
    for (const event of ['message', 'message_updated', 'message_deleted']) assert.ok(await chloe.stays(event, 100), event)
  })
})
