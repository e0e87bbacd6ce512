import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')

describe('threads', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const store = () => server.app.store
  // Ben's release checklist in #general, followed by Ben, Ayşe and Chloé.
  const checklist = () => store().timeline(GENERAL).find(m => m.content.startsWith('Release checklist'))!.id
  const reply = (who: DemoUser, parentId: string, body: Record<string, unknown>) => api(who, 'POST', `/messages/${parentId}/replies`, body)
  const unreadThreads = async (who: DemoUser) => (await api(who, 'GET', `/workspaces/${ACME}/unread-counts`)).body.unreadThreadCounts
  const subscribed = async (who: DemoUser, ...ids: string[]) => {
    const socket = await connect(server, await as(who))
    for (const id of ids) {
      socket.send('subscribe', { conversation_id: id })
      await socket.next('subscribed')
    }
    return socket
  }

  beforeEach(reset)

  test('a reply goes to subscribers as thread_reply and to the other followers as a notification', async () => {
    const parent = checklist()
    assert.equal((await api('ayse', 'DELETE', `/messages/${parent}/follow`)).status, 204)
    const ben = await subscribed('ben', GENERAL)
    const deniz = await subscribed('deniz', GENERAL) // reads #general, does not follow
    const chloe = await subscribed('chloe', GENERAL) // the author
    const ayse = await subscribed('ayse') // unfollowed

    const res = await reply('chloe', parent, { content: `Screenshots are up, @[${U.ben.id}]` })
    assert.equal(res.status, 201)
    const sent = res.body.message
    assert.deepEqual([sent.replyToId, sent.isBroadcast, sent.isFollowing], [parent, false, true])

    for (const socket of [ben, deniz, chloe]) {
      const live = (await socket.next('thread_reply')).payload
      assert.deepEqual([live.parent_id, live.conversation_id, live.reply.id, live.parent_reply_count], [parent, GENERAL, sent.id, 3])
      assert.deepEqual(live.thread_participants.map((p: { id: string }) => p.id), [U.ayse.id, U.chloe.id])
      assert.equal(live.thread_participants[1].display_name, 'Chloé Martin')
    }
    assert.deepEqual((await ben.next('thread_reply_notification')).payload, {
      parent_id: parent, conversation_id: GENERAL, workspace_id: ACME, message_id: sent.id, is_following: true,
      conversation_name: 'general', sender_name: 'Chloé Martin', content_preview: `Screenshots are up, @[${U.ben.id}]`,
    })
    for (const socket of [deniz, chloe, ayse]) assert.ok(await socket.stays('thread_reply_notification', 150))
    // A thread-only reply stays out of the timeline, so no "message" and no "mention" event.
    assert.ok(await ben.stays('message', 100))
    assert.ok(await ben.stays('mention', 100))
    assert.ok(await ayse.stays('thread_reply', 100), 'not subscribed')
  })

  test('replying follows the thread; read marks and unfollowing drive the unread thread counts', async () => {
    const parent = (await api('ayse', 'POST', `/conversations/${RANDOM}/messages`, { content: 'Where do we go for lunch?' })).body.message.id
    assert.equal((await reply('ben', parent, { content: 'Noodles' })).status, 201)

    // The parent's author follows from the first reply on, with that reply unread.
    const asAyse = (await api('ayse', 'GET', `/messages/${parent}/thread`)).body
    assert.deepEqual([asAyse.parent.isFollowing, asAyse.parent.hasUnreadReplies, asAyse.parent.replyCount], [true, true, 1])
    const asBen = (await api('ben', 'GET', `/messages/${parent}/thread`)).body
    assert.deepEqual([asBen.parent.isFollowing, asBen.parent.hasUnreadReplies], [true, false])
    assert.equal((await unreadThreads('ayse'))[RANDOM], 1)
    assert.equal((await unreadThreads('ben'))[RANDOM], undefined, 'own replies are read')

    // A reply's id stands for its thread.
    assert.equal((await api('ayse', 'POST', `/threads/${asAyse.replies[0].id}/read`)).status, 204)
    assert.equal((await unreadThreads('ayse'))[RANDOM], undefined, 'only entries above 0')
    await reply('chloe', parent, { content: 'Ramen!' })
    assert.equal((await unreadThreads('ayse'))[RANDOM], 1)
    assert.equal((await unreadThreads('ben'))[RANDOM], 1)

    // The followed-threads list and its count agree with the counters.
    const followed = (await api('ayse', 'GET', `/workspaces/${ACME}/threads`)).body
    assert.deepEqual(followed.threads.map((r: { parentMessageId: string }) => r.parentMessageId), [parent, checklist()])
    const [row] = followed.threads
    assert.deepEqual([row.isUnread, row.unreadReplyCount, row.replyCount, row.lastReplier.displayName, row.conversationName], [true, 1, 2, 'Chloé Martin', 'random'])
    assert.equal((await api('ayse', 'GET', `/workspaces/${ACME}/threads?unreadOnly=1`)).body.threads.length, 1)
    assert.equal((await api('ayse', 'GET', `/workspaces/${ACME}/threads?conversationId=${GENERAL}`)).body.threads[0].parentMessageId, checklist())
    const older = (await api('ayse', 'GET', `/workspaces/${ACME}/threads?limit=1&before=${encodeURIComponent(row.lastReplyAt)}`)).body
    assert.deepEqual([older.threads.length, older.hasMore, older.threads[0].parentMessageId], [1, false, checklist()])
    assert.equal((await api('ayse', 'GET', `/workspaces/${ACME}/threads/unread-count`)).body.unreadCount, 1)

    // An unfollow is kept: more replies neither count nor notify, and do not re-follow the parent's author.
    await api('ayse', 'DELETE', `/messages/${parent}/follow`)
    assert.equal((await unreadThreads('ayse'))[RANDOM], undefined)
    const ayse = await connect(server, await as('ayse'))
    await reply('chloe', parent, { content: 'Or pizza' })
    assert.ok(await ayse.stays('thread_reply_notification'))
    assert.equal((await api('ayse', 'GET', `/messages/${parent}/thread`)).body.parent.isFollowing, false)
    // Following again starts from now.
    await api('ayse', 'POST', `/messages/${parent}/follow`)
    assert.equal((await unreadThreads('ayse'))[RANDOM], undefined)
  })

  test('a broadcast reply also goes to the timeline; long replies go out truncated', async (t) => {
    await control(server, 'PATCH', '/config', { truncateMessagesAbove: 10 })
    t.after(() => control(server, 'PATCH', '/config', { truncateMessagesAbove: null }))
    const chloe = await subscribed('chloe', GENERAL)
    const before = (await api('chloe', 'GET', `/workspaces/${ACME}/unread-counts`)).body.unreadCounts[GENERAL]
    const long = 'Changelog and screenshots are both done now'
    const sent = (await reply('ben', checklist(), { content: long, alsoSendToConversation: true })).body.message
    assert.equal(sent.isBroadcast, true)

    const asMessage = (await chloe.next('message')).payload
    assert.deepEqual([asMessage.id, asMessage.reply_to_id, asMessage.is_broadcast, asMessage.truncated], [sent.id, checklist(), true, true])
    const live = (await chloe.next('thread_reply')).payload
    assert.deepEqual([live.truncated, live.reply_id, live.reply.content], [true, sent.id, 'Changelog '])
    assert.equal((await api('chloe', 'GET', `/messages/${live.reply_id}`)).body.message.content, long)
    const after = (await api('chloe', 'GET', `/workspaces/${ACME}/unread-counts`)).body.unreadCounts[GENERAL]
    assert.equal(after, before + 1, 'a broadcast counts in the conversation')

    const page = (await api('chloe', 'GET', `/messages/${checklist()}/thread?limit=2`)).body
    assert.deepEqual([page.replies.length, page.hasMore, page.replies[1].id], [2, true, sent.id])
    const older = (await api('chloe', 'GET', `/messages/${checklist()}/thread?before=${page.replies[0].id}`)).body
    assert.deepEqual([older.replies.length, older.hasMore], [1, false])
  })

  test('who may read, reply, follow and mark threads', async () => {
    const inRandom = store().timeline(RANDOM)[0]!.id
    const inDesign = store().timeline(DESIGN)[0]!.id
    const inAnnouncements = store().timeline(ANNOUNCEMENTS)[0]!.id
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    const cases: Array<[DemoUser, string, string, unknown, number, string?]> = [
      ['deniz', 'GET', `/messages/${inRandom}/thread`, undefined, 404], // a guest outside #random
      ['deniz', 'POST', `/messages/${inRandom}/replies`, { content: 'hi' }, 404],
      ['deniz', 'POST', `/messages/${inRandom}/follow`, undefined, 404],
      ['deniz', 'POST', `/threads/${inRandom}/read`, undefined, 404],
      ['deniz', 'GET', `/messages/${inDesign}/thread`, undefined, 404], // a private channel
      ['ayse', 'POST', '/threads/no-such-message/read', undefined, 404],
      ['ayse', 'POST', '/messages/no-such-message/replies', { content: 'hi' }, 404],
      ['chloe', 'GET', `/messages/${inRandom}/thread`, undefined, 200], // reads a public channel she left
      ['chloe', 'POST', `/messages/${inRandom}/replies`, { content: 'hi' }, 403, 'Join the conversation to post in it'],
      ['chloe', 'POST', `/messages/${inAnnouncements}/replies`, { content: 'hi' }, 403, 'Only admins can post in this channel'],
      ['ayse', 'POST', `/messages/${checklist()}/replies`, { content: '  ' }, 400, 'Message is required'],
      ['ayse', 'POST', `/messages/${checklist()}/replies`, { content: 'x', alsoSendToConversation: 'yes' }, 400, 'alsoSendToConversation must be true or false'],
      ['ayse', 'POST', `/messages/${checklist()}/replies`, { content: 'x', quotedMessageId: inRandom }, 400, 'The quoted message is not in this conversation'],
      ['ayse', 'GET', `/messages/${checklist()}/thread?before=nope`, undefined, 400],
      ['chloe', 'GET', `/workspaces/${DEMO_WORKSPACES.hikers}/threads`, undefined, 404], // not in that workspace
      ['chloe', 'GET', `/workspaces/${DEMO_WORKSPACES.hikers}/threads/unread-count`, undefined, 404],
    ]
    for (const [who, method, path, body, status, error] of cases) {
      const res = await api(who, method, path, body)
      assert.equal(res.status, status, `${who} ${method} ${path}`)
      if (error) assert.equal(res.body.error, error, `${who} ${method} ${path}`)
    }
    // A reply has no thread of its own to reply in, but reading or following it acts on its parent.
    const aReply = [...store().messages.values()].find(m => m.replyToId === checklist())!.id
    const nested = await reply('ayse', aReply, { content: 'nested?' })
    assert.deepEqual([nested.status, nested.body.error], [400, 'Replies go to the first message of a thread, not to a reply'])
    assert.equal((await api('ayse', 'GET', `/messages/${aReply}/thread`)).body.parent.id, checklist())
  })

  test('members who lose access hear nothing more of a thread', async () => {
    const chloe = await subscribed('chloe', GENERAL)
    assert.equal((await api('ayse', 'DELETE', `/workspaces/${ACME}/members/${U.chloe.id}`)).status, 204)
    const res = await control(server, 'POST', '/messages', { senderId: U.ben.id, parentId: checklist(), content: 'Store listing done' })
    assert.equal(res.status, 201)
    assert.equal(res.body.message.replyToId, checklist())
    for (const event of ['thread_reply', 'thread_reply_notification', 'activity']) assert.ok(await chloe.stays(event, 100), event)
  })

  test('long threads and the followed-thread list page without gaps or repeats', async () => {
    const parent = (await api('ben', 'POST', `/conversations/${GENERAL}/messages`, { content: 'Bug bash' })).body.message.id
    const made = await control(server, 'POST', '/replies/bulk', { parentId: parent, count: 120, senderIds: [U.ben.id, U.chloe.id] })
    assert.equal(made.status, 201)
    const seen: string[] = []
    let page = (await api('ayse', 'GET', `/messages/${parent}/thread`)).body
    for (;;) {
      seen.unshift(...page.replies.map((r: { id: string }) => r.id))
      if (!page.hasMore) break
      page = (await api('ayse', 'GET', `/messages/${parent}/thread?before=${page.replies[0].id}`)).body
    }
    assert.deepEqual(seen, made.body.replyIds, 'every reply once, oldest first')

    // Followed threads whose last replies share a time still page one by one with the id tie-break.
    const parents: string[] = []
    for (let i = 0; i < 4; i++) {
      const id = (await api('ayse', 'POST', `/conversations/${RANDOM}/messages`, { content: `Topic ${i}` })).body.message.id
      await reply('ayse', id, { content: 'first' })
      parents.push(id)
    }
    const at = Date.now() + 60_000
    for (const id of parents) for (const m of store().messages.values()) if (m.replyToId === id) m.createdAt = at
    const rows: string[] = []
    let threads = (await api('ayse', 'GET', `/workspaces/${ACME}/threads?limit=1`)).body
    for (;;) {
      rows.push(...threads.threads.map((t: { parentMessageId: string }) => t.parentMessageId))
      if (!threads.hasMore) break
      const last = threads.threads.at(-1)
      threads = (await api('ayse', 'GET', `/workspaces/${ACME}/threads?limit=1&before=${encodeURIComponent(last.lastReplyAt)}&beforeId=${last.parentMessageId}`)).body
    }
    assert.deepEqual(rows.slice(0, 4), [...parents].sort().reverse())
    assert.equal(new Set(rows).size, rows.length)
    assert.ok(rows.includes(checklist()))
    assert.equal((await api('ayse', 'GET', `/workspaces/${ACME}/threads?beforeId=${parents[0]}`)).status, 400)
  })

  test('the control API posts replies for anyone, and refuses ones that cannot be', async () => {
    const ayse = await connect(server, await as('ayse'))
    const res = await control(server, 'POST', '/messages', { senderId: U.ben.id, parentId: checklist(), content: 'Ship it' })
    assert.equal(res.status, 201)
    assert.equal((await ayse.next('thread_reply_notification')).payload.message_id, res.body.message.id)
    const aReply = res.body.message.id
    const refusals: unknown[] = [
      { senderId: U.ben.id, parentId: aReply, content: 'x' }, // replies have no threads of their own
      { senderId: U.ben.id, parentId: 'nope', content: 'x' },
      { senderId: U.ben.id, parentId: checklist(), conversationId: RANDOM, content: 'x' },
      { senderId: U.deniz.id, parentId: store().timeline(RANDOM)[0]!.id, content: 'x' },
      { senderId: U.ben.id, content: 'x' }, // neither conversation nor parent
    ]
    for (const body of refusals) assert.equal((await control(server, 'POST', '/messages', body)).status, 400, JSON.stringify(body))
  })
})
