import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { canReadConversation } from '../src/store/access.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES, seedWorld } from '../src/store/seed.ts'
import { pairKey } from '../src/store/store.ts'
import { hasUnreadReplies, repliesOf } from '../src/store/threads.ts'

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/

describe('demo world', () => {
  const now = Date.parse('2026-06-01T12:00:00Z')
  const store = seedWorld('demo', now)

  test('every reference points at an existing record of the right place', () => {
    for (const u of store.users.values()) assert.match(u.id, UUID)
    for (const m of store.workspaceMembers.values()) {
      assert.ok(store.users.has(m.userId) && store.workspaces.has(m.workspaceId))
    }
    for (const c of store.conversations.values()) {
      assert.match(c.id, UUID)
      assert.ok(store.workspaces.has(c.workspaceId))
      const members = store.membersOfConversation(c.id)
      for (const m of members) assert.ok(store.workspaceMember(c.workspaceId, m.userId), `${m.userId} in ${c.slug}`)
      // A direct conversation is a pair, or one person's notes to themself.
      if (c.type === 'direct') assert.ok(members.length === 2 || (members.length === 1 && members[0]!.userId === c.createdById), c.slug)
      if (c.type !== 'channel') assert.equal(c.isPrivate, true)
    }
    for (const w of store.workspaces.values()) {
      const slugs = store.conversationsOfWorkspace(w.id).map(c => c.slug)
      assert.equal(new Set(slugs).size, slugs.length, `unique slugs in ${w.slug}`)
      for (const id of w.defaultChannelIds) assert.equal(store.conversations.get(id)?.workspaceId, w.id)
    }
    for (const msg of store.messages.values()) {
      assert.ok(msg.createdAt <= now)
      assert.ok(store.conversationMember(msg.conversationId, msg.senderId), `sender of ${msg.id} is a member`)
      for (const ref of [msg.replyToId, msg.quotedMessageId]) {
        if (ref !== null) assert.equal(store.messages.get(ref)?.conversationId, msg.conversationId)
      }
      for (const id of msg.mentions) assert.ok(store.users.has(id))
      for (const r of msg.reactions) assert.ok(store.users.has(r.userId))
    }
    for (const f of store.threadFollows.values()) assert.ok(store.messages.has(f.parentMessageId) && store.users.has(f.userId))
    for (const a of store.activities.values()) {
      const conversation = store.conversations.get(a.conversationId!)!
      assert.notEqual(a.userId, a.actorId, a.id)
      assert.equal(store.messages.get(a.messageId!)?.conversationId, conversation.id, a.id)
      assert.ok(canReadConversation(store, a.userId, conversation), a.id)
    }
  })

  test('activities show in the demo without adding to the first user\'s badge where she works', () => {
    const ayse = [...store.activities.values()].filter(a => a.userId === DEMO_USERS.ayse.id)
    assert.ok(ayse.some(a => a.type === 'mention' && a.isRead) && ayse.some(a => a.type === 'thread_reply'))
    // Unread ones wait in Weekend Hikers only: the #trips mention and reaction, and the two newest #gear thread replies.
    const unread = ayse.filter(a => !a.isRead)
    assert.deepEqual(unread.map(a => a.type).sort(), ['mention', 'reaction', 'thread_reply', 'thread_reply'])
    assert.ok(unread.every(a => a.workspaceId === DEMO_WORKSPACES.hikers))

    // Threads to page: a #gear thread longer than one page (50), unread for her, and more followed Acme threads than a Threads page (30), all read.
    const gearList = seedId('msg:gear-list')
    assert.ok(repliesOf(store, gearList).length > 50)
    assert.ok(hasUnreadReplies(store, gearList, DEMO_USERS.ayse.id))
    const followedInAcme = [...store.threadFollows.values()].filter(f => f.userId === DEMO_USERS.ayse.id && f.following
      && store.conversations.get(store.messages.get(f.parentMessageId)!.conversationId)!.workspaceId === DEMO_WORKSPACES.acme)
    assert.ok(followedInAcme.length > 30)
    assert.ok(followedInAcme.every(f => !hasUnreadReplies(store, f.parentMessageId, DEMO_USERS.ayse.id)))
  })

  test('the rich demo bodies point at emoji, channels and messages that exist', () => {
    const desktop = store.timeline(seedId('conv:acme:korvaz-desktop'))
    const customNames = new Set([...store.customEmojis.values()].filter(e => e.workspaceId === seedId('workspace:acme')).flatMap(e => [e.name, e.alias]))
    const shortcodes = desktop.flatMap(m => [...m.content.matchAll(/:([a-z_]+):/g)].map(x => x[1]!))
    assert.ok(shortcodes.includes('party_parrot') && shortcodes.includes('shipit'), shortcodes.join())
    for (const e of store.customEmojis.values()) assert.ok(store.pictures.has(e.pictureId), e.name)
    const channelRefs = desktop.flatMap(m => [...m.content.matchAll(/#\[([0-9a-f-]{36})\]/g)].map(x => x[1]!))
    assert.ok(channelRefs.length > 0)
    for (const id of channelRefs) assert.equal(store.conversations.get(id)?.workspaceId, seedId('workspace:acme'))
    const standard = new Set(['tada', 'wave'])
    assert.deepEqual(shortcodes.filter(name => !standard.has(name) && !customNames.has(name)), [], 'no shortcode that renders as text')

    // The double forward: two layers, the innermost a real message whose text closes the body.
    const forward = desktop.find(m => m.metadata['forwarded_from'] !== undefined)!
    const outer = forward.metadata['forwarded_from'] as Record<string, unknown>
    const inner = outer['forwarded_from'] as Record<string, string>
    assert.equal(forward.metadata['has_comment'], true)
    assert.equal(outer['has_comment'], true)
    assert.ok(forward.content.endsWith(`\n\n---\n${store.messages.get(inner['message_id']!)!.content}`))
    assert.equal(forward.content.split('\n\n---\n').length, 3)
  })

  test('is the same world on every seed, apart from password salts', () => {
    const again = seedWorld('demo', now)
    assert.deepEqual([...again.messages.keys()].sort(), [...store.messages.keys()].sort())
    assert.deepEqual([...again.conversations.values()], [...store.conversations.values()])
  })

  test('leaves unread messages for the first demo user', () => {
    const unread = store.membersOfConversation(seedId('conv:acme:random'))
      .filter(m => m.userId === DEMO_USERS.ayse.id)
      .map(m => store.timeline(m.conversationId).filter(msg => msg.createdAt > (m.lastReadAt ?? 0)).length)
    assert.ok((unread[0] ?? 0) > 0)
  })

  test('read access follows membership, privacy and guest role', () => {
    const cases: Array<[keyof typeof DEMO_USERS, string, boolean]> = [
      ['ayse', 'conv:acme:design', true], // private, member
      ['deniz', 'conv:acme:design', false], // private, not a member
      ['deniz', 'conv:acme:general', true], // guest, let in
      ['deniz', 'conv:acme:random', false], // guest, public channel but not let in
      ['chloe', 'conv:acme:dm:ayse-ben', false], // someone else's direct conversation
      ['ben', 'conv:acme:dm:ayse-ben', true],
      ['chloe', 'conv:hikers:general', false], // not in that workspace
    ]
    for (const [user, conv, expected] of cases) {
      const conversation = store.conversations.get(seedId(conv))!
      assert.equal(canReadConversation(store, DEMO_USERS[user].id, conversation), expected, `${user} ${conv}`)
    }
    // Public channels are open to workspace members who have not joined.
    store.conversationMembers.delete(pairKey(seedId('conv:acme:random'), DEMO_USERS.chloe.id))
    assert.equal(canReadConversation(store, DEMO_USERS.chloe.id, store.conversations.get(seedId('conv:acme:random'))!), true)
  })
})
