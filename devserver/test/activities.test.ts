import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')

describe('activities', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const store = () => server.app.store
  const send = async (who: DemoUser, conversationId: string, body: Record<string, unknown>) =>
    (await api(who, 'POST', `/conversations/${conversationId}/messages`, body)).body.message
  const unread = async (who: DemoUser, ws = ACME) => (await api(who, 'GET', `/workspaces/${ws}/activities/unread-count`)).body.unreadCount
  const list = async (who: DemoUser, query = '') => (await api(who, 'GET', `/workspaces/${ACME}/activities${query}`)).body
  const checklist = () => store().timeline(GENERAL).find(m => m.content.startsWith('Release checklist'))!.id

  beforeEach(reset)

  test('mentions, quotes and thread replies reach the people concerned, never their author', async () => {
    const ayse = await connect(server, await as('ayse'))
    const chloe = await connect(server, await as('chloe'))
    const ben = await connect(server, await as('ben'))
    const chloes = await send('chloe', GENERAL, { content: 'Draft of the landing page is ready' })
    const bens = await send('ben', GENERAL, { content: 'Mine' })

    // Ben mentions Ayşe and himself, quoting Chloé.
    const sent = await send('ben', GENERAL, { content: `@[${U.ayse.id}] @[${U.ben.id}] see this`, quotedMessageId: chloes.id })
    const mention = (await ayse.next('activity')).payload
    assert.deepEqual(mention, {
      id: mention.id, type: 'mention', is_read: false, actor_id: U.ben.id, actor_display_name: 'Ben Okafor', actor_avatar_url: null,
      conversation_id: GENERAL, conversation_name: 'general', message_id: sent.id, workspace_id: ACME, created_at: mention.created_at,
      metadata: { content_preview: `@[${U.ayse.id}] @[${U.ben.id}] see this`, quoted_message_id: chloes.id },
    })
    const quote = (await chloe.next('activity')).payload
    assert.deepEqual([quote.type, quote.message_id, quote.metadata.quoted_message_id], ['quote', sent.id, chloes.id])
    assert.ok(await ben.stays('activity'), 'nothing for one\'s own message')

    // Quoting oneself and mentioning oneself are no news either; a mention outweighs a quote.
    await send('ben', GENERAL, { content: `@[${U.ben.id}] again`, quotedMessageId: bens.id })
    await send('ayse', GENERAL, { content: `@[${U.chloe.id}] yours`, quotedMessageId: chloes.id })
    assert.ok(await ben.stays('activity'))
    assert.equal((await chloe.next('activity')).payload.type, 'mention')
    assert.ok(await chloe.stays('activity', 100), 'one activity per person and message')

    // A reply in Ben's followed thread, by Ayşe: Ben and Chloé follow it, Ayşe wrote it.
    const answer = (await api('ayse', 'POST', `/messages/${checklist()}/replies`, { content: 'Store listing too' })).body.message
    for (const socket of [ben, chloe]) {
      const activity = (await socket.next('activity')).payload
      assert.deepEqual([activity.type, activity.message_id, activity.metadata.parent_id], ['thread_reply', answer.id, checklist()])
    }
    assert.ok(await ayse.stays('activity', 100))

    const counts = await Promise.all((['ayse', 'ben', 'chloe'] as const).map(who => unread(who)))
    assert.deepEqual(counts, [1, 1, 3])

    // Ben's replies view: one group per thread, newest activity first, with the seeded (read) replies counted.
    const groups = (await api('ben', 'GET', `/workspaces/${ACME}/activities/thread-groups`)).body
    assert.deepEqual(groups.groups.map((g: { activity: { messageId: string }, unreadCount: number, replyCount: number }) =>
      [g.activity.messageId, g.unreadCount, g.replyCount]), [[answer.id, 1, 3]])
    assert.equal(groups.hasMore, false)
  })

  test('reading a conversation or a thread reads its activities; the list filters and pages', async () => {
    const answer = (await control(server, 'POST', '/messages', { senderId: U.ben.id, parentId: checklist(), content: `@[${U.ayse.id}] done?` })).body.message
    await send('ben', GENERAL, { content: `@[${U.ayse.id}] lunch?` })
    await send('ben', RANDOM, { content: `@[${U.ayse.id}] in random` })
    await send('chloe', RANDOM, { content: '@here cake' })
    assert.equal(await unread('ayse'), 4)
    assert.equal(await unread('ayse', HIKERS), 1, 'counted per workspace (the seeded #trips mention)')

    const mentions = await list('ayse', '?type=mention,quote&unreadOnly=1')
    assert.equal(mentions.activities.length, 4, 'the mention in the thread outweighs the reply')
    const first = await list('ayse', '?unreadOnly=1&limit=3')
    assert.deepEqual([first.activities.length, first.hasMore, first.activities[0].metadata.content_preview], [3, true, '@here cake'])
    const rest = await list('ayse', `?unreadOnly=1&limit=3&before=${first.activities[2].id}`)
    assert.deepEqual([rest.activities.length, rest.hasMore, rest.activities[0].messageId], [1, false, answer.id])

    // Reading #general reads its mentions outside threads; the thread is read on its own.
    await api('ayse', 'POST', `/conversations/${GENERAL}/read`)
    assert.equal(await unread('ayse'), 3)
    await api('ayse', 'POST', `/threads/${checklist()}/read`)
    assert.equal(await unread('ayse'), 2)
    const [one] = (await list('ayse', '?unreadOnly=1')).activities
    assert.equal((await api('ayse', 'PATCH', `/activities/${one.id}/read`)).status, 204)
    assert.equal(await unread('ayse'), 1)
    assert.equal((await api('ayse', 'POST', `/workspaces/${ACME}/activities/mark-read`, {})).status, 204)
    assert.equal(await unread('ayse'), 0)
    assert.equal((await list('ayse', '?unreadOnly=1')).activities.length, 0)
    const all = (await list('ayse')).activities
    assert.deepEqual([all.length, all.filter((a: { isRead: boolean }) => !a.isRead).length], [7, 0], 'four new, three seeded, all read')
  })

  test('reactions to someone\'s message give its author an activity; marking all read also reads followed threads', async () => {
    const ayse = await connect(server, await as('ayse'))
    const mine = await send('ayse', GENERAL, { content: 'Ship it on Friday?' })
    const threadCount = async () => (await api('ayse', 'GET', `/workspaces/${ACME}/threads/unread-count`)).body.unreadCount
    await control(server, 'POST', '/messages', { senderId: U.ben.id, parentId: checklist(), content: 'Listing copy is in' })
    await ayse.next('activity')
    assert.equal(await threadCount(), 1)
    const before = await unread('ayse')

    await api('ben', 'POST', `/messages/${mine.id}/reactions`, { emoji: '👍' })
    const activity = (await ayse.next('activity')).payload
    assert.deepEqual([activity.type, activity.actor_id, activity.message_id, activity.metadata],
      ['reaction', U.ben.id, mine.id, { content_preview: 'Ship it on Friday?', emoji: '👍' }])
    // Reacting again with the same emoji changes nothing; reacting to one's own message is no news.
    await api('ben', 'POST', `/messages/${mine.id}/reactions`, { emoji: '👍' })
    await api('ayse', 'POST', `/messages/${mine.id}/reactions`, { emoji: '🎉' })
    assert.ok(await ayse.stays('activity', 100))
    assert.equal(await unread('ayse'), before + 1)
    const [top] = (await list('ayse', '?type=reaction')).activities
    assert.equal(top.id, activity.id)

    // A reaction to a reply names its thread.
    const reply = (await api('ayse', 'POST', `/messages/${checklist()}/replies`, { content: 'On it' })).body.message
    await api('chloe', 'POST', `/messages/${reply.id}/reactions`, { emoji: '✅' })
    assert.equal((await ayse.next('activity')).payload.metadata.parent_id, checklist())

    assert.equal((await api('ayse', 'POST', `/workspaces/${ACME}/activities/mark-read`, {})).status, 204)
    assert.deepEqual([await unread('ayse'), await threadCount()], [0, 0])
    const counts = (await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)).body
    assert.deepEqual(counts.unreadThreadCounts, {})
  })

  test('who may see what', async () => {
    await send('ben', GENERAL, { content: `@[${U.chloe.id}] hi` })
    const [chloes] = (await list('chloe')).activities
    const cases: Array<[DemoUser, string, string, number]> = [
      ['chloe', 'GET', `/workspaces/${HIKERS}/activities/unread-count`, 404], // not a member there
      ['chloe', 'GET', `/workspaces/${HIKERS}/activities`, 404],
      ['chloe', 'POST', `/workspaces/${HIKERS}/activities/mark-read`, 404],
      ['chloe', 'GET', `/workspaces/${HIKERS}/activities/thread-groups`, 404],
      ['ayse', 'GET', '/workspaces/no-such-workspace/activities/unread-count', 404],
      ['ayse', 'PATCH', `/activities/${chloes.id}/read`, 404], // someone else's
      ['chloe', 'GET', `/workspaces/${ACME}/activities?type=hug`, 400],
      ['chloe', 'GET', `/workspaces/${ACME}/activities?limit=0`, 400],
      ['chloe', 'GET', `/workspaces/${ACME}/activities?before=nope`, 400],
    ]
    for (const [who, method, path, status] of cases) {
      assert.equal((await api(who, method, path)).status, status, `${who} ${method} ${path}`)
    }
    assert.equal(await unread('chloe'), 1, 'untouched by the refused calls')

    // Only members are called on: a reader of a public channel who left it is not.
    await api('ayse', 'POST', `/conversations/${RANDOM}/leave`, {})
    await send('ben', RANDOM, { content: `@[${U.ayse.id}] still there?` })
    assert.equal(await unread('ayse'), 0)

    // Activities of a conversation the user can no longer read leave count and list.
    await send('ben', DESIGN, { content: `@[${U.chloe.id}] icons?` })
    assert.equal(await unread('chloe'), 2)
    assert.equal((await api('ayse', 'DELETE', `/conversations/${DESIGN}/members/${U.chloe.id}`)).status, 204)
    assert.equal(await unread('chloe'), 1)
    assert.deepEqual((await list('chloe', '?unreadOnly=1')).activities.map((a: { conversationId: string }) => a.conversationId), [GENERAL])
  })
})
