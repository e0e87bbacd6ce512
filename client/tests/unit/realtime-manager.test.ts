import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createConnectionManager, OTHER_WORKSPACES_FRESH_MS, type ManagedApi, type ManagerDeps } from '../../realtime/manager'
import { createWsClient } from '../../realtime/ws-client'
import { FakeWebSocket } from './support/fake-websocket'

const SERVER = 'https://chat.example.com'
const quiet = { log: () => {}, warn: () => {}, error: () => {} }

interface Conv { id: string, workspaceId: string, [key: string]: unknown }

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => {
    resolve = r
  })
  return { promise, resolve }
}

function setup(overrides: Partial<ManagerDeps> = {}) {
  const lists: Record<string, Conv[] | 'fail'> = {
    acme: [{ id: 'a1', workspaceId: 'acme' }, { id: 'a2', workspaceId: 'acme' }],
    hikers: [{ id: 'h1', workspaceId: 'hikers' }, { id: 'a1', workspaceId: 'acme' }],
    book: [{ id: 'b1', workspaceId: 'book' }],
  }
  const calls: string[] = []
  const store = {
    workspace: { id: 'acme' } as { id: string } | null,
    allWorkspaces: [{ id: 'acme' }, { id: 'hikers' }, { id: 'book' }],
    conversations: [...(lists.acme as Conv[])],
    fetchAllWorkspaces: vi.fn(async () => {}),
    fetchConversations: vi.fn(async (id: string) => {
      calls.push(`conversations ${id}`)
    }),
    fetchUnreadCounts: vi.fn(async (id: string, force?: boolean) => {
      calls.push(`unread ${id} ${force}`)
    }),
    fetchWorkspaceUnreadSummary: vi.fn(async () => {
      calls.push('summary')
    }),
  }
  const api = {
    get: vi.fn(async (path: string): Promise<unknown> => {
      calls.push(`GET ${path}`)
      const ws = /workspaces\/([^/]+)\//.exec(path)![1]!
      if (path.endsWith('/default-notification')) return { defaultNotificationLevel: 'mentions' }
      const list = lists[ws]
      if (list === 'fail') throw new Error('offline')
      return { conversations: list }
    }),
  }
  let token = 'token-1'
  let lastRefresh = 0
  const auth = {
    refreshAccessToken: vi.fn(async () => {
      token = `token-${Number(token.split('-')[1]) + 1}`
      lastRefresh = Date.now()
      return true
    }),
    onTokenRefreshed: vi.fn(() => () => {}),
    getLastRefreshTime: () => lastRefresh,
  }
  let visible: (() => void) | null = null
  let reachable: (() => void) | null = null
  const routed: string[] = []
  const manager = createConnectionManager({
    serverUrl: SERVER,
    readToken: () => token,
    storedWsPort: () => 9000,
    revalidate: async () => ({ wsUrl: 'wss://rt.example.com/ws', wsPort: 443 }),
    api: () => api as unknown as ManagedApi,
    workspace: () => store,
    auth: () => auth,
    route: event => routed.push(event),
    onVisible: (cb) => {
      visible = cb
      return () => {
        visible = null
      }
    },
    onReachable: (cb) => {
      reachable = cb
      return () => {
        reachable = null
      }
    },
    createClient: options => createWsClient({ ...options, WebSocketImpl: FakeWebSocket as unknown as typeof WebSocket, logger: quiet }),
    logger: quiet,
    ...overrides,
  })
  const subscribeFrames = () => FakeWebSocket.instances.flatMap(ws => ws.actions('subscribe').map(p => p.conversation_id as string))
  return {
    manager, store, api, auth, lists, calls, routed, subscribeFrames,
    setToken: (t: string) => {
      token = t
    },
    setLastRefresh: (t: number) => {
      lastRefresh = t
    },
    showWindow: () => visible?.(),
    comeBack: () => reachable?.(),
  }
}

async function open(ws = FakeWebSocket.latest()) {
  ws.open()
  ws.frame('{"event":"connected","payload":{"status":"online"}}')
  await vi.advanceTimersByTimeAsync(0)
}

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('connection manager', () => {
  it('connects to the validated address and subscribes once to every readable conversation of every workspace', async () => {
    const t = setup()
    await t.manager.connect('chat', 'acme')
    expect(FakeWebSocket.latest().url).toBe('wss://rt.example.com/ws?token=token-1')
    await open()
    // Two "connected" per open (ours and the server's) share one resynchronisation.
    expect(t.calls.filter(c => c === 'conversations acme')).toHaveLength(1)
    expect(t.calls.filter(c => c === 'unread acme true')).toHaveLength(1)
    expect(t.calls.filter(c => c.endsWith('/conversations'))).toEqual([
      'GET /api/v1/workspaces/hikers/conversations',
      'GET /api/v1/workspaces/book/conversations',
    ])
    // a1 listed under hikers belongs to acme: not an other-workspace conversation.
    expect(t.subscribeFrames().sort()).toEqual(['a1', 'a2', 'b1', 'h1'])
    expect(t.manager.otherDefaultLevel('hikers')).toBe('mentions')
    expect(t.manager.state.isConnected).toBe(true)
    expect(t.routed).toEqual(['connected', 'connected'])
  })

  it('forgets the subscriptions on a drop and rebuilds them on the next open without duplicates; other workspaces stay fresh 5 minutes', async () => {
    const t = setup()
    await t.manager.connect('chat', 'acme')
    await open()
    FakeWebSocket.latest().serverClose(1006)
    expect(t.manager.state.isConnected).toBe(false)
    expect(t.manager.subscriptions().size).toBe(0)
    await vi.advanceTimersByTimeAsync(1000)
    await open()
    const second = FakeWebSocket.latest().actions('subscribe').map(p => p.conversation_id)
    expect([...second].sort()).toEqual(['a1', 'a2', 'b1', 'h1'])
    expect(t.calls.filter(c => c.endsWith('hikers/conversations'))).toHaveLength(1)
    // Down for five minutes (the retry socket hangs while opening), then back.
    FakeWebSocket.latest().serverClose(1006)
    await vi.advanceTimersByTimeAsync(OTHER_WORKSPACES_FRESH_MS)
    await open()
    expect(t.calls.filter(c => c.endsWith('hikers/conversations'))).toHaveLength(2)
  })

  it('reconciles: a conversation gone from the lists is unsubscribed, a new one subscribed', async () => {
    const t = setup()
    await t.manager.connect('chat', 'acme')
    await open()
    const ws = FakeWebSocket.latest()
    t.store.conversations = [{ id: 'a2', workspaceId: 'acme' }, { id: 'a3', workspaceId: 'acme' }]
    t.manager.subscribeToAll()
    expect(ws.actions('unsubscribe')).toEqual([{ conversation_id: 'a1' }])
    expect(ws.actions('subscribe').at(-1)).toEqual({ conversation_id: 'a3' })
    expect([...t.manager.subscriptions()].sort()).toEqual(['a2', 'a3', 'b1', 'h1'])
  })

  it('keeps a failed workspace\'s previous entries and drops a load that finishes after a switch', async () => {
    const t = setup()
    await t.manager.connect('chat', 'acme')
    await open()
    t.lists.hikers = 'fail'
    await vi.advanceTimersByTimeAsync(OTHER_WORKSPACES_FRESH_MS)
    await t.manager.loadOtherWorkspaces()
    expect([...t.manager.otherConversations().keys()].sort()).toEqual(['b1', 'h1'])

    const held = deferred<unknown>()
    t.api.get.mockImplementationOnce(() => held.promise)
    await vi.advanceTimersByTimeAsync(OTHER_WORKSPACES_FRESH_MS)
    const load = t.manager.loadOtherWorkspaces()
    t.store.workspace = { id: 'hikers' }
    held.resolve({ conversations: [] })
    await load
    expect([...t.manager.otherConversations().keys()].sort()).toEqual(['b1', 'h1'])
  })

  it('on becoming visible: resynchronises after a recent sign-in, else refreshes the token and reconnects with it', async () => {
    const t = setup()
    t.setLastRefresh(Date.now())
    await t.manager.connect('chat', 'acme')
    await open()
    const before = t.calls.filter(c => c === 'conversations acme').length
    t.showWindow()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.calls.filter(c => c === 'conversations acme')).toHaveLength(before + 1)
    expect(t.calls).toContain('summary')
    expect(t.auth.refreshAccessToken).not.toHaveBeenCalled()

    // Asleep for an hour: the socket died and the token is old.
    FakeWebSocket.latest().serverClose(1006)
    vi.setSystemTime(Date.now() + 3_600_000)
    t.showWindow()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.auth.refreshAccessToken).toHaveBeenCalledTimes(1)
    expect(FakeWebSocket.latest().url).toBe('wss://rt.example.com/ws?token=token-2')
  })

  it('a client that gave up comes back when the network or the window does', async () => {
    const t = setup()
    await t.manager.connect('chat', 'acme')
    await open()
    FakeWebSocket.latest().serverClose(1006)
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(30_000)
      FakeWebSocket.latest().fail()
    }
    const count = FakeWebSocket.instances.length
    await vi.advanceTimersByTimeAsync(600_000)
    expect(FakeWebSocket.instances).toHaveLength(count)
    t.comeBack()
    expect(FakeWebSocket.instances).toHaveLength(count + 1)
    await open()
    expect(t.manager.state.isConnected).toBe(true)
  })

  it('opening a thread reads it where threads are kept, then reloads the counters forced', async () => {
    const opened: string[] = []
    const { manager, calls } = setup({ onThreadOpened: (id) => {
      opened.push(id)
    } })
    await manager.connect('chat', 'acme')
    await open()
    calls.length = 0
    manager.setActiveThread('p1')
    manager.setActiveThread(null)
    await vi.advanceTimersByTimeAsync(0)
    expect(opened).toEqual(['p1'])
    expect(calls).toEqual(['unread acme true'])
    expect(manager.state.activeThreadId).toBeNull()
  })

  it('teardown stops everything, and a connect procedure still validating afterwards opens nothing', async () => {
    const slow = deferred<{ wsUrl: string } | null>()
    const t = setup({ revalidate: () => slow.promise })
    const connecting = t.manager.connect('chat', 'acme')
    t.manager.disconnect()
    slow.resolve({ wsUrl: 'wss://rt.example.com/ws' })
    await connecting
    expect(FakeWebSocket.instances).toHaveLength(0)

    const u = setup()
    await u.manager.connect('chat', 'acme')
    await open()
    u.manager.disconnect()
    expect(FakeWebSocket.latest().closedByClient).toBe(true)
    expect(u.manager.getWs()).toBeNull()
    expect(u.manager.state.isConnected).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('without a token or a realtime address there is no connection', async () => {
    const t = setup({ readToken: () => null })
    await t.manager.connect('chat', 'acme')
    const u = setup({ revalidate: async () => null, storedWsPort: () => null })
    // An unparsable server address derives no realtime address.
    const v = setup({ serverUrl: '::bad::', revalidate: async () => null })
    await u.manager.connect('chat', 'acme')
    await v.manager.connect('chat', 'acme')
    expect(FakeWebSocket.instances.map(ws => ws.url)).toEqual(['wss://chat.example.com/ws?token=token-1'])
  })
})
