// Thread events through the real router into the real messages, workspace and activities
// stores, wired the way the realtime connection wires them; only the API is pretend.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import type { Message } from '../../api/messages'
import { createEventRouter, THREAD_RECOUNT_MS, type RouterWorkspaceStore } from '../../realtime/router'
import { routerMessageStore } from '../../realtime/message-glue'
import { createActivitiesStore } from '../../stores/activities/core'
import { createMessagesStore } from '../../stores/messages/timeline'
import { createOutbox } from '../../stores/messages/outbox'
import { createWorkspaceState } from '../../stores/workspace/state'
import { workspaceOperations } from '../../stores/workspace/workspaces'
import { conversationOperations } from '../../stores/workspace/conversations'
import { createFakeApi, held } from './support/fake-api-routes'

const ME = 'u-ayse'
const BEN = { id: 'u-ben', displayName: 'Ben Okafor' }
const WS = { id: 'acme', name: 'Acme Studio', slug: 'acme', avatarUrl: null }
const COUNTS = '/api/v1/workspaces/acme/unread-counts'

const message = (id: string, extra: Record<string, unknown> = {}) => ({
  id, conversationId: 'c-general', senderId: BEN.id, sender: BEN, content: `text of ${id}`, format: 'markdown', type: 'text',
  metadata: null, replyToId: null, quotedMessageId: null, quotedMessage: null, replyCount: 0, isEdited: false, editedAt: null,
  createdAt: '2026-12-15T10:00:00.000Z', attachments: [], ...extra,
})
const reply = (id: string, extra: Record<string, unknown> = {}) => message(id, { replyToId: 'p1', ...extra })
const replyEvent = (r: Record<string, unknown>, count: number) =>
  ({ parentId: 'p1', conversationId: 'c-general', reply: r, parentReplyCount: count, threadParticipants: [BEN] })
const notification = (extra: Record<string, unknown> = {}) =>
  ({ parentId: 'p1', conversationId: 'c-general', messageId: 'r9', senderName: 'Ben Okafor', contentPreview: 'hi', isFollowing: true, ...extra })

function setup() {
  const fake = createFakeApi({
    'GET /api/v1/conversations/c-general/messages?limit=50': { messages: [message('p1', { replyCount: 1 })] },
    'GET /api/v1/messages/p1/thread': { parent: message('p1', { replyCount: 1 }), replies: [reply('r1')], hasMore: false },
    'POST /api/v1/threads/p1/read': {},
    [`GET ${COUNTS}`]: { unreadCounts: {}, unreadThreadCounts: { 'c-general': 2 } },
    'GET /api/v1/workspaces/acme/activities/unread-count': { unreadCount: 0 },
  })
  const ctx = { serverUrl: 'http://chat.test', serverKey: 'chat-test', api: () => fake.api }
  const ws = createWorkspaceState(ctx.serverKey)
  const workspaces = workspaceOperations(ctx, ws)
  // What Pinia gives the router: state unwrapped, operations as they are.
  const workspace = reactive({ ...ws.state, ...ws.derived, ...workspaces, ...conversationOperations(ctx, ws, { refetchConversations: async () => {} }) })
  ws.state.allWorkspaces.value = [WS]
  workspaces.setActiveWorkspace(WS)
  ws.state.conversations.value = [{ id: 'c-general', workspaceId: 'acme', type: 'channel', name: 'general', slug: 'general' }]

  const activities = createActivitiesStore(() => fake.api)
  const messages = createMessagesStore(ctx, {
    markRead: () => Promise.resolve(),
    currentUserId: () => ME,
    outbox: createOutbox('outbox-thread-realtime-test'),
    threadRead: () => ({
      decrementUnreadThreadCount: id => workspace.decrementUnreadThreadCount(id),
      markThreadActivitiesRead: (parentId, wasUnread) => activities.markThreadActivitiesRead(parentId, { wasUnread }),
      recountActivities: () => activities.fetchUnreadCount('acme', { force: true }),
      activeConversationId: () => 'c-general',
    }),
  })
  const state = { isConnected: true, activeConversationId: 'c-general' as string | null, activeThreadId: null as string | null, navigation: { serverSlug: 'local', workspaceSlug: 'acme' } }
  let focused = true
  const router = createEventRouter({
    manager: {
      state,
      resynchronise: async () => {},
      subscriptions: () => new Set(),
      otherConversations: () => new Map(),
      otherDefaultLevel: () => null,
      typing: { addTypingUser: () => {} },
    },
    notify: () => {},
    auth: () => ({ user: { id: ME } }),
    workspace: () => workspace as unknown as RouterWorkspaceStore,
    messages: () => routerMessageStore(messages, () => ME),
    activities: () => ({
      addActivity: a => activities.addActivity(a),
      fetchUnreadCount: force => activities.fetchUnreadCount('acme', { force }),
      markActivityRead: id => void activities.markActivityRead(id),
      markConversationActivitiesRead: id => activities.markConversationActivitiesRead(id),
    }),
    api: () => fake.api,
    isVisibleAndFocused: () => focused,
    isFocused: () => focused,
    t: key => key,
    conversationTitle: c => String(c.name ?? ''),
    channelName: () => null,
    memberName: () => null,
    navigate: () => {},
    conversationPath: () => '/',
    logger: { log: () => {}, warn: () => {} },
  })

  const sent = (key: string) => fake.calls.filter(c => `${c.method} ${c.path}` === key).length
  const replyIds = () => messages.getThreadReplies('p1').map(m => m.id)
  async function openThread() {
    await messages.fetchMessages('c-general')
    await messages.fetchThread('p1')
    state.activeThreadId = 'p1'
  }
  return {
    fake, router, messages, workspace, state, sent, replyIds, openThread,
    focus: (v: boolean) => {
      focused = v
    },
  }
}

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('thread_reply', () => {
  it.each(['answer first', 'event first'])('appends the user\'s own reply to the open thread once, %s', async (order) => {
    const t = setup()
    await t.openThread()
    const answer = held()
    t.fake.handlers['POST /api/v1/messages/p1/replies'] = () => answer.promise
    const r2 = reply('r2', { senderId: ME, sender: { id: ME, displayName: 'Ayşe' } })
    const sending = t.messages.sendThreadReply('p1', 'text of r2')
    await vi.advanceTimersByTimeAsync(0)
    if (order === 'event first') t.router.route('thread_reply', replyEvent(r2, 2))
    answer.resolve({ message: r2 })
    await sending
    if (order === 'answer first') t.router.route('thread_reply', replyEvent(r2, 2))
    t.router.route('thread_reply', replyEvent(r2, 2)) // delivered again
    expect(t.replyIds()).toEqual(['r1', 'r2'])
    expect(t.messages.getThreadParent('p1')!.replyCount).toBe(2)
  })

  it('sets the parent\'s thread info whether the thread is open or not, appending only to the open one', async () => {
    const t = setup()
    await t.messages.fetchMessages('c-general')
    t.router.route('thread_reply', replyEvent(reply('r2'), 2))
    expect(t.messages.getMessages('c-general')[0]).toMatchObject({ id: 'p1', replyCount: 2, threadParticipants: [BEN] })
    expect(t.replyIds()).toEqual([])

    await t.messages.fetchThread('p1')
    t.state.activeThreadId = 'p1'
    // A truncated event is completed from the full copy before it goes in.
    t.fake.handlers['GET /api/v1/messages/r3'] = { message: reply('r3', { content: 'the whole text' }) }
    t.router.route('thread_reply', { ...replyEvent({ id: 'r3' }, 3), truncated: true, replyId: 'r3' })
    await vi.advanceTimersByTimeAsync(0)
    expect(t.replyIds()).toEqual(['r1', 'r3'])
    expect(t.messages.getThreadReplies('p1')[1]!.content).toBe('the whole text')
    expect(t.messages.getThreadParent('p1')!.replyCount).toBe(3)
  })
})

describe('thread_reply_notification', () => {
  it.each([
    // case, thread open, focused, event fields, unread afterwards, read posted
    ['open and focused: read at once', true, true, {}, false, 1],
    ['open but not focused', true, false, {}, true, 0],
    ['another thread open', false, true, {}, true, 0],
    ['no longer followed', false, true, { isFollowing: false }, false, 0],
  ] as const)('%s', async (_, open, focused, extra, unread, reads) => {
    const t = setup()
    if (open) await t.openThread()
    else t.state.activeThreadId = 'p7'
    t.focus(focused)
    // A burst within the recount window.
    for (let i = 0; i < 5; i++) {
      t.router.route('thread_reply_notification', notification({ messageId: `r${10 + i}`, ...extra }))
      await vi.advanceTimersByTimeAsync(THREAD_RECOUNT_MS / 5)
    }
    expect(t.messages.hasUnreadThread('p1')).toBe(unread)
    expect(t.workspace.unreadThreadCounts['c-general'] ?? 0).toBe(unread ? 1 : 0)
    expect(t.sent('POST /api/v1/threads/p1/read')).toBe(reads * 5)
    await vi.advanceTimersByTimeAsync(THREAD_RECOUNT_MS)
    // One recount for the whole burst, and only for an unread thread; its answer is the badge.
    expect(t.sent(`GET ${COUNTS}`)).toBe(unread ? 1 : 0)
    expect(t.workspace.unreadThreadCounts['c-general'] ?? 0).toBe(unread ? 2 : 0)
  })

  it('names the thread\'s conversation, so marking that conversation read clears it', async () => {
    const t = setup()
    t.focus(false)
    t.router.route('thread_reply_notification', notification({ parentId: 'p5', conversationId: 'c-general' }))
    t.router.route('thread_reply_notification', notification({ parentId: 'p6', conversationId: 'c-random' }))
    t.messages.markConversationThreadsRead('c-general')
    expect(t.messages.unreadThreadIds.value).toEqual(['p6'])
  })
})

describe('edits and deletions of replies', () => {
  it('reach the open thread\'s reply list and its parent\'s count', async () => {
    const t = setup()
    await t.openThread()
    t.router.route('thread_reply', replyEvent(reply('r2'), 2))
    t.router.route('message_updated', reply('r1', { content: 'edited', editedAt: '2026-12-15T10:05:00.000Z' }))
    expect(t.messages.getThreadReplies('p1')[0]).toMatchObject({ id: 'r1', content: 'edited', isEdited: true })
    t.router.route('message_deleted', { id: 'r2', conversationId: 'c-general' })
    expect(t.replyIds()).toEqual(['r1'])
    expect((t.messages.getMessages('c-general') as Message[])[0]!.replyCount).toBe(1)
  })
})
