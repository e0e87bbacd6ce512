import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { ACCENT_HUES } from '../src/api/conversation-views.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { connect, control, demoUsers, PNG, serve, type DemoUser } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const U = DEMO_USERS
const C = {
  general: seedId('conv:acme:general'),
  random: seedId('conv:acme:random'),
  design: seedId('conv:acme:design'),
  announcements: seedId('conv:acme:announcements'),
  alerts: seedId('conv:acme:alerts'),
  oldSite: seedId('conv:acme:old-website'),
  handbook: seedId('conv:acme:handbook'),
  desktop: seedId('conv:acme:korvaz-desktop'),
  dm: seedId('conv:acme:dm:ayse-ben'),
  notes: seedId('conv:acme:dm:ayse'),
  group: seedId('conv:acme:group:ayse-ben-chloe'),
  hGeneral: seedId('conv:hikers:general'),
}

type Rec = Record<string, unknown> & { id: string }

describe('conversations', async () => {
  const server = await serve({ testMode: true })
  const { as, api, upload, reset } = demoUsers(server)
  const list = async (who: DemoUser, ws = ACME): Promise<Map<string, Rec>> => {
    const res = await api(who, 'GET', `/workspaces/${ws}/conversations`)
    assert.equal(res.status, 200)
    return new Map(res.body.conversations.map((c: Rec) => [c.id, c]))
  }
  const subscribed = async (who: DemoUser, conversationId: string) => {
    const socket = await connect(server, await as(who))
    socket.send('subscribe', { conversation_id: conversationId })
    await socket.next('subscribed')
    return socket
  }
  const post = (conversationId: string, senderId: string, content: string) =>
    control(server, 'POST', '/messages', { conversationId, senderId, content })

  beforeEach(reset)

  test('the list holds the user\'s conversations with their own flags', async () => {
    const mine = await list('ayse')
    assert.deepEqual(new Set(mine.keys()), new Set([
      C.general, C.random, C.design, C.announcements, C.alerts, C.oldSite, C.handbook, C.desktop, C.dm, C.notes, C.group,
    ]))
    const dm = mine.get(C.dm)!
    assert.deepEqual(dm['dmPartner'], {
      id: U.ben.id, displayName: 'Ben Okafor', avatarUrl: null, status: 'online', statusEmoji: null, statusText: null,
      statusExpiresAt: null, type: 'user', isDeactivated: false,
    })
    assert.deepEqual([dm['type'], dm['isUrgent'], dm['memberCount'], dm['isPrivate']], ['direct', true, 2, true])
    const newest = server.app.store.timeline(C.dm).at(-1)!
    assert.deepEqual(dm['lastMessage'], {
      id: newest.id, content: 'Sure, call at 3?', type: 'text', senderId: U.ayse.id, senderName: 'Ayşe Kaya',
      createdAt: new Date(newest.createdAt).toISOString(),
    })
    assert.equal('accent' in dm, false, 'only channels carry an accent')
    const notes = mine.get(C.notes)!
    assert.deepEqual([notes['memberCount'], (notes['dmPartner'] as { id: string }).id], [1, U.ayse.id])
    assert.deepEqual((mine.get(C.group)!['groupMembers'] as Array<{ displayName: string }>).map(m => m.displayName).sort(),
      ['Ayşe Kaya', 'Ben Okafor', 'Chloé Martin'])
    assert.deepEqual([mine.get(C.oldSite)!['isArchived'], mine.get(C.oldSite)!['canPost']], [true, false])
    assert.deepEqual(mine.get(C.random)!['accent'], { hue: 145, source: 'custom' })
    const auto = mine.get(C.general)!['accent'] as { hue: number, source: string }
    assert.equal(auto.source, 'auto')
    assert.ok(ACCENT_HUES.includes(auto.hue))
    assert.deepEqual(mine.get(C.desktop)!['pluginType'], { pluginId: 'showcase', typeKey: 'product', tabLabel: 'Product', icon: '📦', badge: { label: 'Beta' } })
    assert.equal(mine.get(C.general)!['pluginType'], null)

    // The same conversations read differently for others.
    const chloe = await list('chloe')
    assert.deepEqual([mine.get(C.general)!['isMuted'], chloe.get(C.general)!['isMuted']], [false, true])
    assert.deepEqual([mine.get(C.announcements)!['canPost'], chloe.get(C.announcements)!['canPost']], [true, false])
    assert.deepEqual([mine.get(C.handbook)!['welcomePending'], (await list('ben')).get(C.handbook)!['welcomePending']], [true, false])
    assert.equal(chloe.has(C.dm), false)
    assert.deepEqual([...(await list('deniz')).keys()], [C.general])
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/conversations`)).status, 404)
  })

  test('permissions follow the workspace role and the channel role', async () => {
    const ALL = ['canManage', 'canDeleteMessages', 'canAddMembers', 'canRemoveMembers', 'canChangeRoles', 'canArchive']
    assert.equal((await api('ayse', 'PUT', `/conversations/${C.random}/members/${U.chloe.id}/role`, { role: 'admin' })).status, 200)
    const cases: Array<[DemoUser, string, string[]]> = [
      ['ayse', C.general, ALL], // workspace owner
      ['ben', C.design, ALL], // workspace admin
      ['chloe', C.random, ALL], // channel admin
      ['chloe', C.general, ['canAddMembers']], // member of a public channel
      ['chloe', C.design, []], // member of a private channel
      ['chloe', C.group, ['canAddMembers']],
      ['deniz', C.general, []], // guest
      ['ayse', C.dm, []], // nobody manages a direct pair
      ['chloe', C.desktop, ['canAddMembers']],
    ]
    for (const [who, id, allowed] of cases) {
      const res = await api(who, 'GET', `/conversations/${id}`)
      assert.equal(res.status, 200, `${who} ${id}`)
      const granted = Object.entries(res.body.conversation.myPermissions).filter(([, v]) => v === true).map(([k]) => k)
      assert.deepEqual(granted, allowed, `${who} ${res.body.conversation.slug}`)
    }
    const hidden: Array<[DemoUser, string]> = [['deniz', C.random], ['chloe', C.dm], ['chloe', C.hGeneral], ['ayse', 'no-such-id']]
    for (const [who, id] of hidden) assert.equal((await api(who, 'GET', `/conversations/${id}`)).status, 404, `${who} ${id}`)
  })

  test('creating conversations: who may, and what is refused', async () => {
    const outsider = (await control(server, 'POST', '/users', { email: 'out@korvaz.test', password: 'out-password', displayName: 'Out' })).body.user.id
    const refusals: Array<[DemoUser, unknown, number]> = [
      ['chloe', { type: 'channel', name: 'mine' }, 403],
      ['deniz', { type: 'channel', name: 'mine' }, 403],
      ['ayse', { type: 'channel', name: '   ' }, 400],
      ['ayse', { type: 'channel', name: 'GENERAL' }, 409],
      ['ayse', { type: 'channel', name: 'new', kind: 'story' }, 400],
      ['ayse', { type: 'channel', name: 'new', accentHue: 7 }, 400],
      ['ayse', { type: 'lobby' }, 400],
      ['ayse', { type: 'direct', memberIds: U.ben.id }, 400],
      ['ayse', { type: 'direct', memberIds: [U.ben.id, U.chloe.id] }, 400],
      ['ayse', { type: 'direct', memberIds: [outsider] }, 400],
      ['ayse', { type: 'direct', memberIds: [U.emre.id] }, 400],
      ['ayse', { type: 'group', memberIds: [U.ben.id] }, 400],
      ['ayse', { type: 'group', memberIds: [U.ben.id, U.emre.id] }, 400],
    ]
    for (const [who, body, status] of refusals) {
      const res = await api(who, 'POST', `/workspaces/${ACME}/conversations`, body)
      assert.equal(res.status, status, `${who} ${JSON.stringify(body)}`)
      assert.equal(typeof res.body.error, 'string')
    }
    assert.equal((await api('chloe', 'POST', `/workspaces/${HIKERS}/conversations`, { type: 'direct' })).status, 404)
  })

  test('a new channel belongs to its creator, and members hear of new conversations on every socket', async () => {
    const ayse = await connect(server, await as('ayse'))
    const ben = await connect(server, await as('ben'))
    const res = await api('ayse', 'POST', `/workspaces/${ACME}/conversations`, {
      type: 'channel', name: 'Launch Plans', isPrivate: false, kind: 'feed', accentHue: 240, iconEmoji: '🚀',
    })
    assert.equal(res.status, 201)
    const channel = res.body.conversation
    assert.deepEqual([channel.slug, channel.kind, channel.accentHue, channel.accent, channel.iconEmoji, channel.ownerId, channel.memberCount],
      ['launch-plans', 'feed', 240, { hue: 240, source: 'custom' }, '🚀', U.ayse.id, 1])
    assert.equal((await ayse.next('conversation_added')).payload.conversation_id, channel.id)
    assert.ok(await ben.stays('conversation_added'))
    const members = (await api('ayse', 'GET', `/conversations/${channel.id}/members`)).body.members
    assert.deepEqual(members, [{ userId: U.ayse.id, displayName: 'Ayşe Kaya', avatarUrl: null, role: 'admin', workspaceRole: 'owner', joinedAt: members[0].joinedAt }])

    // A direct pair is created once, whoever starts it.
    const first = await api('chloe', 'POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [U.ben.id] })
    assert.equal(first.status, 201)
    assert.equal((await ben.next('conversation_added')).payload.conversation_id, first.body.conversation.id)
    const again = await api('ben', 'POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [U.chloe.id, U.ben.id] })
    assert.deepEqual([again.status, again.body.conversation.id], [200, first.body.conversation.id])
    assert.equal((await api('ayse', 'POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [U.ben.id] })).body.conversation.id, C.dm)

    // Naming nobody, or only oneself, is the conversation with oneself.
    const self = await api('chloe', 'POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [] })
    assert.deepEqual([self.status, self.body.conversation.memberCount, self.body.conversation.dmPartner.id], [201, 1, U.chloe.id])
    const selfAgain = await api('chloe', 'POST', `/workspaces/${ACME}/conversations`, { type: 'direct', memberIds: [U.chloe.id] })
    assert.deepEqual([selfAgain.status, selfAgain.body.conversation.id], [200, self.body.conversation.id])

    const group = await api('deniz', 'POST', `/workspaces/${ACME}/conversations`, { type: 'group', memberIds: [U.ben.id, U.chloe.id] })
    assert.deepEqual([group.status, group.body.conversation.memberCount, group.body.conversation.name], [201, 3, null])
  })

  test('settings: managers only, each value checked, and a rename keeps the slug', async () => {
    const forbidden: Array<[DemoUser, string, number]> = [['chloe', C.general, 403], ['deniz', C.general, 403], ['chloe', C.dm, 404]]
    for (const [who, id, status] of forbidden) assert.equal((await api(who, 'PUT', `/conversations/${id}`, { topic: 'x' })).status, status, `${who} ${id}`)
    const refusals: Array<[string, unknown, number]> = [
      [C.general, { name: ' ' }, 400],
      [C.general, { name: 'Random' }, 409],
      [C.general, { kind: 'story' }, 400],
      [C.general, { postingPermission: 'owners' }, 400],
      [C.general, { accentHue: 361 }, 400],
      [C.general, { isPrivate: 'yes' }, 400],
      [C.general, { welcomeMessage: 'x'.repeat(4001) }, 400],
      [C.general, { ownerId: 'nobody' }, 400],
      [C.random, { ownerId: U.deniz.id }, 400], // not in #random
      [C.dm, { name: 'us' }, 403], // a direct pair has nothing to manage
      [C.group, { isPrivate: false }, 400],
      [C.group, { kind: 'feed' }, 400],
    ]
    for (const [id, body, status] of refusals) {
      assert.equal((await api('ayse', 'PUT', `/conversations/${id}`, body)).status, status, JSON.stringify(body))
    }
    assert.equal((await list('ayse')).get(C.general)!['topic'], 'Company-wide announcements and chatter', 'refusals change nothing')

    const res = await api('ayse', 'PUT', `/conversations/${C.general}`, {
      name: 'everyone', description: '', topic: 'All hands', accentHue: 25, iconEmoji: '📣', postingPermission: 'admins_only', ownerId: U.ben.id,
    })
    assert.equal(res.status, 200)
    const c = res.body.conversation
    assert.deepEqual([c.name, c.slug, c.description, c.topic, c.accentHue, c.iconEmoji, c.postingPermission, c.ownerId],
      ['everyone', 'general', null, 'All hands', 25, '📣', 'admins_only', U.ben.id])
    assert.equal((await list('chloe')).get(C.general)!['canPost'], false)
    // The freed name may be taken again; the old slug stays with the renamed channel.
    const reused = await api('ayse', 'POST', `/workspaces/${ACME}/conversations`, { type: 'channel', name: 'general' })
    assert.deepEqual([reused.status, reused.body.conversation.slug], [201, 'general-2'])
  })

  test('a new welcome text is pending again for everyone, the same text is not', async () => {
    const pending = async (who: DemoUser) => (await list(who)).get(C.random)!['welcomePending']
    assert.equal((await api('ayse', 'PUT', `/conversations/${C.random}`, { welcomeMessage: 'Hello!' })).status, 200)
    assert.deepEqual([await pending('ayse'), await pending('ben')], [true, true])
    assert.equal((await api('ben', 'POST', `/conversations/${C.random}/welcome/seen`, {})).status, 204)
    assert.deepEqual([await pending('ayse'), await pending('ben')], [true, false])
    await api('ayse', 'PUT', `/conversations/${C.random}`, { welcomeMessage: ' Hello! ' })
    assert.equal(await pending('ben'), false)
    await api('ayse', 'PUT', `/conversations/${C.random}`, { welcomeMessage: 'Hello again' })
    assert.equal(await pending('ben'), true)
    await api('ayse', 'PUT', `/conversations/${C.random}`, { welcomeMessage: '' })
    assert.deepEqual([(await list('ben')).get(C.random)!['welcomeMessage'], await pending('ben')], [null, false])
  })

  test('an update reaches each subscriber as they see it', async () => {
    const ayse = await subscribed('ayse', C.general)
    const chloe = await subscribed('chloe', C.general)
    const deniz = await subscribed('deniz', C.general)
    await api('ayse', 'PUT', `/conversations/${C.general}`, { topic: 'Fresh topic' })
    const seen = new Map<string, Record<string, unknown>>()
    for (const [name, socket] of [['ayse', ayse], ['chloe', chloe], ['deniz', deniz]] as const) {
      const { conversation } = (await socket.next('conversation_updated')).payload
      assert.equal(conversation.topic, 'Fresh topic')
      seen.set(name, conversation)
    }
    assert.deepEqual([seen.get('ayse')!['is_muted'], seen.get('chloe')!['is_muted'], seen.get('deniz')!['is_muted']], [false, true, false])
  })

  test('leaving and joining, with delivery following membership', async () => {
    const chloe = await subscribed('chloe', C.random)
    assert.equal((await api('chloe', 'POST', `/conversations/${C.random}/leave`, {})).status, 204)
    assert.deepEqual(server.app.hub.select({ conversationId: C.random, userId: U.chloe.id }), [], 'subscription dropped at once')
    await post(C.random, U.ben.id, 'anyone?')
    assert.ok(await chloe.stays('message'))
    assert.equal((await list('chloe')).has(C.random), false)
    const browse = async () => (await api('chloe', 'GET', `/workspaces/${ACME}/channels/browse?search=random`)).body.channels[0]
    assert.deepEqual([(await browse()).isMember, (await browse()).memberCount], [false, 3])

    const joined = await api('chloe', 'POST', `/conversations/${C.random}/join`, {})
    assert.deepEqual([joined.status, joined.body.conversation.memberCount], [200, 4])
    assert.equal((await chloe.next('conversation_added')).payload.conversation_id, C.random)
    assert.equal((await api('chloe', 'POST', `/conversations/${C.random}/join`, {})).status, 200)
    assert.equal((await browse()).memberCount, 4, 'joining twice is one membership')

    const secret = (await api('ayse', 'POST', `/workspaces/${ACME}/conversations`, { type: 'channel', name: 'secret', isPrivate: true })).body.conversation.id
    const refusals: Array<[DemoUser, string, string, number]> = [
      ['deniz', C.random, 'join', 403], // guests stay where they were let in
      ['chloe', secret, 'join', 404],
      ['chloe', C.dm, 'join', 404],
      ['ayse', C.dm, 'leave', 400],
      ['chloe', secret, 'leave', 404],
      ['deniz', C.random, 'leave', 404],
      ['chloe', 'no-such-id', 'leave', 404],
    ]
    for (const [who, id, action, status] of refusals) {
      assert.equal((await api(who, 'POST', `/conversations/${id}/${action}`, {})).status, status, `${who} ${action} ${id}`)
    }
    // A reader of a public channel who has not joined has nothing to leave.
    await api('chloe', 'POST', `/conversations/${C.random}/leave`, {})
    assert.equal((await api('chloe', 'POST', `/conversations/${C.random}/leave`, {})).status, 403)
  })

  test('archiving stops posting; deleting is for the owner and ends delivery', async () => {
    assert.equal((await api('chloe', 'POST', `/conversations/${C.random}/archive`, {})).status, 403)
    const archived = await api('ben', 'POST', `/conversations/${C.random}/archive`, {})
    assert.deepEqual([archived.status, archived.body.conversation.isArchived, archived.body.conversation.canPost], [200, true, false])
    const refused = await api('chloe', 'POST', `/conversations/${C.random}/messages`, { content: 'hi' })
    assert.deepEqual([refused.status, refused.body.error], [403, 'This channel is archived'])
    assert.equal((await api('ben', 'POST', `/conversations/${C.random}/unarchive`, {})).body.conversation.isArchived, false)
    assert.equal((await api('chloe', 'POST', `/conversations/${C.random}/messages`, { content: 'hi' })).status, 201)
    assert.equal((await api('ayse', 'POST', `/conversations/${C.dm}/archive`, {})).status, 403)

    const chloe = await subscribed('chloe', C.random)
    for (const who of ['ben', 'chloe'] as const) assert.equal((await api(who, 'DELETE', `/conversations/${C.random}`)).status, 403, who)
    assert.equal((await api('ayse', 'DELETE', `/conversations/${C.random}`)).status, 204)
    assert.deepEqual(server.app.hub.select({ conversationId: C.random }), [])
    assert.equal((await api('chloe', 'GET', `/conversations/${C.random}`)).status, 404)
    assert.equal([...server.app.store.messages.values()].some(m => m.conversationId === C.random), false)
    assert.ok(await chloe.stays('conversation_updated'))
  })

  test('browsing lists live public channels, filtered and limited', async () => {
    const names = async (who: DemoUser, query = '') => {
      const res = await api(who, 'GET', `/workspaces/${ACME}/channels/browse${query}`)
      assert.equal(res.status, 200, query)
      return res.body.channels.map((c: { name: string }) => c.name)
    }
    assert.deepEqual(await names('chloe'), ['alerts', 'announcements', 'general', 'handbook', 'korvaz-desktop', 'random'])
    const cases: Array<[string, string[]]> = [
      ['?search=OFF-TOP', ['random']], // topic
      ['?search=%20hand%20', ['handbook']],
      ['?limit=2', ['alerts', 'announcements']],
      [`?ownerId=${U.ben.id}`, ['handbook', 'korvaz-desktop']],
      ['?search=nothing-like-it', []],
    ]
    for (const [query, expected] of cases) assert.deepEqual(await names('chloe', query), expected, query)
    assert.deepEqual(await names('deniz'), ['general'])
    for (const limit of ['0', '-1', 'ten']) {
      assert.equal((await api('chloe', 'GET', `/workspaces/${ACME}/channels/browse?limit=${limit}`)).status, 400, limit)
    }
    const [general] = (await api('chloe', 'GET', `/workspaces/${ACME}/channels/browse?search=general`)).body.channels
    assert.deepEqual(general, {
      id: C.general, name: 'general', slug: 'general', topic: 'Company-wide announcements and chatter', description: null,
      iconEmoji: null, ownerId: U.ayse.id, memberCount: 5, isMember: true, pluginType: null,
    })
  })

  test('mute, urgent and notification level are the user\'s own', async () => {
    const refusals: Array<[string, unknown]> = [
      ['mute', { mute: 'yes' }], ['mute', {}], ['urgent', { urgent: 1 }], ['notification-preference', { level: 'loud' }],
      ['notification-preference', {}],
    ]
    for (const [path, body] of refusals) assert.equal((await api('chloe', 'PUT', `/conversations/${C.general}/${path}`, body)).status, 400, path)
    assert.equal((await api('deniz', 'PUT', `/conversations/${C.random}/mute`, { mute: true })).status, 404)

    assert.equal((await api('chloe', 'PUT', `/conversations/${C.general}/mute`, { mute: false })).status, 204)
    assert.equal((await api('ayse', 'PUT', `/conversations/${C.general}/urgent`, { urgent: true })).status, 204)
    assert.equal((await api('ayse', 'PUT', `/conversations/${C.random}/notification-preference`, { level: 'nothing' })).status, 204)
    const [ayse, chloe] = [await list('ayse'), await list('chloe')]
    assert.deepEqual([chloe.get(C.general)!['isMuted'], chloe.get(C.general)!['isUrgent'], ayse.get(C.general)!['isUrgent']], [false, false, true])

    const prefs = async (who: DemoUser) => (await api(who, 'GET', '/notification-preferences')).body.preferences
    assert.deepEqual(new Set((await prefs('ayse')).map((p: { conversationId: string, level: string }) => `${p.conversationId} ${p.level}`)),
      new Set([`${C.random} nothing`, `${C.alerts} mentions`]))
    assert.deepEqual(await prefs('chloe'), [])
    assert.deepEqual((await api('chloe', 'GET', `/workspaces/${ACME}/default-notification`)).body, { defaultNotificationLevel: 'all' })
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/default-notification`)).status, 404)
  })

  test('the channel picture: managers only, sniffed, at most 2 MiB, announced to subscribers', async () => {
    const chloe = await subscribed('chloe', C.random)
    const refusals: Array<[DemoUser, Buffer, number]> = [
      ['chloe', PNG, 403],
      ['ben', Buffer.from('#!/bin/sh\n'), 400],
      ['ben', Buffer.concat([PNG, Buffer.alloc(2 * 1024 * 1024)]), 413],
    ]
    for (const [who, file, status] of refusals) assert.equal((await upload(who, `/conversations/${C.random}/avatar`, file)).status, status, `${who} ${file.length}`)
    const res = await upload('ben', `/conversations/${C.random}/avatar`, PNG)
    assert.equal(res.status, 200)
    const url: string = res.body.conversation.avatarUrl
    assert.match(url, /\/api\/v1\/pictures\/[0-9a-f-]{36}$/)
    assert.deepEqual((await chloe.next('conversation_avatar_update')).payload, { conversation_id: C.random, avatar_url: url })
    assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), PNG)

    const removed = await api('ben', 'DELETE', `/conversations/${C.random}/avatar`)
    assert.deepEqual([removed.status, removed.body.conversation.avatarUrl], [200, null])
    assert.equal((await chloe.next('conversation_avatar_update')).payload.avatar_url, null)
    assert.equal((await fetch(url)).status, 404, 'the replaced picture is gone')
  })
})
