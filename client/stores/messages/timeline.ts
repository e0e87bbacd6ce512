// The message store's working part, free of Pinia so it can be built around a fake API client:
// cached timelines of up to 8 conversations, paging both ways, live arrivals while the window
// is detached from the newest message, the optimistic send protocol and its durable outbox,
// edits, deletes, reactions, receipts.
import { computed, shallowReactive } from 'vue'
import {
  messagesApi,
  type BulkDeleteResult,
  type EditHistoryEntry,
  type Message,
  type MessageFormat,
  type MessageSender,
  type ReactionDetail,
  type ReadReceipt,
  type SendBody,
} from '../../api/messages'
import type { ServerStoreContext } from '../server-store'
import { toPlain } from '../../utils/message-plain'
import {
  APPEND_LIMIT,
  LOCAL_PREFIX,
  MAX_CACHED_CONVERSATIONS,
  PAGE_SIZE,
  REACTION_CACHE_SIZE,
  WINDOW,
  appendBeforeLocalTail,
  cutServerRows,
  isLocal,
  localId,
  newestServerId,
  normaliseMessage,
  oldestServerId,
  serverCount,
  withReaction,
} from './list'
import { localMessage, type Outbox } from './outbox'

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

const EMPTY: readonly Message[] = Object.freeze([])
const NO_RECEIPTS: readonly ReadReceipt[] = Object.freeze([])

export function createMessagesStore(ctx: Pick<ServerStoreContext, 'api'>, deps: MessagesDeps) {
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
   * Server rows of a page that carry the key of a local row replace it: the local row goes
   * (the page has its place) and the server row inherits the key so its node stays.
   */
  function absorbKeyed(list: readonly Message[], page: readonly Message[]): { list: Message[], page: Message[] } {
    const locals = new Set(list.filter(isLocal).map(m => m.id))
    if (locals.size === 0) return { list: list.slice(), page: page.slice() }
    const absorbed = new Set<string>()
    const rows = page.map((m) => {
      if (m.clientKey && locals.has(m.clientKey)) {
        absorbed.add(m.clientKey)
        forgetLocal(m.conversationId, m.clientKey, m)
      }
      return m
    })
    return { list: list.filter(m => !absorbed.has(m.id)), page: rows }
  }

  function forgetLocal(conversationId: string, id: string, serverCopy?: Message): void {
    deps.outbox.remove(conversationId, id)
    if (serverCopy && pending.has(id)) delivered.set(id, serverCopy)
  }

  // ---- loading -------------------------------------------------------------------------------

  async function fetchLatest(conversationId: string): Promise<void> {
    const gen = generation(conversationId) + 1
    generations.set(conversationId, gen)
    const key = flightKey(conversationId, 'latest')
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE })
    }
    finally {
      // Only the newest latest-page request owns the marker.
      if (generation(conversationId) === gen) inFlight.delete(key)
    }
    if (generation(conversationId) !== gen) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const old = timelines.get(conversationId)?.messages ?? EMPTY
    const locals = old.filter(isLocal)
    for (const row of deps.outbox.rows(conversationId)) {
      if (ownedLocal(row) && !locals.some(m => m.id === row.id)) locals.push(row)
    }
    const absorbed = absorbKeyed(locals, rows)
    const seen = new Set(absorbed.page.map(m => m.id))
    timelines.set(conversationId, {
      messages: [...absorbed.page, ...absorbed.list.filter(m => !seen.has(m.id))],
      hasMore: page.length >= PAGE_SIZE,
      hasNewer: false,
      detachedIds: new Set(),
      detachedArrivals: false,
    })
    touch(conversationId)
  }

  async function fetchOlder(conversationId: string, before: string): Promise<void> {
    const key = flightKey(conversationId, 'older')
    const start = timelines.get(conversationId)
    if (!start || inFlight.has(key) || before.startsWith(LOCAL_PREFIX)) return
    const gen = generation(conversationId)
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE, before })
    }
    finally {
      inFlight.delete(key)
    }
    const tl = timelines.get(conversationId)
    // A page computed before a latest reload (or for another oldest row) would leave a gap.
    if (!tl || generation(conversationId) !== gen || oldestServerId(tl.messages) !== before) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const absorbed = absorbKeyed(tl.messages, rows)
    const present = new Set(absorbed.list.map(m => m.id))
    let messages = [...absorbed.page.filter(m => !present.has(m.id)), ...absorbed.list]
    let hasNewer = tl.hasNewer
    if (serverCount(messages) > WINDOW) {
      messages = cutServerRows(messages, WINDOW, 'end')
      hasNewer = true
    }
    timelines.set(conversationId, {
      ...tl,
      messages,
      hasMore: page.length < PAGE_SIZE ? false : tl.hasMore,
      hasNewer,
    })
    touch(conversationId)
  }

  /** The latest page, or with `before` (the oldest loaded id) the page before it. */
  function fetchMessages(conversationId: string, before?: string): Promise<void> {
    return before ? fetchOlder(conversationId, before) : fetchLatest(conversationId)
  }

  async function fetchNewerMessages(conversationId: string): Promise<void> {
    const key = flightKey(conversationId, 'newer')
    const start = timelines.get(conversationId)
    if (!start?.hasNewer || inFlight.has(key)) return
    const after = newestServerId(start.messages)
    if (!after) return
    const gen = generation(conversationId)
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE, after })
    }
    finally {
      inFlight.delete(key)
    }
    const tl = timelines.get(conversationId)
    if (!tl || generation(conversationId) !== gen || newestServerId(tl.messages) !== after) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const absorbed = absorbKeyed(tl.messages, rows)
    const present = new Set(absorbed.list.map(m => m.id))
    let messages = appendBeforeLocalTail(absorbed.list, absorbed.page.filter(m => !present.has(m.id)))
    let hasMore = tl.hasMore
    if (serverCount(messages) > WINDOW) {
      messages = cutServerRows(messages, WINDOW, 'start')
      hasMore = true
    }
    const full = page.length >= PAGE_SIZE
    // Live messages seen while detached may have come after the server built this page.
    const again = !full && tl.detachedArrivals
    const hasNewer = full || again
    timelines.set(conversationId, {
      ...tl,
      messages,
      hasMore,
      hasNewer,
      detachedArrivals: again ? false : tl.detachedArrivals,
      detachedIds: hasNewer ? tl.detachedIds : new Set(),
    })
    touch(conversationId)
    if (again) await fetchNewerMessages(conversationId)
  }

  // ---- reading -------------------------------------------------------------------------------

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

  // ---- rows ----------------------------------------------------------------------------------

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

  function setLocalState(conversationId: string, id: string, state: 'sending' | 'failed'): void {
    mapRows(m => (m.id === id && m.localState && m.localState !== state ? { ...m, localState: state } : m), conversationId)
    const row = getMessages(conversationId).find(m => m.id === id)
      ?? deps.outbox.rows(conversationId).find(m => m.id === id)
    if (row) deps.outbox.put({ ...row, localState: state })
  }

  function addMessage(raw: Message): void {
    const m = isLocal(raw) ? raw : normaliseMessage(raw, deps.currentUserId())
    const conversationId = m.conversationId
    const tl = timelines.get(conversationId)
    // A copy carrying a local row's key is that row: it takes its place wherever the list is.
    if (!isLocal(m) && m.clientKey?.startsWith(LOCAL_PREFIX)) {
      const at = tl?.messages.findIndex(x => x.id === m.clientKey && isLocal(x)) ?? -1
      forgetLocal(conversationId, m.clientKey, m)
      if (tl && at >= 0) {
        const messages = tl.messages.slice()
        if (messages.some(x => x.id === m.id)) messages.splice(at, 1)
        else messages[at] = { ...m, clientKey: m.clientKey }
        timelines.set(conversationId, { ...tl, messages })
        return
      }
    }
    if (!tl) return
    if (tl.hasNewer) {
      if (!tl.detachedArrivals) patch(conversationId, { detachedArrivals: true })
      return
    }
    if (tl.messages.some(x => x.id === m.id)) return
    // Servers that do not echo the key: the earliest row still sending with the same text.
    if (!isLocal(m) && !m.clientKey) {
      const content = m.content.trim()
      const at = tl.messages.findIndex(x => x.localState === 'sending' && x.senderId === m.senderId && x.content.trim() === content)
      if (at >= 0) {
        const local = tl.messages[at]!
        const messages = tl.messages.slice()
        messages[at] = { ...m, clientKey: local.clientKey ?? local.id }
        forgetLocal(conversationId, local.id, messages[at])
        timelines.set(conversationId, { ...tl, messages })
        return
      }
    }
    let messages = [...tl.messages, m]
    let hasMore = tl.hasMore
    if (serverCount(messages) > APPEND_LIMIT) {
      messages = cutServerRows(messages, WINDOW, 'start')
      hasMore = true
    }
    timelines.set(conversationId, { ...tl, messages, hasMore })
  }

  function receiveLiveMessage(raw: Message, currentUserId: string | null): void {
    // Thread replies live in their thread unless they were also posted to the conversation.
    if (raw.replyToId && !raw.isBroadcast) return
    const m = normaliseMessage(raw, currentUserId)
    const tl = timelines.get(m.conversationId)
    const detached = tl?.hasNewer ?? false
    const seen = detached ? tl!.detachedIds.has(m.id) : (tl?.messages.some(x => x.id === m.id) ?? false)
    addMessage(m)
    if (seen || m.type === 'system' || (currentUserId && m.senderId === currentUserId)) return
    if (detached) tl!.detachedIds.add(m.id)
    liveArrivals.set(m.conversationId, getLiveArrivals(m.conversationId) + 1)
  }

  function updateMessage(raw: Message): void {
    const m = normaliseMessage(raw, deps.currentUserId())
    invalidateReactionCache(m.id)
    mapRows(x => (x.id === m.id ? { ...x, ...m, clientKey: x.clientKey ?? m.clientKey } : x),
      timelines.has(m.conversationId) ? m.conversationId : null)
  }

  function removeMessage(id: string, conversationId: string): void {
    invalidateReactionCache(id)
    unreadThreads.delete(id)
    for (const [cid, tl] of timelines) {
      if (timelines.has(conversationId) && cid !== conversationId) continue
      if (tl.messages.some(m => m.id === id)) timelines.set(cid, { ...tl, messages: tl.messages.filter(m => m.id !== id) })
    }
  }

  // ---- sending -------------------------------------------------------------------------------

  /** After the POST answered: the local row becomes the server's copy, once. */
  function settleSend(local: Message, answer: Message): Message {
    pending.delete(local.id)
    delivered.delete(local.id)
    deps.outbox.remove(local.conversationId, local.id)
    const m = { ...normaliseMessage(answer, deps.currentUserId()), clientKey: local.id }
    const tl = timelines.get(local.conversationId)
    const at = tl?.messages.findIndex(x => x.id === local.id) ?? -1
    if (!tl || at < 0) {
      addMessage(m)
      return m
    }
    const messages = tl.messages.slice()
    if (messages.some(x => x.id === m.id)) messages.splice(at, 1)
    else messages[at] = m
    timelines.set(local.conversationId, { ...tl, messages })
    return m
  }

  async function post(local: Message, body: SendBody): Promise<Message> {
    let answer: Message
    try {
      answer = await messagesApi.send(ctx.api(), local.conversationId, body)
    }
    catch (error) {
      const copy = delivered.get(local.id)
      if (copy) return settleSend(local, copy)
      if (pending.has(local.id)) setLocalState(local.conversationId, local.id, 'failed')
      throw error
    }
    return settleSend(local, answer)
  }

  async function sendMessage(conversationId: string, content: string, options: SendOptions = {}): Promise<Message | null> {
    const attachmentIds = options.attachmentIds?.filter(Boolean) ?? []
    const format = options.format ?? 'markdown'
    if (!toPlain(content, { markdown: format === 'markdown' }) && attachmentIds.length === 0) return null
    const id = localId()
    const body: SendBody = { content, clientKey: id }
    if (options.format) body.format = options.format
    if (options.quotedMessageId) body.quotedMessageId = options.quotedMessageId
    if (attachmentIds.length) body.attachmentIds = attachmentIds
    const tl = timelines.get(conversationId)
    if (options.sender && !attachmentIds.length && !options.quotedMessageId && tl && !tl.hasNewer) {
      const local = localMessage({
        id,
        conversationId,
        sender: options.sender,
        content,
        format,
        createdAt: new Date().toISOString(),
        localState: 'sending',
      })
      pending.set(id, body)
      deps.outbox.put(local)
      addMessage(local)
      return post(local, body)
    }
    const answer = normaliseMessage(await messagesApi.send(ctx.api(), conversationId, body), deps.currentUserId())
    if (timelines.get(conversationId)?.hasNewer) {
      // The new message is past the detached window: show the newest page with it.
      await fetchMessages(conversationId).catch(() => undefined)
    }
    else {
      addMessage(answer)
    }
    return answer
  }

  /** "Try again" on a failed row: the same key, so a send that did land is not made twice. */
  async function retryLocalMessage(m: Message): Promise<Message | null> {
    const local = getMessages(m.conversationId).find(x => x.id === m.id && isLocal(x))
    if (!local || local.localState !== 'failed') return null
    const body = pending.get(local.id) ?? { content: local.content, format: local.format, clientKey: local.id }
    pending.set(local.id, body)
    setLocalState(local.conversationId, local.id, 'sending')
    return post(local, body)
  }

  function discardLocalMessage(m: Message): void {
    pending.delete(m.id)
    delivered.delete(m.id)
    deps.outbox.remove(m.conversationId, m.id)
    const tl = timelines.get(m.conversationId)
    if (tl?.messages.some(x => x.id === m.id && isLocal(x))) {
      timelines.set(m.conversationId, { ...tl, messages: tl.messages.filter(x => x.id !== m.id) })
    }
  }

  // ---- changing messages ---------------------------------------------------------------------

  const fetchMessage = (id: string) => messagesApi.get(ctx.api(), id).then(m => normaliseMessage(m, deps.currentUserId()))

  async function editMessage(id: string, content: string, format?: MessageFormat): Promise<Message> {
    const answer = await messagesApi.edit(ctx.api(), id, content, format)
    updateMessage(answer)
    return answer
  }

  async function deleteMessage(id: string, conversationId: string): Promise<void> {
    await messagesApi.remove(ctx.api(), id)
    removeMessage(id, conversationId)
  }

  async function bulkDeleteMessages(conversationId: string, ids: string[]): Promise<BulkDeleteResult> {
    const result = await messagesApi.bulkDelete(ctx.api(), conversationId, ids)
    for (const id of result.deletedIds) removeMessage(id, conversationId)
    return result
  }

  /**
   * Shown at once, sent, and settled by the newest toggle of the same message and emoji only:
   * an older toggle's answer, success or failure, changes nothing.
   */
  async function toggleReaction(messageId: string, emoji: string): Promise<void> {
    const current = findMessage(messageId)
    if (!current) return
    const add = !(current.myReactions ?? []).includes(emoji)
    const key = `${messageId}\u0000${emoji}`
    const seq = (reactionSeq.get(key) ?? 0) + 1
    reactionSeq.set(key, seq)
    mapRows(m => (m.id === messageId ? withReaction(m, emoji, add) : m))
    invalidateReactionCache(messageId)
    let answer: Message
    try {
      answer = add
        ? await messagesApi.addReaction(ctx.api(), messageId, emoji)
        : await messagesApi.removeReaction(ctx.api(), messageId, emoji)
    }
    catch (error) {
      if (reactionSeq.get(key) !== seq) return
      mapRows(m => (m.id === messageId ? withReaction(m, emoji, !add) : m))
      throw error
    }
    if (reactionSeq.get(key) !== seq) return
    updateMessage(answer)
  }

  async function fetchReactionDetails(messageId: string): Promise<ReactionDetail[]> {
    const cached = reactionDetails.get(messageId)
    if (cached) return cached
    const flight = Symbol(messageId)
    detailFlights.set(messageId, flight)
    let details: ReactionDetail[]
    try {
      details = await messagesApi.reactionDetails(ctx.api(), messageId)
    }
    catch (error) {
      if (detailFlights.get(messageId) === flight) detailFlights.delete(messageId)
      throw error
    }
    if (detailFlights.get(messageId) !== flight) return details
    detailFlights.delete(messageId)
    reactionDetails.set(messageId, details)
    for (const id of reactionDetails.keys()) {
      if (reactionDetails.size <= REACTION_CACHE_SIZE) break
      reactionDetails.delete(id)
    }
    return details
  }

  function invalidateReactionCache(messageId: string): void {
    reactionDetails.delete(messageId)
    detailFlights.delete(messageId)
  }

  const fetchEditHistory = (messageId: string): Promise<EditHistoryEntry[]> => messagesApi.history(ctx.api(), messageId)

  async function removeLinkPreview(message: Message, previewId: string): Promise<void> {
    await messagesApi.removeLinkPreview(ctx.api(), message.id, previewId)
    const drop = (value: unknown) =>
      (Array.isArray(value) ? value.filter(p => (p as { id?: unknown } | null)?.id !== previewId) : value)
    mapRows((m) => {
      if (m.id !== message.id || !m.metadata) return m
      const metadata = { ...m.metadata }
      for (const key of ['link_previews', 'linkPreviews']) if (key in metadata) metadata[key] = drop(metadata[key])
      return { ...m, metadata }
    }, message.conversationId)
  }

  // ---- reading marks and receipts ------------------------------------------------------------

  async function markAsRead(conversationId: string): Promise<void> {
    try {
      await deps.markRead(conversationId)
    }
    catch {
      // The counts come back with the next unread-count load.
    }
  }

  async function fetchReadReceipts(conversationId: string): Promise<void> {
    try {
      receipts.set(conversationId, await messagesApi.readReceipts(ctx.api(), conversationId))
    }
    catch {
      // Receipts are a nicety: the list stays as it was.
    }
  }

  function handleReadReceiptEvent(conversationId: string, user: ReceiptUser, lastReadAt: string | null): void {
    const list = receipts.get(conversationId)
    if (!list) return
    const receipt: ReadReceipt = { userId: user.id, displayName: user.displayName, avatarUrl: user.avatarUrl ?? null, lastReadAt }
    const at = list.findIndex(r => r.userId === user.id)
    receipts.set(conversationId, at >= 0 ? list.map((r, i) => (i === at ? receipt : r)) : [...list, receipt])
  }

  // ---- senders -------------------------------------------------------------------------------

  function updateSenderAvatar(userId: string, url: string | null, conversationId?: string): void {
    mapRows(m => (m.senderId === userId && m.sender.avatarUrl !== url ? { ...m, sender: { ...m.sender, avatarUrl: url } } : m), conversationId)
  }

  /** Undefined fields are kept; null clears. */
  function updateSenderStatus(userId: string, status: string | null, emoji?: string | null, text?: string | null,
    conversationId?: string, expiresAt?: string | null): void {
    const fields: Partial<MessageSender> = { status }
    if (emoji !== undefined) fields.statusEmoji = emoji
    if (text !== undefined) fields.statusText = text
    if (expiresAt !== undefined) fields.statusExpiresAt = expiresAt
    mapRows((m) => {
      if (m.senderId !== userId) return m
      const sender = { ...m.sender, ...fields }
      const same = (Object.keys(fields) as (keyof MessageSender)[]).every(k => m.sender[k] === sender[k])
      return same ? m : { ...m, sender }
    }, conversationId)
  }

  /** Sign-out or server removal: nothing of this server's messages stays, unsent ones included. */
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
    deps.outbox.clear()
  }

  return {
    isLoading,
    getMessages,
    isLoaded,
    getHasMore,
    getHasNewer,
    getLiveArrivals,
    getReadReceipts,
    isLoadingKind,
    hasUnreadThread,
    fetchMessages,
    fetchNewerMessages,
    fetchMessage,
    fetchReadReceipts,
    fetchReactionDetails,
    invalidateReactionCache,
    fetchEditHistory,
    sendMessage,
    retryLocalMessage,
    discardLocalMessage,
    addMessage,
    receiveLiveMessage,
    editMessage,
    updateMessage,
    deleteMessage,
    removeMessage,
    bulkDeleteMessages,
    toggleReaction,
    markAsRead,
    handleReadReceiptEvent,
    removeLinkPreview,
    updateSenderAvatar,
    updateSenderStatus,
    reset,
  }
}

export type MessagesStoreCore = ReturnType<typeof createMessagesStore>
