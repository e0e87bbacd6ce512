import { describe, expect, it } from 'vitest'
import type { Conversation } from '../../api/conversations'
import { createWorkspaceState } from '../../stores/workspace/state'
import { conversationOperations } from '../../stores/workspace/conversations'
import { panelOperations } from '../../stores/workspace/panels'
import {
  conversationsWithUnread,
  isDirectoryActive,
  panelBlockCount,
  placeThreadsCard,
  rowBadge,
  totalUnreadThreads,
} from '../../utils/sidebar-panels'
import { createFakeApi, fail, held } from './support/fake-api-routes'

const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({ id, workspaceId: 'w1', type: 'channel', name: id, ...extra })

describe('row badge', () => {
  it.each([
    // unread, mentions, threads, silenced → badge
    [3, 2, 5, false, { kind: 'mention', count: 2 }],
    [3, 2, 0, true, { kind: 'mention', count: 2 }],
    [3, 0, 5, false, { kind: 'unread', count: 3 }],
    [5, 0, 0, true, null],
    [5, 0, 4, true, null],
    [0, 0, 4, false, { kind: 'threads', count: 4 }],
    [0, 0, 4, true, null],
    [0, 0, 0, false, null],
  ] as const)('unread %i, mentions %i, threads %i, silenced %s', (unread, mentions, threads, silenced, expected) => {
    expect(rowBadge(unread, mentions, threads, silenced)).toEqual(expected)
  })
})

describe('panel counts', () => {
  const list = [conv('a'), conv('b', { isMuted: true }), conv('c')]
  const silenced = (c: Conversation) => c.isMuted === true

  it('counts unread threads of listed, not silenced conversations only', () => {
    // "gone" is not in the list, "b" is muted.
    expect(totalUnreadThreads(list, { a: 2, b: 7, c: 1, gone: 9 }, silenced)).toBe(3)
  })

  it('counts conversations with unread, not messages', () => {
    expect(conversationsWithUnread(list, { a: 5, b: 1, c: 0, gone: 3 })).toBe(2)
  })

  it('adds the Unreads count to the block badge only while that row is shown', () => {
    const counts = { unreads: 4, showUnreads: false, threads: 3, drafts: 2, activity: 1 }
    expect(panelBlockCount(counts)).toBe(6)
    expect(panelBlockCount({ ...counts, showUnreads: true })).toBe(10)
  })

  it.each([
    ['directory', 'crm:deal', 'crm:deal', false, true],
    ['directory', 'crm:deal', 'crm:lead', true, false],
    ['directory', null, 'crm:lead', true, true],
    ['directory', null, 'crm:deal', false, false],
    ['threads', null, 'crm:lead', true, false],
  ] as const)('panel %s list %s: %s (first %s) active %s', (panel, list, key, first, expected) => {
    expect(isDirectoryActive(panel, list, key, first)).toBe(expected)
  })
})

describe('threads preview placement', () => {
  const viewport = { width: 1200, height: 800 }

  it('goes 6 px right of the row, its top 4 px above it', () => {
    expect(placeThreadsCard({ left: 0, right: 256, top: 100, bottom: 130 }, viewport)).toEqual({ left: 262, top: 96 })
  })

  it('flips left when it would pass the right edge minus 12 px, and moves up to leave 360 px', () => {
    // 900 + 6 + 288 = 1194 > 1188
    expect(placeThreadsCard({ left: 700, right: 900, top: 700, bottom: 730 }, viewport)).toEqual({ left: 406, top: 428 })
  })
})

function setup(handlers: Record<string, unknown> = {}) {
  const fake = createFakeApi(handlers)
  const ws = createWorkspaceState('chat-test')
  ws.state.workspace.value = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  const ctx = { serverUrl: 'http://chat.test', serverKey: 'chat-test', api: () => fake.api }
  return { fake, ws, panels: panelOperations(ctx, ws), conversations: conversationOperations(ctx, ws) }
}

describe('panel data in the workspace store', () => {
  it('keeps directories per workspace, drops malformed entries, the newest request wins and a failure leaves none', async () => {
    const first = held()
    let n = 0
    const { ws, panels, fake } = setup({
      'GET /api/v1/workspaces/w1/plugin-directories': () => (n++ === 0 ? first.promise : { directories: [{ pluginId: 'crm', typeKey: 'deal', label: 'Deals' }, { label: 'broken' }] }),
    })
    const older = panels.loadPluginDirectories()
    await panels.loadPluginDirectories()
    first.resolve({ directories: [{ pluginId: 'old', typeKey: 'x', label: 'Old' }] })
    await older
    expect(ws.state.pluginDirectoriesByWorkspace.value.w1).toEqual([{ pluginId: 'crm', typeKey: 'deal', label: 'Deals', icon: null }])
    fake.handlers['GET /api/v1/workspaces/w1/plugin-directories'] = fail()
    await panels.loadPluginDirectories()
    expect(ws.state.pluginDirectoriesByWorkspace.value.w1).toEqual([])
  })

  it('"Mark as read" with threads sends includeThreads and clears all three counters', async () => {
    const { fake, ws, conversations } = setup({ 'POST /api/v1/conversations/c1/read?includeThreads=true': {} })
    ws.state.conversations.value = [conv('c1')]
    ws.state.unreadCounts.value = { c1: 4 }
    ws.state.mentionCounts.value = { c1: 1 }
    ws.state.unreadThreadCounts.value = { c1: 2, c2: 1 }
    await conversations.markConversationRead('c1', true)
    expect(fake.calls.map(c => c.path)).toEqual(['/api/v1/conversations/c1/read?includeThreads=true'])
    expect([ws.state.unreadCounts.value.c1, ws.state.mentionCounts.value.c1]).toEqual([0, 0])
    expect(ws.state.unreadThreadCounts.value).toEqual({ c2: 1 })
  })
})
