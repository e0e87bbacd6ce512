// Realtime benchmarks: frame handling and key conversion, the typing tracker's timers, the
// notification policy's coalescing and memory, subscriptions and requests per reconnect, the
// back-off during an outage, and the router under a steady event stream and bursts. Every
// figure is a spread (min / median / max) over repeated runs, with its target beside it; the
// counting scenarios run on a fake clock, so their spreads are narrow by nature.
import { performance } from 'node:perf_hooks'
import { convertKeys } from '../client/realtime/keys'
import { createWsClient } from '../client/realtime/ws-client'
import { createTypingTracker } from '../client/realtime/typing'
import { createNotificationPolicy } from '../client/realtime/notifications'
import { createConnectionManager } from '../client/realtime/manager'
import { createEventRouter, type RoutedConversation } from '../client/realtime/router'
import { FakeWebSocket } from '../client/tests/unit/support/fake-websocket'
import { fmt, fmtValue, installFakeClock, repeated, report, spread } from './lib/stats'

const quiet = { log: () => {}, warn: () => {}, error: () => {} }

function snakeEvent(i: number) {
  return {
    event: 'message',
    payload: {
      id: `m-${i}`, conversation_id: `c-${i % 40}`, sender_id: 'u-ben', content: `message number ${i} with some text`,
      created_at: '2026-12-15T10:00:00Z', reply_to_id: null, is_broadcast: false,
      sender: { id: 'u-ben', display_name: 'Ben Okafor', avatar_url: null, status_emoji: null },
      reactions: { ':party_parrot:': ['u-1', 'u-2'], '👍': ['u-3'] },
      metadata: { system_action: null, system_params: { actor_name: 'Ben' } },
    },
  }
}
const frameOf = (n: number) => Array.from({ length: n }, (_, i) => JSON.stringify(snakeEvent(i))).join('\n')

function frames(): void {
  console.log('frames and key conversion')
  let received = 0
  const client = createWsClient({ url: 'ws://bench/ws', token: 't', WebSocketImpl: FakeWebSocket as unknown as typeof WebSocket, logger: quiet })
  client.onEvent(() => {
    received++
  })
  client.connect()
  const ws = FakeWebSocket.latest()
  ws.open()
  const small = frameOf(10)
  const large = frameOf(1000)
  // Interleaved rounds, each the best of three tries, so load on the machine hits both sides
  // alike and a burst of it spoils one round, not the figure.
  const rounds = (a: () => number, b: () => number) => {
    const ratios: number[] = []
    const first: number[] = []
    const second: number[] = []
    for (let r = 0; r < 31; r++) {
      let bestA = Infinity
      let bestB = Infinity
      for (let t = 0; t < 3; t++) {
        bestA = Math.min(bestA, a())
        bestB = Math.min(bestB, b())
      }
      first.push(bestA)
      second.push(bestB)
      ratios.push(bestB / bestA)
    }
    return { first: spread(first), second: spread(second), ratios }
  }
  const elapsed = (work: () => void) => {
    const start = performance.now()
    work()
    return performance.now() - start
  }
  for (let i = 0; i < 3; i++) ws.frame(large)
  const sizes = rounds(
    () => elapsed(() => {
      for (let i = 0; i < 100; i++) ws.frame(small)
    }) / 1000,
    () => elapsed(() => ws.frame(large)) / 1000,
  )
  report('per event, frame of 10', fmt(sizes.first, 4))
  report('per event, frame of 1,000', fmt(sizes.second, 4))
  report('per-event time, 1,000 ÷ 10, per round', fmtValue(spread(sizes.ratios), 2), '≤ 1.5')
  // Conversion works on freshly parsed payloads: parse alone against parse + conversion.
  const lines = large.split('\n')
  const conversion = rounds(
    () => elapsed(() => {
      for (const line of lines) JSON.parse(line)
    }),
    () => elapsed(() => {
      for (const line of lines) convertKeys(JSON.parse(line).payload)
    }),
  )
  report('JSON.parse of the 1,000-event frame', fmt(conversion.first))
  report('JSON.parse + key conversion of the same frame', fmt(conversion.second))
  report('key conversion ÷ JSON.parse, per round', fmtValue(spread(conversion.ratios.map(r => r - 1)), 2), '≤ 0.5')
  if (received === 0) throw new Error('no event reached the handler')
  client.disconnect()
}

async function typing(): Promise<void> {
  console.log('typing tracker')
  const figures = await repeated(3, async () => {
    const clock = installFakeClock()
    try {
      const tracker = createTypingTracker(Date.now)
      let maxTimers = 0
      for (let i = 0; i < 10_000; i++) {
        tracker.addTypingUser(`c-${i % 5}`, `u-${i % 50}`, `User ${i % 50}`)
        maxTimers = Math.max(maxTimers, tracker.timerCount())
        if (i % 100 === 0) await clock.advance(20)
      }
      await clock.advance(3000)
      return { maxTimers, afterwards: tracker.timerCount() }
    }
    finally {
      clock.restore()
    }
  })
  report('10,000 typing events from 50 users: live timers (max)', fmtValue(figures.maxTimers), '≤ 50')
  report('live timers 3 s after the last event', fmtValue(figures.afterwards), '0')
}

function benchPolicy(onNotify: () => void) {
  return createNotificationPolicy({
    host: () => ({
      requestNotificationPermission: async () => true,
      notify: async () => {
        onNotify()
      },
      onNotificationClicked: () => () => {},
    }),
    playMentionSound: () => true,
    playMessageSound: () => true,
    isFocused: () => false,
    uuid: (() => {
      let n = 0
      return () => `n-${++n}`
    })(),
  })
}

async function notifications(): Promise<void> {
  console.log('notification policy')
  const N = 500
  const coalescing = await repeated(5, async () => {
    const clock = installFakeClock()
    try {
      let notifies = 0
      const policy = benchPolicy(() => notifies++)
      await policy.requestPermission()
      for (let i = 0; i < N; i++) {
        const request = { messageId: `m-${i}`, kind: 'message' as const, sound: 'message' as const, notify: 'whenAway' as const, title: 't', body: 'b', onClick: () => {} }
        policy.notify(request)
        await clock.advance(100)
        policy.notify({ ...request, kind: 'mention', sound: 'mention' })
        await clock.advance(250)
      }
      return { notifies }
    }
    finally {
      clock.restore()
    }
  })
  report(`${N} messages each announced twice within 300 ms: notify calls`, fmtValue(coalescing.notifies), `= ${N}`)
  const memory = await repeated(3, async () => {
    const clock = installFakeClock()
    try {
      const policy = benchPolicy(() => {})
      await policy.requestPermission()
      let delivered = 0
      let clickActions = 0
      // One hour at 10 messages a second.
      for (let i = 0; i < 36_000; i++) {
        policy.notify({ messageId: `h-${i}`, kind: 'message', sound: null, notify: 'always', title: 't', body: 'b', onClick: () => {} })
        await clock.advance(100)
        if (i % 100 === 0) {
          const sizes = policy.sizes()
          delivered = Math.max(delivered, sizes.delivered)
          clickActions = Math.max(clickActions, sizes.clickActions)
        }
      }
      return { delivered, clickActions }
    }
    finally {
      clock.restore()
    }
  })
  report('after 1 h at 10 messages/s: delivered-id map (max)', fmtValue(memory.delivered), '≤ 6,000')
  report('click actions stored (max)', fmtValue(memory.clickActions), '≤ 50')
}

const READABLE_CURRENT = 300
const READABLE_OTHER = 200

/** A connection manager over fake sockets and a counting workspace store and API. */
function benchManager() {
  const current: RoutedConversation[] = Array.from({ length: READABLE_CURRENT }, (_, i) => ({ id: `a-${i}`, type: 'channel', workspaceId: 'acme' }))
  const other = Array.from({ length: READABLE_OTHER }, (_, i) => ({ id: `h-${i}`, type: 'channel', workspaceId: 'hikers' }))
  const readable = new Set([...current, ...other].map(c => c.id))
  const counts = { conversations: 0, unread: 0, others: 0 }
  const store = {
    workspace: { id: 'acme' },
    allWorkspaces: [{ id: 'acme' }, { id: 'hikers' }],
    conversations: current,
    fetchAllWorkspaces: async () => {},
    fetchConversations: async () => {
      counts.conversations++
    },
    fetchUnreadCounts: async () => {
      counts.unread++
    },
    fetchWorkspaceUnreadSummary: async () => {},
  }
  const manager = createConnectionManager({
    serverUrl: 'http://bench',
    readToken: () => 'token',
    storedWsPort: () => 9000,
    revalidate: async () => null,
    api: () => ({
      get: async <T>(path: string) => {
        if (path.endsWith('/conversations')) counts.others++
        return (path.endsWith('/conversations') ? { conversations: other } : {}) as T
      },
    }),
    workspace: () => store,
    auth: () => ({ refreshAccessToken: async () => true, onTokenRefreshed: () => () => {}, getLastRefreshTime: () => Date.now() }),
    onVisible: () => () => {},
    createClient: options => createWsClient({ ...options, WebSocketImpl: FakeWebSocket as unknown as typeof WebSocket, logger: quiet }),
    logger: quiet,
  })
  return { manager, counts, readable }
}

async function reconnects(): Promise<void> {
  console.log('reconnects')
  const RECONNECTS = 11
  const GAP_MS = 60_000
  const clock = installFakeClock()
  FakeWebSocket.reset()
  const ratios: number[] = []
  const duplicates: number[] = []
  const strays: number[] = []
  const lists: number[] = []
  const unread: number[] = []
  const others: number[] = []
  try {
    const { manager, counts, readable } = benchManager()
    await manager.connect('bench', 'acme')
    for (let r = 0; r < RECONNECTS; r++) {
      const ws = FakeWebSocket.latest()
      const before = { ...counts }
      ws.open()
      ws.frame('{"event":"connected","payload":{"status":"online"}}')
      await clock.advance(10)
      const frames = ws.actions('subscribe').map(p => String(p.conversation_id))
      const distinct = new Set(frames)
      ratios.push(frames.length / readable.size)
      duplicates.push(frames.length - distinct.size)
      strays.push([...distinct].filter(id => !readable.has(id)).length + [...readable].filter(id => !distinct.has(id)).length)
      lists.push(counts.conversations - before.conversations)
      unread.push(counts.unread - before.unread)
      others.push(counts.others - before.others)
      ws.serverClose(1006)
      await clock.advance(GAP_MS)
    }
    manager.disconnect()
  }
  finally {
    clock.restore()
  }
  // Other-workspace lists (one workspace here) in every 5 minutes of reconnects a minute apart.
  const perWindow = others.map((_, i) => others.slice(i, i + 5).reduce((a, b) => a + b, 0)).slice(0, RECONNECTS - 4)
  report('subscribe frames ÷ readable conversations, per reconnect', fmtValue(spread(ratios), 2), '1.00')
  report('duplicate subscribe frames, per reconnect', fmtValue(spread(duplicates)), '0')
  report('readable conversations missed + others subscribed', fmtValue(spread(strays)), '0')
  report('conversation list requests, per reconnect', fmtValue(spread(lists)), '1')
  report('unread count requests, per reconnect', fmtValue(spread(unread)), '1')
  report('other-workspace lists per 5 min (reconnects 1 min apart)', fmtValue(spread(perWindow)), '≤ 1')

  // An outage: every attempt fails at once, for a full back-off cycle.
  const outage = await repeated(3, async () => {
    const clock = installFakeClock()
    FakeWebSocket.reset()
    try {
      const { manager } = benchManager()
      await manager.connect('bench', 'acme')
      let maxOpening = 0
      let attempts = 0
      for (let s = 0; s < 400; s++) {
        const opening = FakeWebSocket.instances.filter(ws => ws.readyState === FakeWebSocket.CONNECTING)
        maxOpening = Math.max(maxOpening, opening.length)
        for (const ws of opening) {
          attempts++
          ws.fail()
        }
        await clock.advance(1000)
      }
      manager.disconnect()
      // The first socket is the connection itself; the rest are reconnect attempts.
      return { maxOpening, attempts: attempts - 1 }
    }
    finally {
      clock.restore()
    }
  })
  report('sockets opening at once during an outage (max)', fmtValue(outage.maxOpening), '≤ 1')
  report('reconnect attempts over a full back-off cycle', fmtValue(outage.attempts), '10')
}

interface RouterCounters { applied: number, unreadRecounts: number, activityRecounts: number }

/** The real router over a counting workspace store and activities store. */
function benchRouter(state: { activeThreadId: string | null, focused: boolean }) {
  const conversations: RoutedConversation[] = Array.from({ length: 40 }, (_, i) => ({ id: `c-${i}`, type: 'channel', name: `channel ${i}`, workspaceId: 'acme' }))
  const counters: RouterCounters = { applied: 0, unreadRecounts: 0, activityRecounts: 0 }
  const store = {
    workspace: { id: 'acme', name: 'Acme', slug: 'acme' },
    allWorkspaces: [],
    conversations,
    unreadCounts: {} as Record<string, number>,
    workspaceUnreadTotals: {},
    getNotificationLevel: () => 'all',
    isMuted: () => false,
    updateUnreadCount: (id: string, n: number) => {
      store.unreadCounts[id] = n
      counters.applied++
    },
    incrementMentionCount: () => {},
    clearMentionCount: () => {},
    noteLastMessage: () => {},
    setUnreadThreadConversation: () => {},
    // GET unread counts (the workspace's #39).
    fetchUnreadCounts: async () => {
      counters.unreadRecounts++
    },
    fetchWorkspaceUnreadSummary: async () => {},
    updateMemberAvatar: () => {},
    updateWorkspaceAvatar: () => {},
    updateConversationAvatar: () => {},
    bumpChannelSheet: () => {},
    applyConversationUpdate: () => {},
  }
  const activities = {
    addActivity: () => {},
    markActivityRead: () => {},
    // GET the activity unread count (#130).
    fetchUnreadCount: async () => {
      counters.activityRecounts++
    },
  }
  const router = createEventRouter({
    manager: {
      state: { isConnected: true, activeConversationId: null, activeThreadId: state.activeThreadId, navigation: { serverSlug: 's', workspaceSlug: 'acme' } },
      resynchronise: async () => {},
      subscriptions: () => new Set(),
      otherConversations: () => new Map(),
      otherDefaultLevel: () => null,
      typing: { addTypingUser: () => {} },
    },
    notify: () => {},
    auth: () => ({ user: { id: 'u-ayse' } }),
    workspace: () => store,
    activities: () => activities,
    api: () => ({ get: async <T>() => ({}) as T, post: async <T>() => ({}) as T }),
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
  return { router, counters }
}

async function routing(): Promise<void> {
  console.log('router under load')
  const events = Array.from({ length: 10_000 }, (_, i) => convertKeys(snakeEvent(i).payload))
  const durations: number[] = []
  const stream = await repeated(3, async () => {
    const clock = installFakeClock()
    try {
      const { router, counters } = benchRouter({ activeThreadId: null, focused: false })
      let slow = 0
      for (let second = 0; second < 10; second++) {
        for (let i = 0; i < 1000; i++) {
          const start = performance.now()
          router.route('message', events[second * 1000 + i])
          const took = performance.now() - start
          durations.push(took)
          if (took > 50) slow++
          if (i % 10 === 9) await clock.advance(10)
        }
      }
      return { appliedRatio: counters.applied / 10_000, slow }
    }
    finally {
      clock.restore()
    }
  })
  report('1,000 events/s for 10 s: events applied ÷ sent', fmtValue(stream.appliedRatio, 2), '1.00')
  report('per-event routing time', fmt(spread(durations), 4))
  report('tasks over 50 ms', fmtValue(stream.slow), '0')

  const bursts = await repeated(5, async () => {
    const clock = installFakeClock()
    try {
      // Thread replies elsewhere: 50 in 600 ms, then quiet.
      const threads = benchRouter({ activeThreadId: null, focused: false })
      for (let i = 0; i < 50; i++) {
        threads.router.route('thread_reply_notification', { parentId: 'p1', conversationId: 'c-1', messageId: `r-${i}`, senderName: 'Ben', contentPreview: 'x' })
        await clock.advance(12)
      }
      await clock.advance(700)
      // Activities for the thread open in the focused window: 50 in 1.5 s, then quiet.
      const activity = benchRouter({ activeThreadId: 'p1', focused: true })
      for (let i = 0; i < 50; i++) {
        activity.router.route('activity', {
          id: `a-${i}`, type: 'thread_reply', isRead: false, conversationId: 'c-1', messageId: `r-${i}`,
          actorDisplayName: 'Ben', metadata: { parentId: 'p1', contentPreview: 'x' },
        })
        await clock.advance(30)
      }
      await clock.advance(1600)
      return { threads: threads.counters.unreadRecounts, activities: activity.counters.activityRecounts }
    }
    finally {
      clock.restore()
    }
  })
  report('burst of 50 thread notifications in 600 ms: unread-count requests', fmtValue(bursts.threads), '1')
  report('burst of 50 thread activities in 1.5 s: activity-count requests', fmtValue(bursts.activities), '1')
  // The launcher badge follows the unread label through the workspace layout's composable,
  // which also drops repeats; the pure label (computeUnreadLabel) has no such step to measure.
  report('setBadge calls ÷ distinct labels', 'not measured here: the repeat check is in the layout composable', '1')
}

frames()
await typing()
await notifications()
await reconnects()
await routing()
