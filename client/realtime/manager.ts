// One connection manager per server: it owns the WebSocket client while a workspace page is
// open, keeps the subscriptions equal to the conversations the user can read (the current
// workspace's and the other workspaces' on the same server), and resynchronises the stores
// after reconnects and when the window comes back.
import { reactive } from 'vue'
import { deriveWebSocketUrl } from '../utils/url'
import { createWsClient, type RealtimeEventHandler, type WsClient, type WsClientOptions, type WsLogger } from './ws-client'
import { createTypingTracker } from './typing'

export const SUMMARY_REFRESH_MS = 180_000
export const RECENT_AUTH_MS = 300_000
export const OTHER_WORKSPACES_FRESH_MS = 300_000

interface ConversationLike {
  id: string
  workspaceId?: string
  type?: string
  [key: string]: unknown
}

/** The parts of the server's workspace store the manager drives. */
export interface ManagedWorkspaceStore {
  workspace: { id: string } | null
  allWorkspaces: { id: string }[]
  conversations: ConversationLike[]
  fetchAllWorkspaces: () => Promise<unknown>
  fetchConversations: (workspaceId: string) => Promise<unknown>
  fetchUnreadCounts: (workspaceId: string, force?: boolean) => Promise<unknown>
  fetchWorkspaceUnreadSummary: () => Promise<unknown>
}

export interface ManagedAuthStore {
  refreshAccessToken: () => Promise<boolean>
  onTokenRefreshed: (listener: (token: string) => void) => () => void
  getLastRefreshTime: () => number
}

export interface ManagedApi {
  get: <T = unknown>(path: string) => Promise<T>
}

export interface ManagerDeps {
  serverUrl: string
  /** The stored access token of the server, or null when signed out. */
  readToken: () => string | null
  /** The server record's realtime port. */
  storedWsPort: () => number | null | undefined
  /** Validates the server again (refreshing its stored record); null when it did not validate. */
  revalidate: () => Promise<{ wsUrl?: string | null, wsPort?: number | null } | null>
  api: () => ManagedApi | null
  workspace: () => ManagedWorkspaceStore
  auth: () => ManagedAuthStore
  /** Everything the manager does not handle itself (the event router). */
  route?: RealtimeEventHandler
  /** Calls back when the document becomes visible; returns the unregister function. */
  onVisible: (callback: () => void) => () => void
  /** Calls back when the network or the window comes back (online, focus). */
  onReachable?: (callback: () => void) => () => void
  /** Marks an opened thread read where threads are kept (replies, activities). */
  onThreadOpened?: (parentId: string) => unknown
  /** Extra teardown (pending notifications, the router's waiting list). */
  onTeardown?: () => void
  createClient?: (options: WsClientOptions) => WsClient
  now?: () => number
  logger?: WsLogger
}

export interface NavigationContext {
  serverSlug: string | null
  workspaceSlug: string | null
}

export interface OtherConversation {
  conversation: ConversationLike
  workspaceId: string
}

// Background refreshes keep the previous values when they fail.
const quietly = (work: Promise<unknown>) => Promise.resolve(work).catch(() => undefined)

export function createConnectionManager(deps: ManagerDeps) {
  const now = deps.now ?? Date.now
  const logger = deps.logger ?? console
  const makeClient = deps.createClient ?? createWsClient
  const typing = createTypingTracker(now)

  // What views and the router read.
  const state = reactive({
    isConnected: false,
    activeConversationId: null as string | null,
    activeThreadId: null as string | null,
    navigation: { serverSlug: null, workspaceSlug: null } as NavigationContext,
  })

  let client: WsClient | null = null
  let connecting: Promise<void> | null = null
  // Bumped by every teardown, so a connect procedure that finishes afterwards does nothing.
  let generation = 0
  const subscribed = new Set<string>()
  let otherConversations = new Map<string, OtherConversation>()
  const otherDefaultLevels = new Map<string, string>()
  let otherLoadedFor: { workspaceId: string, at: number } | null = null
  let otherLoad: Promise<void> | null = null
  let resync: Promise<void> | null = null
  let summaryTimer: ReturnType<typeof setInterval> | null = null
  const unregister: (() => void)[] = []

  const currentWorkspaceId = () => deps.workspace().workspace?.id ?? null

  function subscribe(conversationId: string): void {
    if (!client || subscribed.has(conversationId)) return
    subscribed.add(conversationId)
    client.subscribe(conversationId)
  }

  function unsubscribe(conversationId: string): void {
    if (!client) return
    client.unsubscribe(conversationId)
    subscribed.delete(conversationId)
  }

  function subscribeToAll(): void {
    if (!client) return
    const current = new Set(deps.workspace().conversations.map(c => c.id))
    for (const id of [...subscribed]) {
      if (!current.has(id) && !otherConversations.has(id)) unsubscribe(id)
    }
    for (const id of current) subscribe(id)
    for (const id of otherConversations.keys()) subscribe(id)
  }

  function loadOtherWorkspaces(): Promise<void> {
    const api = deps.api()
    const workspaceId = currentWorkspaceId()
    if (!api || !workspaceId || !client) return Promise.resolve()
    if (otherLoadedFor?.workspaceId === workspaceId && now() - otherLoadedFor.at < OTHER_WORKSPACES_FRESH_MS) {
      return Promise.resolve()
    }
    if (otherLoad) return otherLoad
    const previous = otherConversations
    const started = generation
    otherLoad = (async () => {
      const store = deps.workspace()
      if (!store.allWorkspaces.length) await store.fetchAllWorkspaces().catch(() => undefined)
      const current = new Set(store.conversations.map(c => c.id))
      const others = store.allWorkspaces.filter(w => w.id !== workspaceId)
      const next = new Map<string, OtherConversation>()
      await Promise.all(others.map(async (other) => {
        const base = `/api/v1/workspaces/${encodeURIComponent(other.id)}`
        const [list] = await Promise.all([
          api.get<{ conversations?: ConversationLike[] }>(`${base}/conversations`).then(r => r?.conversations ?? [], () => null),
          api.get<{ defaultNotificationLevel?: string }>(`${base}/default-notification`).then((r) => {
            if (r?.defaultNotificationLevel) otherDefaultLevels.set(other.id, r.defaultNotificationLevel)
          }, () => undefined),
        ])
        if (list === null) {
          for (const [id, entry] of previous) if (entry.workspaceId === other.id) next.set(id, entry)
          return
        }
        for (const conversation of list) {
          if (conversation?.workspaceId === other.id && !current.has(conversation.id)) {
            next.set(conversation.id, { conversation, workspaceId: other.id })
          }
        }
      }))
      if (started !== generation || currentWorkspaceId() !== workspaceId) return
      otherConversations = next
      otherLoadedFor = { workspaceId, at: now() }
      subscribeToAll()
    })().finally(() => {
      otherLoad = null
    })
    return otherLoad
  }

  /** Brings subscriptions and counters back in step; joins a running one. */
  function resynchronise(forget: boolean): Promise<void> {
    if (!client) return Promise.resolve()
    if (forget) subscribed.clear()
    if (resync) return resync
    resync = (async () => {
      const workspaceId = currentWorkspaceId()
      if (!deps.api() || !workspaceId) {
        subscribeToAll()
        return
      }
      const store = deps.workspace()
      try {
        await store.fetchConversations(workspaceId)
      }
      catch {
        subscribeToAll()
        return
      }
      subscribeToAll()
      void loadOtherWorkspaces()
      await quietly(store.fetchUnreadCounts(workspaceId, true))
    })().finally(() => {
      resync = null
    })
    return resync
  }

  function dispatch(event: string, payload: unknown): void {
    if (event === 'connected') {
      state.isConnected = true
      void resynchronise(true).then(() => logger.log('[WS] Subscribed to', subscribed.size, 'conversations'))
    }
    else if (event === 'disconnected') {
      state.isConnected = false
      subscribed.clear()
    }
    deps.route?.(event, payload)
  }

  async function onVisible(): Promise<void> {
    void quietly(deps.workspace().fetchWorkspaceUnreadSummary())
    const current = client
    if (!current) return
    if (now() - deps.auth().getLastRefreshTime() < RECENT_AUTH_MS) {
      if (state.isConnected) await resynchronise(false)
      else current.connect()
      return
    }
    const refreshed = await deps.auth().refreshAccessToken().catch(() => false)
    if (client !== current) return
    if (refreshed) {
      const token = deps.readToken()
      if (token) current.updateToken(token)
      if (!current.isConnected()) current.connect()
    }
    await resynchronise(false)
  }

  async function connectProcedure(): Promise<void> {
    const started = generation
    const token = deps.readToken()
    if (!token) return
    let wsPort = deps.storedWsPort()
    let wsUrl: string | null = null
    try {
      const fresh = await deps.revalidate()
      if (fresh) {
        wsUrl = fresh.wsUrl ?? null
        wsPort = fresh.wsPort ?? wsPort
      }
    }
    catch { /* the stored record will do */ }
    if (started !== generation) return
    const url = deriveWebSocketUrl(deps.serverUrl, wsPort, wsUrl)
    if (!url) return
    const ws = makeClient({
      url,
      token: deps.readToken() ?? token,
      logger,
      onAuthError: async () => (await deps.auth().refreshAccessToken().catch(() => false)) ? deps.readToken() : null,
    })
    client = ws
    ws.onEvent(dispatch)
    ws.connect()
    unregister.push(deps.auth().onTokenRefreshed(next => ws.updateToken(next)))
    unregister.push(deps.onVisible(() => void onVisible()))
    if (deps.onReachable) {
      // A client that gave up after its back-off comes back with the network or the window.
      unregister.push(deps.onReachable(() => {
        if (client === ws && !ws.isConnected()) ws.connect()
      }))
    }
    if (summaryTimer) clearInterval(summaryTimer)
    summaryTimer = setInterval(() => {
      void quietly(deps.workspace().fetchWorkspaceUnreadSummary())
    }, SUMMARY_REFRESH_MS)
  }

  async function connect(serverSlug: string, workspaceSlug: string): Promise<void> {
    state.navigation = { serverSlug, workspaceSlug }
    if (client) {
      if (!client.isConnected()) client.connect()
      subscribeToAll()
      return
    }
    if (connecting) {
      await connecting
      subscribeToAll()
      return
    }
    connecting = connectProcedure().finally(() => {
      connecting = null
    })
    await connecting
  }

  /**
   * The thread panel shows `parentId` (null: none). Opening one reads it: the thread's own read
   * marks belong to whoever holds threads (`onThreadOpened`); the counters come back forced.
   */
  function setActiveThread(parentId: string | null): void {
    state.activeThreadId = parentId
    if (!parentId) return
    const workspaceId = currentWorkspaceId()
    void Promise.resolve(deps.onThreadOpened?.(parentId)).catch(() => undefined).then(() => {
      if (workspaceId && deps.api()) return quietly(deps.workspace().fetchUnreadCounts(workspaceId, true))
    })
  }

  function disconnect(): void {
    generation++
    connecting = null
    for (const off of unregister.splice(0)) off()
    client?.disconnect()
    client = null
    typing.cleanup()
    deps.onTeardown?.()
    if (summaryTimer) clearInterval(summaryTimer)
    summaryTimer = null
    otherConversations = new Map()
    otherLoadedFor = null
    otherLoad = null
    subscribed.clear()
    resync = null
    state.isConnected = false
    state.activeConversationId = null
    state.activeThreadId = null
  }

  return {
    state,
    connect,
    disconnect,
    setActiveConversation: (id: string | null) => {
      state.activeConversationId = id
    },
    setActiveThread,
    setNavigationContext: (serverSlug: string, workspaceSlug: string) => {
      state.navigation = { serverSlug, workspaceSlug }
    },
    sendTyping: (conversationId: string, parentId?: string | null) => typing.sendTyping(client, conversationId, parentId),
    subscribe,
    unsubscribe,
    subscribeToAll,
    resubscribeAll: () => resynchronise(true),
    resynchronise,
    loadOtherWorkspaces,
    getTypingUsers: typing.getTypingUsers,
    getThreadTypingUsers: typing.getThreadTypingUsers,
    getWs: () => client,
    /** The router records typists here. */
    typing,
    /** The conversations of the user's other workspaces on this server. */
    otherConversations: () => otherConversations,
    otherDefaultLevel: (workspaceId: string) => otherDefaultLevels.get(workspaceId) ?? null,
    subscriptions: () => new Set(subscribed),
  }
}

export type ConnectionManager = ReturnType<typeof createConnectionManager>
