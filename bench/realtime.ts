// Realtime benchmarks: frame handling and key conversion, the typing tracker's timers, the
// notification policy's coalescing and memory, subscriptions and requests per reconnect, the
// back-off during an outage, and the router under a steady event stream.
import { performance } from 'node:perf_hooks'
import { convertKeys } from '../client/realtime/keys'
import { createWsClient, type WsClient } from '../client/realtime/ws-client'
import { createTypingTracker } from '../client/realtime/typing'
import { createNotificationPolicy } from '../client/realtime/notifications'
import { createConnectionManager } from '../client/realtime/manager'
import { createEventRouter, type RoutedConversation } from '../client/realtime/router'
import { FakeWebSocket } from '../client/tests/unit/support/fake-websocket'
import { fmt, installFakeClock, report, spread, time } from './lib/stats'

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
  const perSmall = time(() => ws.frame(small), 15, 200)
  const perLarge = time(() => ws.frame(large), 15, 2)
  report('per event, frame of 10', fmt({ min: perSmall.min / 10, median: perSmall.median / 10, max: perSmall.max / 10 }, 4))
  report('per event, frame of 1,000', fmt({ min: perLarge.min / 1000, median: perLarge.median / 1000, max: perLarge.max / 1000 }, 4))
  report('per-event time ratio 1,000 vs 10 (median)', `${((perLarge.median / 1000) / (perSmall.median / 10)).toFixed(2)}x`, '≤ 1.5')
  // Conversion works on freshly parsed payloads: time parse alone and parse + conversion,
  // interleaved so load on the machine hits both alike.
  const lines = large.split('\n')
  const parseOnly: number[] = []
  const both: number[] = []
  for (let r = 0; r < 51; r++) {
    let start = performance.now()
    for (const line of lines) JSON.parse(line)
    parseOnly.push(performance.now() - start)
    start = performance.now()
    for (const line of lines) convertKeys(JSON.parse(line).payload)
    both.push(performance.now() - start)
  }
  const parse = spread(parseOnly)
  const withConversion = spread(both)
  report('JSON.parse of the 1,000-event frame', fmt(parse))
  report('JSON.parse + key conversion of the same frame', fmt(withConversion))
  report('conversion ÷ parse (medians: both ÷ parse − 1)', `${(withConversion.median / parse.median - 1).toFixed(2)}x`, '≤ 0.5')
  if (received === 0) throw new Error('no event reached the handler')
  client.disconnect()
}

async function typing(): Promise<void> {
  console.log('typing tracker')
  const clock = installFakeClock()
  try {
    const tracker = createTypingTracker(Date.now)
    let maxTimers = 0
    for (let i = 0; i < 10_000; i++) {
      tracker.addTypingUser(`c-${i % 5}`, `u-${i % 50}`, `User ${i % 50}`)
      maxTimers = Math.max(maxTimers, tracker.timerCount())
      if (i % 100 === 0) await clock.advance(20)
    }
    report('10,000 typing events from 50 users: live timers (max)', String(maxTimers), '≤ 50')
    await clock.advance(3000)
    report('live timers 3 s after the last event', String(tracker.timerCount()), '0')
  }
  finally {
    clock.restore()
  }
}

async function notifications(): Promise<void> {
  console.log('notification policy')
  const clock = installFakeClock()
  try {
    let notifies = 0
    const policy = createNotificationPolicy({
      host: () => ({
        requestNotificationPermission: async () => true,
        notify: async () => {
          notifies++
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
    await policy.requestPermission()
    const N = 500
    for (let i = 0; i < N; i++) {
      const request = { messageId: `m-${i}`, kind: 'message' as const, sound: 'message' as const, notify: 'whenAway' as const, title: 't', body: 'b', onClick: () => {} }
      policy.notify(request)
      await clock.advance(100)
      policy.notify({ ...request, kind: 'mention', sound: 'mention' })
      await clock.advance(250)
    }
    report(`${N} messages each announced twice within 300 ms: notify calls`, String(notifies), `= ${N}`)
    let maxDelivered = 0
    let maxClicks = 0
    // One hour at 10 messages a second.
    for (let i = 0; i < 36_000; i++) {
      policy.notify({ messageId: `h-${i}`, kind: 'message', sound: null, notify: 'always', title: 't', body: 'b', onClick: () => {} })
      await clock.advance(100)
      if (i % 100 === 0) {
        const sizes = policy.sizes()
        maxDelivered = Math.max(maxDelivered, sizes.delivered)
        maxClicks = Math.max(maxClicks, sizes.clickActions)
      }
    }
    report('after 1 h at 10 messages/s: delivered-id map (max)', String(maxDelivered), '≤ 6,000')
    report('click actions stored (max)', String(maxClicks), '≤ 50')
  }
  finally {
    clock.restore()
  }
}

interface Counters { conversations: number, unread: number, others: number }

async function reconnects(): Promise<void> {
  console.log('reconnects')
  const clock = installFakeClock()
  FakeWebSocket.reset()
  try {
    const current: RoutedConversation[] = Array.from({ length: 300 }, (_, i) => ({ id: `a-${i}`, type: 'channel', workspaceId: 'acme' }))
    const other = Array.from({ length: 200 }, (_, i) => ({ id: `h-${i}`, type: 'channel', workspaceId: 'hikers' }))
    const counts: Counters = { conversations: 0, unread: 0, others: 0 }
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
    let lastClient: WsClient | null = null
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
      createClient: (options) => {
        lastClient = createWsClient({ ...options, WebSocketImpl: FakeWebSocket as unknown as typeof WebSocket, logger: quiet })
        return lastClient
      },
      logger: quiet,
    })
    await manager.connect('bench', 'acme')
    const ratios: number[] = []
    const requests: string[] = []
    for (let r = 0; r < 6; r++) {
      const ws = FakeWebSocket.latest()
      const before = { ...counts }
      ws.open()
      ws.frame('{"event":"connected","payload":{"status":"online"}}')
      await clock.advance(10)
      const frames = ws.actions('subscribe').map(p => String(p.conversation_id))
      ratios.push(frames.length / new Set(frames).size * (new Set(frames).size / 500))
      requests.push(`${counts.conversations - before.conversations}/${counts.unread - before.unread}/${counts.others - before.others}`)
      ws.serverClose(1006)
      await clock.advance(60_000)
    }
    report('subscribe frames ÷ readable conversations, per reconnect', ratios.map(r => r.toFixed(2)).join(' '), '1.00')
    report('requests per reconnect (list/unread/other lists), 1-min gaps', requests.join('  '), '1/1/≤1 per 5 min')

    // An outage: every attempt fails at once, for a full back-off cycle.
    manager.disconnect()
    FakeWebSocket.reset()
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
    report('sockets opening at once during an outage (max)', String(maxOpening), '≤ 1')
    report('reconnect attempts over a full back-off cycle', String(attempts - 1), '10')
    manager.disconnect()
    void lastClient
  }
  finally {
    clock.restore()
  }
}

async function routing(): Promise<void> {
  console.log('router under load')
  const clock = installFakeClock()
  try {
    const conversations: RoutedConversation[] = Array.from({ length: 40 }, (_, i) => ({ id: `c-${i}`, type: 'channel', name: `channel ${i}`, workspaceId: 'acme' }))
    let applied = 0
    let recounts = 0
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
        applied++
      },
      incrementMentionCount: () => {},
      clearMentionCount: () => {},
      noteLastMessage: () => {},
      setUnreadThreadConversation: () => {},
      fetchUnreadCounts: async () => {
        recounts++
      },
      fetchWorkspaceUnreadSummary: async () => {},
      updateMemberAvatar: () => {},
      updateWorkspaceAvatar: () => {},
      updateConversationAvatar: () => {},
      bumpChannelSheet: () => {},
      applyConversationUpdate: () => {},
    }
    const router = createEventRouter({
      manager: {
        state: { isConnected: true, activeConversationId: null, activeThreadId: null, navigation: { serverSlug: 's', workspaceSlug: 'acme' } },
        resynchronise: async () => {},
        subscriptions: () => new Set(),
        otherConversations: () => new Map(),
        otherDefaultLevel: () => null,
        typing: { addTypingUser: () => {} },
      },
      notify: () => {},
      auth: () => ({ user: { id: 'u-ayse' } }),
      workspace: () => store,
      api: () => null,
      isVisibleAndFocused: () => false,
      isFocused: () => false,
      t: key => key,
      conversationTitle: c => String(c.name),
      channelName: () => null,
      memberName: () => null,
      navigate: () => {},
      conversationPath: () => '/',
      logger: quiet,
    })
    const events = Array.from({ length: 10_000 }, (_, i) => convertKeys(snakeEvent(i).payload))
    const durations: number[] = []
    for (let second = 0; second < 10; second++) {
      for (let i = 0; i < 1000; i++) {
        const start = performance.now()
        router.route('message', events[second * 1000 + i])
        durations.push(performance.now() - start)
        if (i % 10 === 9) await clock.advance(10)
      }
    }
    const s = spread(durations)
    report('1,000 events/s for 10 s: events applied ÷ sent', `${applied} / 10000`, '= 1')
    report('per-event routing time', fmt(s, 4))
    report('tasks over 50 ms', String(durations.filter(d => d > 50).length), '0')
    for (let i = 0; i < 50; i++) {
      router.route('thread_reply_notification', { parentId: 'p1', conversationId: 'c-1', messageId: `r-${i}`, senderName: 'Ben', contentPreview: 'x' })
      await clock.advance(12)
    }
    await clock.advance(700)
    report('burst of 50 thread notifications in 600 ms: unread-count calls', String(recounts), '1')
  }
  finally {
    clock.restore()
  }
}

frames()
await typing()
await notifications()
await reconnects()
await routing()
