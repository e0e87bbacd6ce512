// Thread and activity state under event storms: the real router over the real messages,
// activities and workspace-count code, on a fake clock, each figure next to a naive reference
// run in the same round (a recount per notification, appending every copy of a reply, listing
// and counting every activity as it comes, a request per count caller). Figures are spreads
// over repeated runs; counts on a fake clock are narrow by nature, task times are wall-clock.
import { performance } from 'node:perf_hooks'
import { createEventRouter, normaliseMessage, type RoutedConversation } from '../client/realtime/router'
import { routerMessageStore } from '../client/realtime/message-glue'
import { createMessagesStore } from '../client/stores/messages/timeline'
import { createOutbox } from '../client/stores/messages/outbox'
import { createActivitiesStore } from '../client/stores/activities/core'
import { createWorkspaceState } from '../client/stores/workspace/state'
import { workspaceOperations } from '../client/stores/workspace/workspaces'
import type { ApiClient } from '../client/api/client'
import type { Message } from '../client/api/messages'
import { fmt, fmtValue, installFakeClock, repeated, report, spread } from './lib/stats'

const quiet = { log: () => {}, warn: () => {}, error: () => {} }

/** Answers every request at once (after a tick) by path; counts requests by "METHOD path". */
function fakeApi(answers: (method: string, path: string, body?: unknown) => unknown) {
  const counts = new Map<string, number>()
  const call = (method: string) => (path: string, body?: unknown) => {
    const key = `${method} ${path.split('?')[0]}`
    counts.set(key, (counts.get(key) ?? 0) + 1)
    return Promise.resolve().then(() => answers(method, path, body))
  }
  const api = { get: call('GET'), post: call('POST'), put: call('PUT'), patch: call('PATCH'), delete: call('DELETE') } as unknown as ApiClient
  return { api, count: (key: string) => counts.get(key) ?? 0 }
}

function memoryStorage(): Storage {
  const data = new Map<string, string>()
  return {
    getItem: k => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: k => void data.delete(k),
    clear: () => data.clear(),
    key: i => [...data.keys()][i] ?? null,
    get length() {
      return data.size
    },
  }
}

const reply = (i: number, senderId = 'u-ben'): Message => ({
  id: `r-${i}`, conversationId: 'c-1', senderId, sender: { id: senderId, displayName: 'Ben' }, content: `reply ${i}`,
  format: 'markdown', type: 'text', metadata: null, replyToId: 'p1', quotedMessageId: null, quotedMessage: null,
  replyCount: 0, isEdited: false, editedAt: null, createdAt: '2026-12-15T10:00:00Z',
} as unknown as Message)

const COUNTS = 'GET /api/v1/workspaces/acme/unread-counts'
const ACTIVITY_COUNT = 'GET /api/v1/workspaces/acme/activities/unread-count'

function world(state: { activeThreadId: string | null, focused: boolean }) {
  const fake = fakeApi((method, path) => {
    if (path.endsWith('/thread')) return { parent: { ...reply(0), id: 'p1', replyToId: null }, replies: [], hasMore: false }
    if (path.endsWith('/replies')) return { message: reply(Number(path.length)) }
    if (path.endsWith('/unread-count')) return { unreadCount: 3 }
    return {}
  })
  const messages = createMessagesStore({ api: () => fake.api }, {
    markRead: () => undefined,
    currentUserId: () => 'u-ayse',
    outbox: createOutbox('bench-outbox', () => memoryStorage()),
  })
  const activities = createActivitiesStore(() => fake.api)
  // The workspace store's own unread-count requests (single flight, throttle, forced follow-up).
  const ws = createWorkspaceState('bench')
  const counts = workspaceOperations({ serverUrl: 'http://bench.test', serverKey: 'bench', api: () => fake.api }, ws)
  ws.state.allWorkspaces.value = [{ id: 'acme', name: 'Acme', slug: 'acme', avatarUrl: null }]
  counts.setActiveWorkspace(ws.state.allWorkspaces.value[0]!)
  const conversations: RoutedConversation[] = [{ id: 'c-1', type: 'channel', name: 'general', workspaceId: 'acme' }]
  const workspace = {
    workspace: { id: 'acme', name: 'Acme', slug: 'acme' },
    allWorkspaces: [],
    conversations,
    unreadCounts: {} as Record<string, number>,
    workspaceUnreadTotals: {},
    getNotificationLevel: () => 'all',
    isMuted: () => false,
    updateUnreadCount: () => {},
    incrementMentionCount: () => {},
    clearMentionCount: () => {},
    noteLastMessage: () => {},
    setUnreadThreadConversation: () => {},
    fetchUnreadCounts: (id: string, force?: boolean) => counts.fetchUnreadCounts(id, force),
    fetchWorkspaceUnreadSummary: async () => {},
    updateMemberAvatar: () => {},
    updateWorkspaceAvatar: () => {},
    updateConversationAvatar: () => {},
    bumpChannelSheet: () => {},
    applyConversationUpdate: () => {},
  }
  const router = createEventRouter({
    manager: {
      state: { isConnected: true, activeConversationId: 'c-1', activeThreadId: state.activeThreadId, navigation: { serverSlug: 's', workspaceSlug: 'acme' } },
      resynchronise: async () => {},
      subscriptions: () => new Set(),
      otherConversations: () => new Map(),
      otherDefaultLevel: () => null,
      typing: { addTypingUser: () => {} },
    },
    notify: () => {},
    auth: () => ({ user: { id: 'u-ayse' } }),
    workspace: () => workspace,
    messages: () => routerMessageStore(messages, () => 'u-ayse'),
    activities: () => ({
      addActivity: a => activities.addActivity(a),
      fetchUnreadCount: force => activities.fetchUnreadCount('acme', { force }),
      markActivityRead: id => activities.markActivityRead(id),
      markConversationActivitiesRead: id => activities.markConversationActivitiesRead(id),
    }),
    api: () => fake.api,
    isVisibleAndFocused: () => state.focused,
    isFocused: () => state.focused,
    t: key => key,
    conversationTitle: c => String(c.name),
    channelName: () => null,
    memberName: () => null,
    navigate: () => {},
    conversationPath: () => '/',
    logger: quiet,
  })
  return { router, messages, activities, workspace, fake }
}

/** Wall-clock time of one routed event (or store call), counting those over 50 ms. */
function timed(durations: number[], work: () => void): number {
  const start = performance.now()
  work()
  const took = performance.now() - start
  durations.push(took)
  return took > 50 ? 1 : 0
}

/** What a toy does with the same events: a recount per notification, every copy appended, every activity listed. */
function naive(fake: ReturnType<typeof fakeApi>) {
  let replies: Message[] = []
  let list: unknown[] = []
  let unreadCount = 0
  return {
    notification: () => void fake.api.get('/api/v1/workspaces/acme/unread-counts'),
    reply: (m: Message) => {
      replies = [...replies, m]
    },
    activity: (a: { isRead: boolean }) => {
      list = [a, ...list]
      if (!a.isRead) unreadCount++
    },
    count: () => fake.api.get('/api/v1/workspaces/acme/activities/unread-count'),
    replyIds: () => replies.map(m => m.id),
    listLength: () => list.length,
    unreadCount: () => unreadCount,
  }
}

const durations = { replies: [] as number[], activities: [] as number[], naiveReplies: [] as number[], naiveActivities: [] as number[] }
const ratio = (a: number, b: number) => (b === 0 ? (a === 0 ? 1 : Infinity) : a / b)
const medianOf = (values: number[]) => [...values].sort((x, y) => x - y)[values.length >> 1]!

const runs = await repeated(5, async () => {
  const clock = installFakeClock()
  try {
    // 200 notifications for threads elsewhere within one second.
    const elsewhere = world({ activeThreadId: null, focused: false })
    const toy = naive(elsewhere.fake)
    for (let i = 0; i < 200; i++) {
      elsewhere.router.route('thread_reply_notification', { parentId: `p${i % 7}`, conversationId: 'c-1', messageId: `r-${i}`, isFollowing: true, senderName: 'Ben', contentPreview: 'x' })
      await clock.advance(5)
    }
    await clock.advance(1000)
    const notificationRecounts = elsewhere.fake.count(COUNTS)
    for (let i = 0; i < 200; i++) {
      toy.notification()
      await clock.advance(5)
    }
    const naiveRecounts = elsewhere.fake.count(COUNTS) - notificationRecounts

    // 500 replies at 50/s into the open thread; every fifth is the user's own, which also comes
    // back as the POST answer, and every tenth is delivered twice.
    const open = world({ activeThreadId: 'p1', focused: true })
    const openToy = naive(open.fake)
    const fetched = open.messages.fetchThread('p1')
    await clock.advance(1)
    await fetched
    let slowReplies = 0
    let naiveSlowReplies = 0
    for (let i = 1; i <= 500; i++) {
      const mine = i % 5 === 0
      const r = reply(i, mine ? 'u-ayse' : 'u-ben')
      const event = { parentId: 'p1', reply: r, parentReplyCount: i, threadParticipants: [] }
      slowReplies += timed(durations.replies, () => {
        if (mine) open.messages.addThreadReply('p1', normaliseMessage(r as never, 'thread_reply', 'u-ayse') as never)
        open.router.route('thread_reply', event)
        if (i % 10 === 0) open.router.route('thread_reply', event)
      })
      naiveSlowReplies += timed(durations.naiveReplies, () => {
        if (mine) openToy.reply(r)
        openToy.reply(r)
        if (i % 10 === 0) openToy.reply(r)
      })
      await clock.advance(20)
    }
    const ids = open.messages.getThreadReplies('p1').map(m => m.id)
    const naiveIds = openToy.replyIds()

    // 2,000 activities at 200/s, one in twenty delivered twice, a quarter arriving read.
    const feed = world({ activeThreadId: null, focused: true })
    const feedToy = naive(feed.fake)
    let slowActivities = 0
    let naiveSlowActivities = 0
    let unread = 0
    for (let i = 0; i < 2000; i++) {
      const a = { id: `a-${i}`, type: i % 3 ? 'reaction' : 'mention', isRead: i % 4 === 0, conversationId: 'c-1', messageId: `m-${i}`, actorDisplayName: 'Ben', metadata: { contentPreview: 'x' } }
      if (!a.isRead) unread++
      slowActivities += timed(durations.activities, () => {
        feed.router.route('activity', a)
        if (i % 20 === 1) feed.router.route('activity', a)
      })
      naiveSlowActivities += timed(durations.naiveActivities, () => {
        feedToy.activity(a)
        if (i % 20 === 1) feedToy.activity(a)
      })
      await clock.advance(5)
    }

    // 20 callers of the activity count at once.
    const counts = world({ activeThreadId: null, focused: true })
    await Promise.all(Array.from({ length: 20 }, () => counts.activities.fetchUnreadCount('acme')))
    const countRequests = counts.fake.count(ACTIVITY_COUNT)
    await Promise.all(Array.from({ length: 20 }, () => naive(counts.fake).count()))
    const naiveCountRequests = counts.fake.count(ACTIVITY_COUNT) - countRequests

    return {
      notificationRecounts,
      naiveRecounts,
      replyDuplicates: ids.length - new Set(ids).size,
      naiveReplyDuplicates: naiveIds.length - new Set(naiveIds).size,
      repliesMissing: 500 - new Set(ids).size,
      slowReplies,
      naiveSlowReplies,
      listLength: feed.activities.activities.value.length,
      naiveListLength: feedToy.listLength(),
      countError: Math.abs(feed.activities.unreadCount.value - unread),
      naiveCountError: Math.abs(feedToy.unreadCount() - unread),
      slowActivities,
      naiveSlowActivities,
      countRequests,
      naiveCountRequests,
    }
  }
  finally {
    clock.restore()
  }
})

const vs = (name: string, mine: string, reference: string, target?: string) => {
  report(name, mine, target)
  report('  naive reference', reference)
}
const medianRatio = (a: { median: number }, b: { median: number }) => ratio(a.median, b.median).toFixed(3)

console.log('thread notifications, replies and activities (5 runs; reference = naive handling of the same events)')
vs('200 thread notifications in 1 s: unread-count requests', fmtValue(runs.notificationRecounts), fmtValue(runs.naiveRecounts), '≤ 2')
report('  requests ÷ reference (medians)', medianRatio(runs.notificationRecounts, runs.naiveRecounts))
vs('500 thread replies at 50/s: duplicates in the thread', fmtValue(runs.replyDuplicates), fmtValue(runs.naiveReplyDuplicates), '0')
report('500 thread replies at 50/s: replies missing', fmtValue(runs.repliesMissing), '0')
vs('per reply event', fmt(spread(durations.replies), 4), fmt(spread(durations.naiveReplies), 4))
report('  per-event time ÷ reference (medians)', ratio(medianOf(durations.replies), medianOf(durations.naiveReplies)).toFixed(1))
vs('reply tasks over 50 ms', fmtValue(runs.slowReplies), fmtValue(runs.naiveSlowReplies), '0')
vs('2,000 activities at 200/s: list length', fmtValue(runs.listLength), fmtValue(runs.naiveListLength), '≤ 500')
report('  list length ÷ reference (medians)', medianRatio(runs.listLength, runs.naiveListLength))
vs('2,000 activities at 200/s: unread count − unread sent', fmtValue(runs.countError), fmtValue(runs.naiveCountError), '0')
vs('per activity event', fmt(spread(durations.activities), 4), fmt(spread(durations.naiveActivities), 4))
report('  per-event time ÷ reference (medians)', ratio(medianOf(durations.activities), medianOf(durations.naiveActivities)).toFixed(1))
vs('activity tasks over 50 ms', fmtValue(runs.slowActivities), fmtValue(runs.naiveSlowActivities), '0')
vs('20 concurrent activity-count callers: requests', fmtValue(runs.countRequests), fmtValue(runs.naiveCountRequests), '1')
report('  requests ÷ reference (medians)', medianRatio(runs.countRequests, runs.naiveCountRequests))
