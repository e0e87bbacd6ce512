// The message store's state and the helpers every part of it shares. Timelines are replaced,
// never changed in place (see createState).
import { computed, shallowReactive } from 'vue'
import type { Message, MessageFormat, MessageSender, ReactionDetail, ReadReceipt, SendBody } from '../../api/messages'
import type { ServerStoreContext } from '../server-store'
import { MAX_CACHED_CONVERSATIONS, isLocal } from './list'
import type { Outbox } from './outbox'
import type { ThreadReadDeps } from './threads'

export type LoadKind = 'latest' | 'older' | 'newer'

export interface SendOptions {
  format?: MessageFormat
  quotedMessageId?: string | null
  attachmentIds?: string[]
  /** The current user as a sender: its presence asks for a row shown before the server answers. */
  sender?: MessageSender
}

export interface ReceiptUser {
  id: string
  displayName: string
  avatarUrl?: string | null
}

export interface MessagesDeps {
  /** Marks read on the server and zeroes the conversation's counts (the workspace store does both). */
  markRead: (conversationId: string) => unknown
  currentUserId: () => string | null
  outbox: Outbox
  /** The stores that reading a thread changes besides this one (absent: none). */
  threadRead?: () => ThreadReadDeps | null
}

interface Timeline {
  messages: Message[]
  hasMore: boolean
  hasNewer: boolean
  /** Ids of live messages received while detached (each counted once). */
  detachedIds: Set<string>
  /** Live messages arrived while detached: a short newer page may not have them yet. */
  detachedArrivals: boolean
}

export const EMPTY: readonly Message[] = Object.freeze([])
const NO_RECEIPTS: readonly ReadReceipt[] = Object.freeze([])

export function createState(ctx: Pick<ServerStoreContext, 'api'>, deps: MessagesDeps) {
  // Timelines are replaced, never changed in place: rows and lists are plain data (no deep
  // proxies for 2,400 messages), and a component reading one conversation re-renders only
  // when that conversation's entry changes.
  const timelines = shallowReactive(new Map<string, Timeline>())
  const receipts = shallowReactive(new Map<string, ReadReceipt[]>())
  // Never dropped by eviction: the list measures its badge by the counter's increases.
  const liveArrivals = shallowReactive(new Map<string, number>())
  const unreadThreads = shallowReactive(new Set<string>())
  const inFlight = shallowReactive(new Set<string>())
  const generations = new Map<string, number>()
  // Least recently loaded first.
  const recency = new Map<string, true>()
  const pending = new Map<string, SendBody>()
  // Local rows whose server copy arrived first: a failed answer after that is no failure.
  const delivered = new Map<string, Message>()
  const reactionSeq = new Map<string, number>()
  const reactionDetails = new Map<string, ReactionDetail[]>()
  // Detail requests on their way; invalidating forgets them, so a stale answer is not cached.
  const detailFlights = new Map<string, symbol>()

  const isLoading = computed(() => inFlight.size > 0)
  const flightKey = (conversationId: string, kind: LoadKind) => `${kind}\u0000${conversationId}`
  const generation = (conversationId: string) => generations.get(conversationId) ?? 0

  function patch(conversationId: string, changes: Partial<Timeline>): void {
    const current = timelines.get(conversationId)
    if (current) timelines.set(conversationId, { ...current, ...changes })
  }

  function touch(conversationId: string): void {
    recency.delete(conversationId)
    recency.set(conversationId, true)
    for (const id of recency.keys()) {
      if (recency.size <= MAX_CACHED_CONVERSATIONS) break
      if (id === conversationId) continue
      evict(id)
    }
  }

  // Local rows leave with the list but stay in the outbox, which brings them back with the
  // conversation's next latest page.
  function evict(conversationId: string): void {
    recency.delete(conversationId)
    timelines.delete(conversationId)
    receipts.delete(conversationId)
  }

  function noteUnreadThreads(page: readonly Message[]): void {
    for (const m of page) {
      if (m.hasUnreadReplies === true) unreadThreads.add(m.id)
      else if (m.hasUnreadReplies === false) unreadThreads.delete(m.id)
    }
  }

  function ownedLocal(m: Message): boolean {
    const me = deps.currentUserId()
    return !me || m.senderId === me
  }

  /**
   * Local rows whose server copy a page holds (by key) leave the list: the page has the
   * message in its place, and the copy carries the key so its node stays.
   */
  function absorbKeyed(list: readonly Message[], page: readonly Message[]): Message[] {
    const locals = new Set(list.filter(isLocal).map(m => m.id))
    if (locals.size === 0) return list.slice()
    const absorbed = new Set<string>()
    for (const m of page) {
      if (m.clientKey && locals.has(m.clientKey)) {
        absorbed.add(m.clientKey)
        forgetLocal(m.conversationId, m.clientKey, m)
      }
    }
    return list.filter(m => !absorbed.has(m.id))
  }

  function forgetLocal(conversationId: string, id: string, serverCopy?: Message): void {
    deps.outbox.remove(conversationId, id)
    if (serverCopy && pending.has(id)) delivered.set(id, serverCopy)
  }

  const getMessages = (conversationId: string): Message[] =>
    (timelines.get(conversationId)?.messages ?? EMPTY) as Message[]
  const isLoaded = (conversationId: string) => timelines.has(conversationId)
  const getHasMore = (conversationId: string) => timelines.get(conversationId)?.hasMore ?? true
  const getHasNewer = (conversationId: string) => timelines.get(conversationId)?.hasNewer ?? false
  const getLiveArrivals = (conversationId: string) => liveArrivals.get(conversationId) ?? 0
  const getReadReceipts = (conversationId: string): ReadReceipt[] =>
    (receipts.get(conversationId) ?? NO_RECEIPTS) as ReadReceipt[]
  const isLoadingKind = (conversationId: string, kind: LoadKind) => inFlight.has(flightKey(conversationId, kind))
  const hasUnreadThread = (parentId: string) => unreadThreads.has(parentId)

  function findMessage(id: string): Message | null {
    for (const tl of timelines.values()) {
      const m = tl.messages.find(x => x.id === id)
      if (m) return m
    }
    return null
  }

  /** Replaces rows by `change` in every cached list (or only `conversationId`'s). */
  function mapRows(change: (m: Message) => Message, conversationId?: string | null): void {
    for (const [id, tl] of timelines) {
      if (conversationId && id !== conversationId) continue
      let changed = false
      const messages = tl.messages.map((m) => {
        const next = change(m)
        if (next !== m) changed = true
        return next
      })
      if (changed) timelines.set(id, { ...tl, messages })
    }
  }

  // Rows of each sender per message list, for presence storms: a change touches that sender's
  // rows only. A list that only had rows replaced keeps its positions, so its index carries over.
  const senderIndex = new WeakMap<readonly Message[], Map<string, number[]>>()
  function sendersOf(messages: readonly Message[]): Map<string, number[]> {
    let index = senderIndex.get(messages)
    if (!index) {
      index = new Map()
      messages.forEach((m, i) => {
        const rows = index!.get(m.senderId)
        if (rows) rows.push(i)
        else index!.set(m.senderId, [i])
      })
      senderIndex.set(messages, index)
    }
    return index
  }

  /** Like mapRows, for the rows of one sender. */
  function mapSenderRows(senderId: string, change: (m: Message) => Message, conversationId?: string | null): void {
    for (const [id, tl] of timelines) {
      if (conversationId && id !== conversationId) continue
      const index = sendersOf(tl.messages)
      const at = index.get(senderId)
      if (!at) continue
      let messages: Message[] | null = null
      for (const i of at) {
        const m = tl.messages[i]!
        const next = change(m)
        if (next === m) continue
        messages ??= tl.messages.slice()
        messages[i] = next
      }
      if (messages) {
        senderIndex.set(messages, index)
        timelines.set(id, { ...tl, messages })
      }
    }
  }

  function setLocalState(conversationId: string, id: string, state: 'sending' | 'failed'): void {
    mapRows(m => (m.id === id && m.localState && m.localState !== state ? { ...m, localState: state } : m), conversationId)
    const row = getMessages(conversationId).find(m => m.id === id)
      ?? deps.outbox.rows(conversationId).find(m => m.id === id)
    if (row) deps.outbox.put({ ...row, localState: state })
  }

  function invalidateReactionCache(messageId: string): void {
    reactionDetails.delete(messageId)
    detailFlights.delete(messageId)
  }

  /**
   * Sign-out: nothing of this server's timelines stays in memory. Unsent rows stay in the
   * outbox (a session that lapsed must not cost the user their text); they come back only to
   * the same user.
   */
  function reset(): void {
    timelines.clear()
    receipts.clear()
    liveArrivals.clear()
    unreadThreads.clear()
    inFlight.clear()
    // Later answers of this session find a newer generation and are dropped.
    for (const id of generations.keys()) generations.set(id, generation(id) + 1)
    recency.clear()
    pending.clear()
    delivered.clear()
    reactionSeq.clear()
    reactionDetails.clear()
    detailFlights.clear()
    deps.outbox.abandonSending()
  }

  return {
    ctx,
    deps,
    timelines,
    receipts,
    liveArrivals,
    unreadThreads,
    inFlight,
    generations,
    pending,
    delivered,
    reactionSeq,
    reactionDetails,
    detailFlights,
    recency,
    isLoading,
    flightKey,
    generation,
    patch,
    touch,
    noteUnreadThreads,
    ownedLocal,
    absorbKeyed,
    forgetLocal,
    getMessages,
    isLoaded,
    getHasMore,
    getHasNewer,
    getLiveArrivals,
    getReadReceipts,
    isLoadingKind,
    hasUnreadThread,
    findMessage,
    mapRows,
    mapSenderRows,
    setLocalState,
    invalidateReactionCache,
    reset,
  }
}

export type State = ReturnType<typeof createState>
