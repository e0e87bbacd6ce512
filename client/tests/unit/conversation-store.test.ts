import { describe, expect, it, vi } from 'vitest'
import type { Conversation } from '../../api/conversations'
import { createWorkspaceState } from '../../stores/workspace/state'
import { conversationOperations } from '../../stores/workspace/conversations'
import { createFakeApi, fail, held } from './support/fake-api-routes'

function setup(list: Conversation[], handlers: Record<string, unknown> = {}) {
  const fake = createFakeApi(handlers)
  const ws = createWorkspaceState('chat-test')
  ws.state.workspace.value = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  ws.state.conversations.value = list
  const ops = conversationOperations({ serverUrl: 'http://chat.test', serverKey: 'chat-test', api: () => fake.api }, ws)
  const get = (id: string) => ws.state.conversations.value.find(c => c.id === id)!
  return { ws, ops, fake, get }
}

const base = (extra: Partial<Conversation> = {}): Conversation =>
  ({ id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general', memberCount: 3, ...extra })

describe('membership counts', () => {
  it('never goes below 0, and a record without a count keeps none', async () => {
    const { ops, get } = setup([base({ memberCount: 0 }), base({ id: 'c2', slug: 'c2', memberCount: undefined })], {
      'DELETE /api/v1/conversations/c1/members/u1': {},
      'DELETE /api/v1/conversations/c2/members/u1': {},
      'POST /api/v1/conversations/c2/members': { added: ['a'], skipped: [] },
    })
    await ops.removeMemberFromConversation('c1', 'u1')
    await ops.removeMemberFromConversation('c2', 'u1')
    await ops.addMembersToConversation('c2', ['a'])
    expect(get('c1').memberCount).toBe(0)
    expect('memberCount' in get('c2') && get('c2').memberCount !== undefined).toBe(false)
  })

  it('adds the number the server added and reports the skipped', async () => {
    const { ops, get, fake } = setup([base()], {
      'POST /api/v1/conversations/c1/members': { added: ['a', 'b'], skipped: ['c'] },
    })
    expect(await ops.addMembersToConversation('c1', ['a', 'b', 'c'])).toEqual({ added: ['a', 'b'], skipped: ['c'] })
    expect(get('c1').memberCount).toBe(5)
    expect(fake.calls[0]!.body).toEqual({ userIds: ['a', 'b', 'c'] })
  })
})

describe('optimistic flags', () => {
  it('rolls a failed mute back and answers false', async () => {
    const { ops, get } = setup([base({ isMuted: false })], { 'PUT /api/v1/conversations/c1/mute': fail() })
    const done = ops.setMuted('c1', true)
    expect(get('c1').isMuted).toBe(true)
    expect(await done).toBe(false)
    expect(get('c1').isMuted).toBe(false)
  })

  it('lets only the newest toggle roll back, to the last value the server accepted', async () => {
    const answers = [held(), held(), held()]
    let n = 0
    const { ops, get } = setup([base({ isMuted: false })], {
      'PUT /api/v1/conversations/c1/mute': () => answers[n++]!.promise,
    })
    const a = ops.setMuted('c1', true)
    const b = ops.setMuted('c1', false)
    const c = ops.setMuted('c1', true)
    answers[2]!.resolve({})
    await c
    answers[0]!.reject(new Error('old'))
    expect(await a).toBe(false)
    expect(get('c1').isMuted).toBe(true)
    answers[1]!.reject(new Error('old'))
    await b
    expect(get('c1').isMuted).toBe(true)

    // Two failures in a row end where the server still is.
    const d = [held(), held()]
    n = 0
    answers.splice(0, 3, ...d)
    const e = ops.setMuted('c1', false)
    const f = ops.setMuted('c1', true)
    d[1]!.reject(new Error('x'))
    await f
    d[0]!.reject(new Error('x'))
    await e
    expect(get('c1').isMuted).toBe(true)
  })

  it('keeps a fresh copy of the record that arrived while the request ran', async () => {
    const request = held()
    const { ops, ws, get } = setup([base({ isUrgent: false })], {
      'PUT /api/v1/conversations/c1/urgent': () => request.promise,
    })
    const done = ops.setUrgent('c1', true)
    // The server's newer word, e.g. a list refresh.
    ws.state.conversations.value = [base({ isUrgent: true, topic: 'fresh' })]
    request.reject(new Error('late'))
    expect(await done).toBe(false)
    expect(get('c1').isUrgent).toBe(true)
  })
})

describe('pushed updates', () => {
  it('takes shared fields and keeps the user’s own', () => {
    const own = {
      canPost: true, isMuted: true, isUrgent: true, welcomePending: true,
      myPermissions: { canManage: true }, dmPartner: { id: 'me', displayName: 'Me' },
    }
    const { ops, get } = setup([base({ topic: 'old', ...own })])
    ops.applyConversationUpdate({
      id: 'c1', topic: 'new', name: 'general-2', isArchived: true,
      canPost: false, isMuted: false, isUrgent: false, welcomePending: false, myPermissions: {}, dmPartner: null,
    })
    expect(get('c1')).toMatchObject({ topic: 'new', name: 'general-2', isArchived: true, ...own })
  })

  it('clears a field the server cleared and ignores pushes without an id', () => {
    const { ops, get } = setup([base({ topic: 'old' })])
    ops.applyConversationUpdate({ topic: 'x' } as Conversation)
    expect(get('c1').topic).toBe('old')
    ops.applyConversationUpdate({ id: 'c1', topic: '' })
    expect(get('c1').topic).toBe('')
  })

  it('keeps the newer last message', () => {
    const newer = { id: 'm2', content: 'b', createdAt: '2026-01-02T00:00:00Z' }
    const { ops, get } = setup([base({ lastMessage: newer })])
    ops.noteLastMessage('c1', { id: 'm1', content: 'a', createdAt: '2026-01-01T00:00:00Z' })
    expect(get('c1').lastMessage).toEqual(newer)
    ops.noteLastMessage('c1', { id: 'm3', content: 'c', createdAt: '2026-01-03T00:00:00Z' })
    expect(get('c1').lastMessage?.id).toBe('m3')
  })
})

describe('lookup, lifecycle and levels', () => {
  it('finds by slug first, then by id', () => {
    const { ops } = setup([base({ id: 'general', slug: 'x' }), base({ id: 'c2', slug: 'general' })])
    expect(ops.findConversationBySlug('general')?.id).toBe('c2')
    expect(ops.findConversationBySlug('c2')?.id).toBe('c2')
    expect(ops.findConversationBySlug('nope')).toBeNull()
  })

  it('leaving removes the entry and clears the active id; archive without a record flips the flag', async () => {
    const { ops, ws, get } = setup([base(), base({ id: 'c2', slug: 'c2' })], {
      'POST /api/v1/conversations/c1/leave': {},
      'POST /api/v1/conversations/c2/archive': {},
    })
    ops.setActiveConversation('c1')
    await ops.leaveConversation('c1')
    expect(ws.state.activeConversationId.value).toBeNull()
    expect(ws.state.conversations.value.map(c => c.id)).toEqual(['c2'])
    await ops.archiveConversation('c2')
    expect(get('c2').isArchived).toBe(true)
  })

  it('joining refetches the list, but a late answer after a switch is dropped', async () => {
    const list = held()
    const { ops, ws } = setup([base()], {
      'POST /api/v1/conversations/c9/join': {},
      'GET /api/v1/workspaces/w1/conversations': () => list.promise,
    })
    const joined = ops.joinConversation('c9')
    await Promise.resolve()
    ws.state.workspace.value = { id: 'w2', name: 'Hikers', slug: 'hikers', avatarUrl: null }
    ws.state.conversations.value = []
    list.resolve({ conversations: [base({ id: 'c9' })] })
    await joined
    expect(ws.state.conversations.value).toEqual([])
  })

  it('reads levels with the workspace default and ignores failed loads', async () => {
    const { ops, ws } = setup([base(), base({ id: 'c2', slug: 'c2' })], {
      'GET /api/v1/notification-preferences': { preferences: [{ conversationId: 'c1', level: 'nothing' }, { conversationId: 'c2', level: 'loud' }] },
      'GET /api/v1/workspaces/w1/default-notification': fail(),
      'PUT /api/v1/conversations/c2/notification-preference': fail(),
    })
    ws.state.defaultNotificationLevel.value = 'mentions'
    await ops.fetchNotificationPreferences()
    expect(ops.getNotificationLevel('c1')).toBe('nothing')
    expect(ops.getNotificationLevel('c2')).toBe('mentions')
    expect(await ops.changeNotificationLevel('c2', 'all')).toBe(false)
    expect(ops.getNotificationLevel('c2')).toBe('mentions')
  })

  it('hides the welcome at once even when the server call fails', async () => {
    const { ops, get } = setup([base({ welcomePending: true })], { 'POST /api/v1/conversations/c1/welcome/seen': fail() })
    await ops.markWelcomeSeen('c1')
    expect(get('c1').welcomePending).toBe(false)
  })
})

describe('public channel lookup', () => {
  it('reloads the directory once per workspace and slug when the channel is missing', async () => {
    let answers = [[], [{ id: 'c7', name: 'launch', slug: 'launch', memberCount: 1, isMember: false }]]
    const { ops, fake } = setup([], { 'GET /api/v1/workspaces/w1/channels/browse?limit=100': () => ({ channels: answers.shift() ?? [] }) })
    expect((await ops.findPublicChannel('launch'))?.id).toBe('c7')
    answers = []
    expect(await ops.findPublicChannel('nope')).toBeNull()
    expect(await ops.findPublicChannel('nope')).toBeNull()
    // first load, forced reload for "launch", one forced reload for "nope"; then the cache answers.
    expect(fake.calls).toHaveLength(3)
  })
})

describe('reading a conversation', () => {
  it('zeroes the counters at once, and a burst of marks sends one more after the running one, not one each', async () => {
    const answers = [held(), held()]
    let n = 0
    const { ops, ws, fake } = setup([base()], { 'POST /api/v1/conversations/c1/read': () => answers[n++]!.promise })
    ws.state.unreadCounts.value = { c1: 4 }
    ws.state.mentionCounts.value = { c1: 1 }
    const first = ops.markConversationRead('c1')
    expect(ws.state.unreadCounts.value.c1).toBe(0)
    expect(ws.state.mentionCounts.value.c1).toBe(0)
    for (let i = 0; i < 5; i++) void ops.markConversationRead('c1')
    answers[0]!.resolve({})
    await Promise.resolve()
    await vi.waitFor(() => expect(fake.calls).toHaveLength(2))
    answers[1]!.resolve({})
    await first
    expect(fake.calls.map(c => c.path)).toEqual(['/api/v1/conversations/c1/read', '/api/v1/conversations/c1/read'])
  })
})
