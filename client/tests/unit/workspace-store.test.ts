import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createWorkspaceState } from '../../stores/workspace/state'
import { UNREAD_THROTTLE_MS, workspaceOperations } from '../../stores/workspace/workspaces'
import type { Workspace } from '../../api/workspaces'
import type { Conversation } from '../../api/conversations'
import { createFakeApi } from './support/fake-api'

const A: Workspace = { id: 'wa', name: 'Acme Studio', slug: 'acme', avatarUrl: null }
const B: Workspace = { id: 'wb', name: 'Weekend Hikers', slug: 'hikers', avatarUrl: null }
const C: Workspace = { id: 'wc', name: 'Chess Club', slug: 'chess', avatarUrl: null }

const conv = (id: string, type: Conversation['type'] = 'channel'): Conversation => ({ id, type, name: id, slug: id })
const A_CONVS = [conv('a1'), conv('a2')]
const B_CONVS = [conv('b1'), conv('b2', 'direct')]

const path = {
  conversations: (ws: string) => `/api/v1/workspaces/${ws}/conversations`,
  unread: (ws: string) => `/api/v1/workspaces/${ws}/unread-counts`,
  members: (ws: string) => `/api/v1/workspaces/${ws}/members`,
  summary: '/api/v1/workspaces/unread-summary',
}

function setup() {
  const fake = createFakeApi()
  const ws = createWorkspaceState('chat-example-com')
  const ops = workspaceOperations({ serverUrl: 'https://chat.example.com', serverKey: 'chat-example-com', api: () => fake.client }, ws)
  const s = ws.state
  s.allWorkspaces.value = [A, B, C]
  return { fake, ws, s, ops }
}

/** Opens A the way the workspace page does and answers its list and counts. */
async function openA(t: ReturnType<typeof setup>) {
  t.ops.setActiveWorkspace(A)
  const list = t.ops.fetchConversations(A.id)
  await t.fake.answer('GET', path.conversations(A.id), { conversations: A_CONVS })
  await list
  const counts = t.ops.fetchUnreadCounts(A.id)
  await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 2, a2: 1 }, mentionCounts: { a1: 1, a2: 0 }, unreadThreadCounts: { a2: 3 } })
  await counts
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'))
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('switching workspaces', () => {
  it('shows a seen workspace at once from its snapshot and refreshes it in the background; an unseen one loads', async () => {
    const t = setup()
    await openA(t)
    expect(t.s.workspaceUnreadTotals.value).toEqual({ wa: 3 })

    // Unseen: nothing of A shows under B while B loads.
    const toB = t.ops.switchWorkspace(B)
    expect(t.s.isLoadingWorkspace.value).toBe(true)
    expect(t.s.pendingWorkspaceFade.value).toBe(true)
    expect(t.s.conversations.value).toEqual([])
    await t.fake.answer('GET', path.conversations(B.id), { conversations: B_CONVS })
    expect(await toB).toBe(true)
    expect(t.s.isLoadingWorkspace.value).toBe(false)
    expect(t.s.conversations.value.map(c => c.id)).toEqual(['b1', 'b2'])
    // The outgoing workspace keeps its own total.
    expect(t.s.workspaceUnreadTotals.value.wa).toBe(3)

    // Seen: restored before any request is answered, mention counts merged, one background refresh.
    const before = t.fake.sent.length
    const back = t.ops.switchWorkspace(A)
    expect(t.s.conversations.value.map(c => c.id)).toEqual(['a1', 'a2'])
    expect(t.s.unreadCounts.value).toEqual({ a1: 2, a2: 1 })
    expect(t.s.unreadThreadCounts.value).toEqual({ a2: 3 })
    expect(t.s.mentionCounts.value.a1).toBe(1)
    expect(t.s.isLoadingWorkspace.value).toBe(false)
    expect(await back).toBe(true)
    expect(t.fake.sent.slice(before)).toEqual([`GET ${path.conversations(A.id)}`])
  })

  it('puts a late conversation list into its own workspace\'s snapshot only', async () => {
    const t = setup()
    await openA(t)
    const refreshA = t.ops.fetchConversations(A.id)
    const toB = t.ops.switchWorkspace(B)
    await t.fake.answer('GET', path.conversations(B.id), { conversations: B_CONVS })
    await toB
    // A's answer arrives after the user is in B: B's screen is untouched.
    await t.fake.answer('GET', path.conversations(A.id), { conversations: [conv('a1'), conv('a3')] })
    await refreshA
    expect(t.s.workspace.value?.id).toBe('wb')
    expect(t.s.conversations.value.map(c => c.id)).toEqual(['b1', 'b2'])
    expect(t.ops.hasWorkspaceSnapshot('wa')).toBe(true)
    // ...and the way back shows A's newer list, its counters pruned to it.
    void t.ops.switchWorkspace(A)
    expect(t.s.conversations.value.map(c => c.id)).toEqual(['a1', 'a3'])
    expect(t.s.unreadCounts.value).toEqual({ a1: 2 })
  })

  it('clears members and role at once on a switch and drops their late answers', async () => {
    const t = setup()
    await openA(t)
    const role = t.ops.fetchCurrentUserRole(A.id, 'me')
    const members = t.ops.fetchMembers(A.id)
    await t.fake.answer('GET', path.members(A.id), { members: [{ userId: 'me', role: 'owner' }] })
    await role
    expect(t.s.currentUserRole.value).toBe('owner')
    expect(t.s.members.value).toHaveLength(1)

    // Any change of the active workspace id clears them, even one not made by switchWorkspace.
    t.ops.setActiveWorkspace(B)
    expect(t.s.members.value).toEqual([])
    expect(t.s.currentUserRole.value).toBeNull()

    // A's second answer (the members list) comes late: dropped.
    await t.fake.answer('GET', path.members(A.id), { members: [{ userId: 'me', role: 'owner' }, { userId: 'x', role: 'member' }] })
    await members
    expect(t.s.members.value).toEqual([])
    expect(t.s.currentUserRole.value).toBeNull()

    // A late failure for A does not touch B either.
    const lateRole = t.ops.fetchCurrentUserRole(A.id, 'me')
    const bRole = t.ops.fetchCurrentUserRole(B.id, 'me')
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await t.fake.answer('GET', path.members(A.id), { members: [{ userId: 'me', role: 'owner' }] })
    await t.fake.answer('GET', path.members(B.id), { members: [{ userId: 'me', role: 'user' }] })
    await Promise.all([lateRole, bRole])
    expect(t.s.currentUserRole.value).toBe('member')
  })

  it('keeps the outgoing workspace\'s total when its counts change during the switch', async () => {
    const t = setup()
    await openA(t)
    const toB = t.ops.switchWorkspace(B)
    // B loads; meanwhile nothing may write B's (empty) total into A's entry or the reverse.
    await t.fake.answer('GET', path.conversations(B.id), { conversations: B_CONVS })
    await toB
    expect(t.s.workspaceUnreadTotals.value.wa).toBe(3)
    const counts = t.ops.fetchUnreadCounts(B.id)
    await t.fake.answer('GET', path.unread(B.id), { unreadCounts: { b1: 4, b2: 0 } })
    await counts
    expect(t.s.workspaceUnreadTotals.value).toEqual({ wa: 3, wb: 4 })
    t.ops.updateUnreadCount('b1', 5)
    expect(t.s.workspaceUnreadTotals.value).toEqual({ wa: 3, wb: 5 })
  })
})

describe('unread counts', () => {
  it('sends one request per workspace within the throttle, shares a running one, and always sends when forced', async () => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    const first = t.ops.fetchUnreadCounts(A.id)
    const second = t.ops.fetchUnreadCounts(A.id) // shares the running one
    expect(t.fake.count('GET', path.unread(A.id))).toBe(1)
    // Another workspace has its own throttle and flight.
    const other = t.ops.fetchUnreadCounts(B.id)
    expect(t.fake.count('GET', path.unread(B.id))).toBe(1)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 1 } })
    await t.fake.answer('GET', path.unread(B.id), { unreadCounts: { b1: 1 } })
    await Promise.all([first, second, other])
    expect(t.fake.count('GET', path.unread(A.id))).toBe(1)

    vi.setSystemTime(Date.now() + 1000)
    await t.ops.fetchUnreadCounts(A.id)
    expect(t.fake.count('GET', path.unread(A.id))).toBe(1)

    const forced = t.ops.fetchUnreadCounts(A.id, true)
    expect(t.fake.count('GET', path.unread(A.id))).toBe(2)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: {} })
    await forced

    vi.setSystemTime(Date.now() + UNREAD_THROTTLE_MS)
    void t.ops.fetchUnreadCounts(A.id)
    expect(t.fake.count('GET', path.unread(A.id))).toBe(3)
  })

  it('gives forced callers during a running request one follow-up after it, whose answer the badge shows', async () => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    // Asked before the thread was read: its answer still counts the thread.
    const preRead = t.ops.fetchUnreadCounts(A.id)
    let followed = 0
    const forced = [t.ops.fetchUnreadCounts(A.id, true), t.ops.fetchUnreadCounts(A.id, true)].map(p => p.then(() => followed++))
    const plain = t.ops.fetchUnreadCounts(A.id)
    expect(t.fake.count('GET', path.unread(A.id))).toBe(1)

    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: {}, unreadThreadCounts: { a1: 1 } })
    await Promise.all([preRead, plain])
    expect(t.s.unreadThreadCounts.value).toEqual({ a1: 1 })
    // One follow-up for both forced callers, which wait for it.
    expect(t.fake.count('GET', path.unread(A.id))).toBe(2)
    expect(followed).toBe(0)
    // A forced caller while the follow-up runs queues another one after it.
    const later = t.ops.fetchUnreadCounts(A.id, true)

    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: {}, unreadThreadCounts: {} })
    await Promise.all(forced)
    expect(followed).toBe(2)
    expect(t.s.unreadThreadCounts.value).toEqual({})
    expect(t.fake.count('GET', path.unread(A.id))).toBe(3)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: {}, unreadThreadCounts: {} })
    await later
    expect(t.fake.count('GET', path.unread(A.id))).toBe(3)
  })

  it('drops a queued follow-up on reset', async () => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    const running = t.ops.fetchUnreadCounts(A.id)
    const forced = t.ops.fetchUnreadCounts(A.id, true)
    t.ws.resetState()
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 1 } })
    await running
    await t.fake.settle()
    expect(t.fake.count('GET', path.unread(A.id))).toBe(1)
    await forced
  })

  it('applies an answer for a workspace the user has left to that workspace only', async () => {
    const t = setup()
    await openA(t)
    vi.setSystemTime(Date.now() + UNREAD_THROTTLE_MS)
    const lateA = t.ops.fetchUnreadCounts(A.id)
    const toB = t.ops.switchWorkspace(B)
    await t.fake.answer('GET', path.conversations(B.id), { conversations: B_CONVS })
    await toB
    // B's own request is not throttled by A's.
    const countsB = t.ops.fetchUnreadCounts(B.id)
    expect(t.fake.count('GET', path.unread(B.id))).toBe(1)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 7, a2: 0 }, mentionCounts: { a1: 2, a2: 0 } })
    await lateA
    expect(t.s.unreadCounts.value).toEqual({})
    expect(t.s.workspaceUnreadTotals.value.wa).toBe(7)
    expect(t.s.workspaceMentionTotals.value.wa).toBe(2)
    await t.fake.answer('GET', path.unread(B.id), { unreadCounts: { b1: 1, b2: 0 } })
    await countsB
    expect(t.s.unreadCounts.value).toEqual({ b1: 1, b2: 0 })
    // Back in A, the snapshot carries the late answer.
    void t.ops.switchWorkspace(A)
    expect(t.s.unreadCounts.value).toEqual({ a1: 7, a2: 0 })
  })

  it.each([
    ['object form, only entries above 0', { unreadThreadCounts: { a1: 2, a2: 0 } }, { a1: 2 }],
    ['older list form, 1 each', { unreadThreadConversations: ['a1', 'a2'] }, { a1: 1, a2: 1 }],
    ['neither', {}, {}],
  ])('reads thread counters in the %s', async (_, answer, expected) => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    const counts = t.ops.fetchUnreadCounts(A.id)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: {}, ...answer })
    await counts
    expect(t.s.unreadThreadCounts.value).toEqual(expected)
  })

  it('forgets the throttle on reset (a new sign-in asks again)', async () => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    const first = t.ops.fetchUnreadCounts(A.id)
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 1 } })
    await first
    t.ws.resetState()
    expect(t.s.unreadCounts.value).toEqual({})
    t.ops.setActiveWorkspace(A)
    void t.ops.fetchUnreadCounts(A.id)
    expect(t.fake.count('GET', path.unread(A.id))).toBe(2)
  })

  it('keeps the previous counts when the request fails', async () => {
    const t = setup()
    await openA(t)
    const counts = t.ops.fetchUnreadCounts(A.id, true)
    await t.fake.fail('GET', path.unread(A.id))
    await counts
    expect(t.s.unreadCounts.value).toEqual({ a1: 2, a2: 1 })
  })

  it('does not let the summary overwrite the active workspace\'s fresher total', async () => {
    const t = setup()
    await openA(t)
    const summary = t.ops.fetchWorkspaceUnreadSummary()
    t.ops.updateUnreadCount('a1', 5) // a message arrived meanwhile: A's total is now 6
    await t.fake.answer('GET', path.summary, { summaries: { wa: 3, wb: 4, wc: 0 }, mentions: { wa: 1, wb: 1, wc: 0 } })
    await summary
    expect(t.s.workspaceUnreadTotals.value).toEqual({ wa: 6, wb: 4, wc: 0 })
    expect(t.s.workspaceMentionTotals.value).toEqual({ wa: 1, wb: 1, wc: 0 })
  })
})

describe('counters', () => {
  it('keeps thread counters positive and changes them only when needed', () => {
    const t = setup()
    t.ops.setUnreadThreadCount('x', 2)
    t.ops.decrementUnreadThreadCount('x')
    expect(t.ops.getUnreadThreadCount('x')).toBe(1)
    t.ops.decrementUnreadThreadCount('x')
    expect(t.s.unreadThreadCounts.value).toEqual({})
    t.ops.decrementUnreadThreadCount('x')
    expect(t.s.unreadThreadCounts.value).toEqual({})
    t.ops.setUnreadThreadCount('y', 4)
    t.ops.setUnreadThreadConversation('y', true)
    expect(t.ops.getUnreadThreadCount('y')).toBe(4)
    t.ops.setUnreadThreadConversation('z', true)
    expect(t.ops.hasUnreadThreads('z')).toBe(true)
    t.ops.setUnreadThreadConversation('y', false)
    expect(t.s.unreadThreadCounts.value).toEqual({ z: 1 })
  })

  it('counts a mention unless its conversation is on screen in a visible, focused page; an unknown one refreshes', async () => {
    const t = setup()
    await openA(t)
    t.s.activeConversationId.value = 'a1'
    expect(t.ops.handleMention('a1', { visibleAndFocused: true })).toBe(false)
    expect(t.s.mentionCounts.value.a1).toBe(1)
    expect(t.ops.handleMention('a1', { visibleAndFocused: false })).toBe(true)
    expect(t.s.mentionCounts.value.a1).toBe(2)
    expect(t.s.workspaceMentionTotals.value.wa).toBe(2)
    t.ops.handleOwnReadReceipt('a1')
    expect(t.s.mentionCounts.value.a1).toBe(0)
    expect(t.s.unreadCounts.value.a1).toBe(0)

    t.ops.handleMention('elsewhere', { visibleAndFocused: true })
    expect(t.fake.count('GET', path.summary)).toBe(1)
    expect(t.fake.count('GET', path.conversations(A.id))).toBe(2)
  })

  it('refreshes once after a reconnect, then forces fresh counts', async () => {
    const t = setup()
    await openA(t)
    const one = t.ops.refreshAfterReconnect()
    const two = t.ops.refreshAfterReconnect()
    expect(t.fake.count('GET', path.conversations(A.id))).toBe(2)
    await t.fake.answer('GET', path.conversations(A.id), { conversations: A_CONVS })
    expect(t.fake.count('GET', path.unread(A.id))).toBe(2) // forced, although within the throttle
    await t.fake.answer('GET', path.unread(A.id), { unreadCounts: { a1: 0, a2: 0 } })
    await Promise.all([one, two])
    expect(t.s.workspaceUnreadTotals.value.wa).toBe(0)
  })
})

describe('workspace list and members', () => {
  it('reorders at once and restores the previous order when the server refuses', async () => {
    const t = setup()
    const ok = t.ops.reorderWorkspaces(['wc', 'wa'])
    expect(t.s.allWorkspaces.value.map(w => w.id)).toEqual(['wc', 'wa', 'wb'])
    expect(t.fake.calls[0]!.body).toEqual({ orderedIds: ['wc', 'wa'] })
    await t.fake.answer('PUT', '/api/v1/workspaces/order', undefined)
    await ok

    const refused = t.ops.reorderWorkspaces(['wb'])
    expect(t.s.allWorkspaces.value.map(w => w.id)).toEqual(['wb', 'wc', 'wa'])
    const refusal = expect(refused).rejects.toMatchObject({ status: 400 })
    await t.fake.fail('PUT', '/api/v1/workspaces/order', 400, 'bad ids')
    await refusal
    expect(t.s.allWorkspaces.value.map(w => w.id)).toEqual(['wc', 'wa', 'wb'])
  })

  it('refetches the user\'s own role after handing the workspace to someone else', async () => {
    const t = setup()
    await openA(t)
    const role = t.ops.fetchCurrentUserRole(A.id, 'me')
    await t.fake.answer('GET', path.members(A.id), { members: [{ userId: 'me', role: 'owner' }, { userId: 'chloe', role: 'member' }] })
    await role
    const handOver = t.ops.changeMemberRole(A.id, 'chloe', 'owner')
    await t.fake.answer('PUT', `/api/v1/workspaces/${A.id}/members/chloe/role`, undefined)
    await t.fake.answer('GET', path.members(A.id), { members: [{ userId: 'me', role: 'admin' }, { userId: 'chloe', role: 'owner' }] })
    await handOver
    expect(t.s.currentUserRole.value).toBe('admin')
    expect(t.s.members.value.find(m => m.userId === 'chloe')?.role).toBe('owner')
  })

  it('remembers the bar\'s state for this server', async () => {
    const t = setup()
    expect(t.s.workspaceBarOpen.value).toBe(true)
    t.ops.toggleWorkspaceBar()
    await nextTick()
    expect(localStorage.getItem('korvaz-workspace-bar-chat-example-com')).toBe('false')
    expect(createWorkspaceState('chat-example-com').state.workspaceBarOpen.value).toBe(false)
    expect(createWorkspaceState('other-example-com').state.workspaceBarOpen.value).toBe(true)
    t.ops.toggleWorkspaceBar()
    await nextTick()
    expect(createWorkspaceState('chat-example-com').state.workspaceBarOpen.value).toBe(true)
  })

  it('sends only the people filters that are set', () => {
    const t = setup()
    void t.ops.fetchPeople(A.id)
    void t.ops.fetchPeople(A.id, { search: ' ayşe ', role: '', timezone: 'Europe/Istanbul' })
    expect(t.fake.sent).toEqual([
      `GET /api/v1/workspaces/${A.id}/people`,
      `GET /api/v1/workspaces/${A.id}/people?search=ay%C5%9Fe&timezone=Europe%2FIstanbul`,
    ])
  })

  it('updates avatars and presence of members and direct partners, and workspace pictures', async () => {
    const t = setup()
    t.ops.setActiveWorkspace(A)
    t.s.members.value = [{ userId: 'ben', role: 'member', user: { id: 'ben', displayName: 'Ben' } }]
    t.s.conversations.value = [{ ...conv('d1', 'direct'), dmPartner: { id: 'ben', displayName: 'Ben' } }, conv('a1')]
    t.ops.updateMemberAvatar('ben', '/ben.png')
    expect(t.s.members.value[0]!.user?.avatarUrl).toBe('/ben.png')
    expect(t.s.conversations.value[0]!.dmPartner?.avatarUrl).toBe('/ben.png')
    t.ops.updateMemberPresence('ben', { status: 'away', statusText: undefined })
    expect(t.s.members.value[0]!.user).toMatchObject({ status: 'away', avatarUrl: '/ben.png' })
    expect(t.s.conversations.value[0]!.dmPartner?.status).toBe('away')
    // group members too; a list replaced later is followed (the index by user id never goes stale)
    t.s.conversations.value = [conv('a1'), { ...conv('g1', 'group'), groupMembers: [{ id: 'cem', displayName: 'Cem' }, { id: 'ben', displayName: 'Ben' }] },
      { ...conv('d1', 'direct'), dmPartner: { id: 'ben', displayName: 'Ben', statusText: 'Lunch', statusEmoji: '🍔' } }]
    t.ops.updateMemberPresence('ben', { status: 'dnd', statusEmoji: null, statusText: null, statusExpiresAt: null })
    expect(t.s.conversations.value[1]!.groupMembers!.map(g => g.status)).toEqual([undefined, 'dnd'])
    expect(t.s.conversations.value[2]!.dmPartner).toMatchObject({ status: 'dnd', statusText: null, statusEmoji: null })
    expect(t.s.members.value[0]!.user?.status).toBe('dnd')
    t.s.members.value = [{ userId: 'cem', role: 'member', user: { id: 'cem', displayName: 'Cem' } }, ...t.s.members.value]
    t.ops.updateMemberPresence('ben', { status: 'online' })
    t.ops.updateMemberPresence('cem', { status: 'busy' })
    expect(t.s.members.value.map(m => m.user?.status)).toEqual(['busy', 'online'])
    expect(t.s.conversations.value[1]!.groupMembers!.map(g => g.status)).toEqual(['busy', 'online'])
    t.ops.updateWorkspaceAvatar('wa', '/acme.png')
    t.ops.updateWorkspaceAvatar('wb', '/hikers.png')
    expect(t.s.workspace.value?.avatarUrl).toBe('/acme.png')
    expect(t.s.allWorkspaces.value.map(w => w.avatarUrl)).toEqual(['/acme.png', '/hikers.png', null])
  })
})
