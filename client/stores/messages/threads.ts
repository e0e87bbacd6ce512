// Threads in the message store: the open thread's replies (oldest first), its parent, the
// unread-thread set and read marking. Only one thread is requested at a time: an answer for a
// thread that is no longer the requested one is dropped by generation.
import { computed, ref, shallowReactive } from 'vue'
import type { Message, MessageFormat, ThreadParticipant } from '../../api/messages'
import { threadsApi, type ReplyBody } from '../../api/threads'
import { normaliseMessage } from './list'
import { EMPTY, type State } from './state'
import type { RowOperations } from './rows'

export interface ThreadReplyOptions {
  format?: MessageFormat
  quotedMessageId?: string | null
  attachmentIds?: string[]
  alsoSendToConversation?: boolean
}

/** What reading a thread changes outside this store (workspace counts, activities). */
export interface ThreadReadDeps {
  decrementUnreadThreadCount: (conversationId: string) => void
  markThreadActivitiesRead: (parentId: string, wasUnread: boolean) => unknown
  /** Forced activity recount after the server took the read. */
  recountActivities: () => unknown
  activeConversationId: () => string | null
}

/** Where the realtime connection learns of the open thread (bound when it is created). */
export interface ThreadRealtimeHook {
  setActiveThread: (parentId: string | null) => void
}

export function threadOperations(s: State, rows: RowOperations, readDeps: () => ThreadReadDeps | null) {
  const { ctx, deps, unreadThreads, mapRows, findMessage } = s
  const replies = shallowReactive(new Map<string, Message[]>())
  const older = shallowReactive(new Map<string, boolean>())
  const parents = shallowReactive(new Map<string, Message>())
  const threadLoading = ref(false)
  const threadLoadingOlder = ref(false)
  const activeThreadId = ref<string | null>(null)
  // Bumped by every fetch of a thread and by clearThread: older answers find it moved on.
  let generation = 0
  // Replies that arrived live while the thread's first page was on its way.
  const liveDuringFetch = new Map<string, Message[]>()
  let realtime: ThreadRealtimeHook | null = null

  const me = () => deps.currentUserId()
  const getThreadReplies = (parentId: string): Message[] => (replies.get(parentId) ?? EMPTY) as Message[]
  const hasOlderThreadReplies = (parentId: string) => older.get(parentId) ?? false
  /** The timeline's copy when one is cached (it is the fresher), else the thread answer's. */
  const getThreadParent = (parentId: string): Message | null => findMessage(parentId) ?? parents.get(parentId) ?? null
  const unreadThreadIds = computed(() => [...unreadThreads])

  /** The thread a message belongs to: a reply names its parent, anything else is one. */
  function threadOf(id: string): string {
    for (const list of replies.values()) {
      const hit = list.find(m => m.id === id)
      if (hit?.replyToId) return hit.replyToId
    }
    return findMessage(id)?.replyToId ?? parents.get(id)?.replyToId ?? id
  }

  async function fetchThread(parentId: string): Promise<void> {
    const mine = ++generation
    liveDuringFetch.set(parentId, [])
    threadLoading.value = true
    try {
      const page = await threadsApi.thread(ctx.api(), parentId)
      if (mine !== generation) return
      const list = page.replies.map(m => normaliseMessage(m, me()))
      const held = new Set(list.map(m => m.id))
      for (const m of liveDuringFetch.get(parentId) ?? []) {
        if (!held.has(m.id)) list.push(m)
      }
      replies.set(parentId, list)
      older.set(parentId, page.hasMore)
      if (page.parent) parents.set(parentId, normaliseMessage(page.parent, me()))
    }
    finally {
      if (mine === generation) {
        threadLoading.value = false
        liveDuringFetch.delete(parentId)
      }
    }
  }

  async function fetchOlderThreadReplies(parentId: string): Promise<void> {
    const list = replies.get(parentId)
    if (!list?.length || threadLoadingOlder.value || !hasOlderThreadReplies(parentId)) return
    const mine = generation
    threadLoadingOlder.value = true
    try {
      const page = await threadsApi.thread(ctx.api(), parentId, list[0]!.id)
      if (mine !== generation) return
      const current = replies.get(parentId) ?? []
      const held = new Set(current.map(m => m.id))
      const earlier = page.replies.map(m => normaliseMessage(m, me())).filter(m => !held.has(m.id))
      replies.set(parentId, [...earlier, ...current])
      older.set(parentId, page.hasMore)
    }
    finally {
      if (mine === generation) threadLoadingOlder.value = false
    }
  }

  /** Appends a reply unless its id is already there (POST answers and events both bring it). */
  function addThreadReply(parentId: string, raw: Message): boolean {
    const reply = normaliseMessage(raw, me())
    const during = liveDuringFetch.get(parentId)
    if (during && !during.some(m => m.id === reply.id)) during.push(reply)
    const list = replies.get(parentId)
    if (!list) return during !== undefined && during.at(-1) === reply
    if (list.some(m => m.id === reply.id)) return false
    replies.set(parentId, [...list, reply])
    return true
  }

  async function sendThreadReply(parentId: string, content: string, options: ThreadReplyOptions = {}): Promise<Message> {
    const body: ReplyBody = { content }
    if (options.format) body.format = options.format
    if (options.quotedMessageId) body.quotedMessageId = options.quotedMessageId
    if (options.attachmentIds?.length) body.attachmentIds = options.attachmentIds
    if (options.alsoSendToConversation) body.alsoSendToConversation = true
    const reply = normaliseMessage(await threadsApi.reply(ctx.api(), parentId, body), me())
    // The thread_reply event may have brought it first and set the count already.
    if (addThreadReply(parentId, reply)) updateParentReplyCount(parentId, 1)
    if (reply.isBroadcast) rows.addMessage(reply)
    return reply
  }

  function updateThreadMessage(raw: Message): void {
    const m = normaliseMessage(raw, me())
    for (const [parentId, list] of replies) {
      if (list.some(x => x.id === m.id)) replies.set(parentId, list.map(x => (x.id === m.id ? { ...x, ...m } : x)))
    }
    const parent = parents.get(m.id)
    if (parent) parents.set(m.id, { ...parent, ...m })
  }

  function removeThreadMessage(id: string): void {
    for (const [parentId, list] of replies) {
      if (!list.some(x => x.id === id)) continue
      replies.set(parentId, list.filter(x => x.id !== id))
      updateParentReplyCount(parentId, -1)
    }
  }

  function changeParent(parentId: string, change: (m: Message) => Message): void {
    mapRows(m => (m.id === parentId ? change(m) : m))
    const parent = parents.get(parentId)
    if (parent) parents.set(parentId, change(parent))
  }

  function updateParentReplyCount(parentId: string, delta: number): void {
    changeParent(parentId, m => ({ ...m, replyCount: Math.max(0, (m.replyCount ?? 0) + delta) }))
  }

  function setParentReplyCount(parentId: string, count: number): void {
    if (!Number.isFinite(count) || count < 0) return
    changeParent(parentId, m => (m.replyCount === count ? m : { ...m, replyCount: Math.floor(count) }))
  }

  function setParentThreadInfo(parentId: string, replyCount: unknown, participants?: unknown): void {
    const count = typeof replyCount === 'number' && Number.isFinite(replyCount) && replyCount >= 0 ? Math.floor(replyCount) : null
    const people = Array.isArray(participants) ? participants as ThreadParticipant[] : null
    if (count === null && !people) return
    changeParent(parentId, m => ({ ...m, ...(count !== null ? { replyCount: count } : {}), ...(people ? { threadParticipants: people } : {}) }))
  }

  /** Closing the panel: every cached thread goes, and answers still on their way are dropped. */
  function clearThread(): void {
    generation++
    replies.clear()
    older.clear()
    parents.clear()
    liveDuringFetch.clear()
    threadLoading.value = false
    threadLoadingOlder.value = false
  }

  /** The flag is the thread's: the parent and every reply held of it (panel or timeline) carry it. */
  function setMessageFollowStatus(id: string, following: boolean): void {
    const parentId = threadOf(id)
    const set = (m: Message) => (m.isFollowing === following ? m : { ...m, isFollowing: following })
    mapRows(m => (m.id === parentId || m.replyToId === parentId ? set(m) : m))
    const parent = parents.get(parentId)
    if (parent) parents.set(parentId, set(parent))
    const list = replies.get(parentId)
    if (list?.some(m => m.isFollowing !== following)) replies.set(parentId, list.map(set))
  }

  // A reply stands for its thread: the request names the parent, as the status change does.
  async function followMessage(id: string): Promise<void> {
    const parentId = threadOf(id)
    await threadsApi.follow(ctx.api(), parentId)
    setMessageFollowStatus(parentId, true)
  }

  async function unfollowMessage(id: string): Promise<void> {
    const parentId = threadOf(id)
    await threadsApi.unfollow(ctx.api(), parentId)
    setMessageFollowStatus(parentId, false)
  }

  // Where an unread thread lives, as its notification said: its parent may be in no cached list.
  const unreadThreadConversations = new Map<string, string>()

  function markThreadAsUnread(parentId: string, conversationId?: string | null): void {
    unreadThreads.add(parentId)
    if (conversationId) unreadThreadConversations.set(parentId, conversationId)
  }

  function markThreadAsRead(parentId: string): void {
    unreadThreads.delete(parentId)
    unreadThreadConversations.delete(parentId)
  }

  function clearUnreadThreads(): void {
    unreadThreads.clear()
    unreadThreadConversations.clear()
  }

  /**
   * The conversation was marked read with its threads: those of them known here leave the set.
   * A thread whose conversation is unknown here stays until its next load says otherwise.
   */
  function markConversationThreadsRead(conversationId: string): void {
    for (const id of [...unreadThreads]) {
      const where = unreadThreadConversations.get(id) ?? getThreadParent(id)?.conversationId
      if (where === conversationId) markThreadAsRead(id)
    }
  }

  /**
   * The thread became active: its unread marks go everywhere they are kept, each once. The
   * workspace's thread count drops only when this thread was unread here.
   */
  async function activateThread(parentId: string): Promise<void> {
    const wasUnread = unreadThreads.has(parentId)
    const read = readDeps()
    unreadThreads.delete(parentId)
    if (read) {
      if (wasUnread) {
        const conversationId = getThreadParent(parentId)?.conversationId ?? read.activeConversationId()
        if (conversationId) read.decrementUnreadThreadCount(conversationId)
      }
      read.markThreadActivitiesRead(parentId, wasUnread)
    }
    try {
      await threadsApi.markRead(ctx.api(), parentId)
    }
    catch {
      // The next recount tells the truth either way.
    }
    await Promise.resolve(read?.recountActivities()).catch(() => undefined)
  }

  function setActiveThread(parentId: string | null): void {
    activeThreadId.value = parentId
    realtime?.setActiveThread(parentId)
  }

  function bindThreadRealtime(hook: ThreadRealtimeHook | null): void {
    realtime = hook
  }

  function resetThreads(): void {
    clearThread()
    unreadThreadConversations.clear()
    activeThreadId.value = null
  }

  return {
    threadLoading,
    threadLoadingOlder,
    activeThreadId,
    unreadThreadIds,
    fetchThread,
    fetchOlderThreadReplies,
    hasOlderThreadReplies,
    getThreadReplies,
    getThreadParent,
    sendThreadReply,
    addThreadReply,
    updateThreadMessage,
    removeThreadMessage,
    updateParentReplyCount,
    setParentReplyCount,
    setParentThreadInfo,
    clearThread,
    followMessage,
    unfollowMessage,
    setMessageFollowStatus,
    markThreadAsUnread,
    markThreadAsRead,
    clearUnreadThreads,
    markConversationThreadsRead,
    activateThread,
    setActiveThread,
    bindThreadRealtime,
    resetThreads,
  }
}

export type ThreadOperations = ReturnType<typeof threadOperations>
