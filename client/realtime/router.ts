// The event router: every realtime event of a server goes through here to the stores, and
// from here to sounds and desktop notifications. Components never see the socket.
import type { NotificationRequest } from './notifications'
import { previewText, resolveReferences, systemText, type ReferenceNames } from './text'

export const THREAD_RECOUNT_MS = 600
export const ACTIVITY_RECOUNT_MS = 1500
export const TRUNCATED_EVENTS = new Set(['message', 'message_updated', 'message_forwarded', 'thread_reply'])

type Dict = Record<string, unknown>

export interface RoutedConversation {
  id: string
  workspaceId?: string
  type?: string
  slug?: string | null
  kind?: string
  isMuted?: boolean
  lastMessage?: unknown
  [key: string]: unknown
}

export interface RoutedMessage {
  id: string
  conversationId: string
  senderId?: string
  sender?: { id?: string, displayName?: string } | null
  content?: string
  type?: string
  createdAt?: string
  replyToId?: string | null
  isBroadcast?: boolean
  isEdited?: boolean
  editedAt?: string | null
  mentions?: string[]
  specialMentions?: string[]
  reactions?: Record<string, unknown> | null
  myReactions?: string[]
  metadata?: Dict | null
  [key: string]: unknown
}

/** The workspace store operations the router calls (names as the store spells them). */
export interface RouterWorkspaceStore {
  workspace: { id: string, name?: string, slug?: string } | null
  allWorkspaces: { id: string, name?: string, slug?: string }[]
  conversations: RoutedConversation[]
  unreadCounts: Record<string, number>
  workspaceUnreadTotals: Record<string, number>
  getNotificationLevel: (conversationId: string) => string
  isMuted: (conversationId: string) => boolean
  updateUnreadCount: (conversationId: string, count: number) => void
  incrementMentionCount: (conversationId: string) => void
  clearMentionCount: (conversationId: string) => void
  noteLastMessage: (conversationId: string, message: Dict) => void
  setUnreadThreadConversation: (conversationId: string, unread: boolean) => void
  fetchUnreadCounts: (workspaceId: string, force?: boolean) => Promise<unknown>
  fetchWorkspaceUnreadSummary: () => Promise<unknown>
  updateMemberPresence?: (userId: string, fields: Dict) => void
  updateMemberAvatar: (userId: string, avatarUrl: string | null) => void
  updateWorkspaceAvatar: (workspaceId: string, avatarUrl: string | null) => void
  updateConversationAvatar: (conversationId: string, avatarUrl: string | null) => void
  bumpChannelSheet: (conversationId: string) => void
  applyConversationUpdate: (conversation: Dict) => void
}

/** The message store (timeline, threads, pins); every member is optional until it exists. */
export interface RouterMessageStore {
  receiveLiveMessage?: (message: RoutedMessage) => void
  updateMessage?: (message: RoutedMessage) => void
  removeMessage?: (conversationId: string, messageId: string) => void
  getHasNewer?: (conversationId: string) => boolean
  markAsRead?: (conversationId: string) => unknown
  addThreadReply?: (parentId: string, reply: RoutedMessage) => void
  setParentThreadInfo?: (parentId: string, replyCount: unknown, participants: unknown) => void
  markThreadAsUnread?: (parentId: string, conversationId: string) => void
  handleMessagePinned?: (conversationId: string, messageId: string) => void
  handleMessageUnpinned?: (conversationId: string, messageId: string) => void
  handleReadReceiptEvent?: (payload: Dict) => void
  updateSenderStatus?: (userId: string, fields: Dict) => void
  updateSenderAvatar?: (userId: string, avatarUrl: string | null) => void
}

export interface RouterActivityStore {
  addActivity?: (activity: Dict) => void
  fetchUnreadCount?: (force?: boolean) => Promise<unknown>
  markConversationActivitiesRead?: (conversationId: string) => void
  markActivityRead?: (activityId: string) => void
}

export interface RouterManager {
  state: {
    isConnected: boolean
    activeConversationId: string | null
    activeThreadId: string | null
    navigation: { serverSlug: string | null, workspaceSlug: string | null }
  }
  resynchronise: (forget: boolean) => Promise<void>
  subscriptions: () => Set<string>
  otherConversations: () => Map<string, { conversation: RoutedConversation, workspaceId: string }>
  otherDefaultLevel: (workspaceId: string) => string | null
  typing: { addTypingUser: (conversationId: string, userId: string, displayName: string, parentId?: string | null) => void }
}

export interface RouterDeps {
  manager: RouterManager
  notify: (request: NotificationRequest) => void
  auth: () => {
    user: { id: string, displayName?: string, status?: string | null } | null
    updateStatus?: (fields: Dict) => void
    updateAvatar?: (avatarUrl: string | null) => void
  }
  workspace: () => RouterWorkspaceStore
  messages?: () => RouterMessageStore | null
  activities?: () => RouterActivityStore | null
  profiles?: () => { patch: (userId: string, fields: Dict) => void } | null
  emojis?: () => { load: (workspaceId: string, forced: boolean) => unknown } | null
  api: () => { get: <T = unknown>(path: string) => Promise<T>, post: <T = unknown>(path: string, body?: unknown) => Promise<T> } | null
  /** The document is visible and the window has the keyboard focus. */
  isVisibleAndFocused: () => boolean
  isFocused: () => boolean
  t: (key: string, params?: Dict) => string
  conversationTitle: (conversation: RoutedConversation) => string
  channelName: (id: string) => string | null | undefined
  memberName: (userId: string) => string | null | undefined
  navigate: (path: string) => void
  conversationPath: (serverSlug: string, workspaceSlug: string, conversationSlug: string, query?: Record<string, string>) => string
  logger?: { log: (...a: unknown[]) => void, warn: (...a: unknown[]) => void }
}

const str = (value: unknown): string | null => (typeof value === 'string' && value ? value : null)

/** Realtime copies name the sender and the edit state in several ways; stores want one. */
export function normaliseMessage(raw: Dict, event: string, userId: string | null): RoutedMessage {
  const m = { ...raw } as RoutedMessage
  if (!m.senderId && m.sender?.id) m.senderId = m.sender.id
  if (event === 'message') {
    if (m.editedAt && m.isEdited === undefined) m.isEdited = true
    if (m.isEdited === undefined) m.isEdited = false
    if (m.isBroadcast === undefined) m.isBroadcast = false
  }
  else if (event === 'message_updated') {
    if (m.editedAt) m.isEdited = true
  }
  else if (m.isEdited === undefined) {
    m.isEdited = false
  }
  const reactions = m.reactions
  if (reactions && typeof reactions === 'object') {
    const first = Object.values(reactions)[0]
    if (Array.isArray(first)) {
      const counts: Record<string, number> = {}
      const mine: string[] = []
      for (const [emoji, users] of Object.entries(reactions)) {
        const list = Array.isArray(users) ? users : []
        counts[emoji] = list.length
        if (userId && list.includes(userId)) mine.push(emoji)
      }
      m.reactions = counts
      m.myReactions = mine
    }
  }
  return m
}

export function createEventRouter(deps: RouterDeps) {
  const log = deps.logger ?? console
  // Conversations whose list reload runs or failed: their events are dropped, not queued.
  const waiting = new Set<string>()
  // Truncated messages being completed, and the ones deleted meanwhile.
  const completing = new Set<string>()
  const deletedWhileCompleting = new Set<string>()
  let threadRecount: ReturnType<typeof setTimeout> | null = null
  let activityRecount: ReturnType<typeof setTimeout> | null = null

  const userId = () => deps.auth().user?.id ?? null
  const names = (): ReferenceNames => ({
    channelName: deps.channelName,
    memberName: deps.memberName,
    unknownChannel: deps.t('workspace.channelMention.unknown'),
    unknownUser: deps.t('workspace.mention.unknownUser'),
  })
  const findCurrent = (id: string) => deps.workspace().conversations.find(c => c.id === id) ?? null

  function openConversation(conversation: RoutedConversation, query: Record<string, string>, workspaceSlug?: string | null): () => void {
    const { serverSlug, workspaceSlug: current } = deps.manager.state.navigation
    const target = workspaceSlug ?? current
    return () => {
      if (!serverSlug || !target) return
      deps.navigate(deps.conversationPath(serverSlug, target, conversation.slug || conversation.id, query))
    }
  }

  function senderName(m: RoutedMessage): string | null {
    return str(m.sender?.displayName) ?? str(m.senderName)
  }

  function bodyOf(m: RoutedMessage): string {
    const sender = senderName(m)
    if (m.type === 'system') {
      const text = systemText(m as Parameters<typeof systemText>[0], sender)
      if (text) return text
      return previewText(m.content, names())
    }
    return `${sender ?? ''}: ${previewText(m.content, names())}`
  }

  function isMentioned(m: RoutedMessage): boolean {
    const me = userId()
    return (!!me && Array.isArray(m.mentions) && m.mentions.includes(me))
      || (Array.isArray(m.specialMentions) && m.specialMentions.length > 0)
  }

  /** Reloads the list once for an unknown conversation and replays the event if it then exists. */
  function reloadFor(conversationId: string, replay: () => void): void {
    if (waiting.has(conversationId)) return
    waiting.add(conversationId)
    void deps.manager.resynchronise(false).then(() => {
      if (findCurrent(conversationId) || deps.manager.otherConversations().has(conversationId)) {
        waiting.delete(conversationId)
        replay()
      }
    })
  }

  function otherWorkspaceMessage(m: RoutedMessage, conversation: RoutedConversation, workspaceId: string): void {
    if (m.senderId === userId()) return
    if (m.replyToId && !m.isBroadcast) return
    const mentioned = isMentioned(m)
    const feed = conversation.kind === 'feed'
    const automated = m.type === 'bot' || m.type === 'system'
    if (feed && !mentioned && automated) return
    const store = deps.workspace()
    store.workspaceUnreadTotals = { ...store.workspaceUnreadTotals, [workspaceId]: (store.workspaceUnreadTotals[workspaceId] ?? 0) + 1 }
    if (feed && !mentioned) return
    const level = store.getNotificationLevel(conversation.id) || deps.manager.otherDefaultLevel(workspaceId) || 'all'
    if (conversation.isMuted || (level !== 'all' && !mentioned)) return
    const other = store.allWorkspaces.find(w => w.id === workspaceId)
    const title = `${deps.conversationTitle(conversation) || senderName(m) || 'Korvaz'} · ${other?.name ?? ''}`
    deps.notify({
      messageId: m.id,
      kind: 'message',
      sound: 'message',
      notify: 'always',
      title,
      body: bodyOf(m),
      onClick: openConversation(conversation, { highlight: m.id }, other?.slug ?? null),
    })
  }

  function onMessage(m: RoutedMessage): void {
    log.log('[WS] message received:', m.id, 'conv:', m.conversationId)
    const store = deps.workspace()
    const conversation = findCurrent(m.conversationId)
    if (!conversation) {
      const other = deps.manager.otherConversations().get(m.conversationId)
      if (other) {
        otherWorkspaceMessage(m, other.conversation, other.workspaceId)
        return
      }
      if (waiting.has(m.conversationId)) return
      log.log('[WS] unknown conv, refreshing conversation list:', m.conversationId)
      reloadFor(m.conversationId, () => onMessage(m))
      return
    }
    const messages = deps.messages?.() ?? null
    messages?.receiveLiveMessage?.(m)
    if (!m.replyToId || m.isBroadcast) {
      store.noteLastMessage(m.conversationId, {
        id: m.id,
        content: m.content,
        type: m.type,
        createdAt: m.createdAt,
        senderId: m.senderId,
        senderName: senderName(m),
      })
    }
    const active = deps.manager.state.activeConversationId === m.conversationId
    if (active && deps.isVisibleAndFocused() && deps.api() && !(messages?.getHasNewer?.(m.conversationId) ?? false)) {
      void Promise.resolve(messages?.markAsRead?.(m.conversationId)).catch(() => undefined)
      return
    }
    if (m.senderId === userId()) return
    const mentioned = isMentioned(m)
    const feed = conversation.kind === 'feed'
    const muted = store.isMuted(m.conversationId)
    const level = store.getNotificationLevel(m.conversationId)
    const feedAll = feed && level === 'all' && !muted
    const automated = m.type === 'bot' || m.type === 'system'
    if (feed && !mentioned && !feedAll && automated) return
    if (!(feedAll && !mentioned && automated)) {
      store.updateUnreadCount(m.conversationId, (store.unreadCounts[m.conversationId] ?? 0) + 1)
    }
    if (feed && !mentioned && !feedAll) return
    if ((level === 'all' || mentioned) && !muted) {
      deps.notify({
        messageId: m.id,
        kind: 'message',
        sound: active ? null : 'message',
        notify: 'whenAway',
        title: deps.conversationTitle(conversation) || senderName(m) || 'Korvaz',
        body: bodyOf(m),
        onClick: openConversation(conversation, { highlight: m.id }),
      })
    }
  }

  function onMention(p: Dict): void {
    const conversationId = str(p.conversationId)
    if (!conversationId) return
    const store = deps.workspace()
    const conversation = findCurrent(conversationId)
    if (!conversation) {
      void Promise.resolve(store.fetchWorkspaceUnreadSummary()).catch(() => undefined)
      if (!deps.manager.otherConversations().has(conversationId) && !waiting.has(conversationId)) {
        reloadFor(conversationId, () => onMention(p))
      }
      return
    }
    const active = deps.manager.state.activeConversationId === conversationId
    if (!(active && deps.isVisibleAndFocused())) store.incrementMentionCount(conversationId)
    if (store.getNotificationLevel(conversationId) === 'nothing' || store.isMuted(conversationId)) return
    const sender = str((p.sender as Dict | undefined)?.displayName) ?? str(p.senderName)
    const messageId = str(p.messageId)
    deps.notify({
      messageId,
      kind: 'mention',
      sound: active ? null : 'mention',
      notify: 'whenAway',
      title: deps.conversationTitle(conversation) || sender || 'Korvaz',
      body: `@${sender ?? ''}: ${resolveReferences(String(p.contentPreview ?? ''), names())}`,
      onClick: openConversation(conversation, messageId ? { highlight: messageId } : {}),
    })
  }

  function scheduleThreadRecount(): void {
    if (threadRecount) clearTimeout(threadRecount)
    threadRecount = setTimeout(() => {
      threadRecount = null
      const id = deps.workspace().workspace?.id
      if (id) void Promise.resolve(deps.workspace().fetchUnreadCounts(id, true)).catch(() => undefined)
    }, THREAD_RECOUNT_MS)
  }

  function scheduleActivityRecount(): void {
    if (activityRecount) clearTimeout(activityRecount)
    activityRecount = setTimeout(() => {
      activityRecount = null
      void Promise.resolve(deps.activities?.()?.fetchUnreadCount?.(true)).catch(() => undefined)
    }, ACTIVITY_RECOUNT_MS)
  }

  function onThreadNotification(p: Dict): void {
    const parentId = str(p.parentId)
    const conversationId = str(p.conversationId)
    if (!parentId || !conversationId) return
    const state = deps.manager.state
    const threadOpen = state.activeThreadId === parentId
    if (threadOpen && deps.isFocused()) {
      const api = deps.api()
      void api?.post(`/api/v1/threads/${encodeURIComponent(parentId)}/read`, {}).catch(() => undefined)
    }
    else if (p.isFollowing !== false) {
      deps.messages?.()?.markThreadAsUnread?.(parentId, conversationId)
      deps.workspace().setUnreadThreadConversation(conversationId, true)
      scheduleThreadRecount()
    }
    if (!deps.isFocused() || state.activeConversationId !== conversationId || !threadOpen) {
      const conversation = findCurrent(conversationId)
        ?? deps.manager.otherConversations().get(conversationId)?.conversation ?? null
      const sender = str(p.senderName)
      deps.notify({
        messageId: str(p.messageId),
        kind: 'thread',
        sound: 'message',
        notify: 'whenAway',
        title: str(p.conversationName) ?? (conversation ? deps.conversationTitle(conversation) : null) ?? sender ?? 'Korvaz',
        body: `${sender ?? ''}: ${resolveReferences(String(p.contentPreview ?? ''), names())}`,
        onClick: conversation ? openConversation(conversation, { openThread: parentId }) : undefined,
      })
    }
  }

  function activityText(a: Dict): string {
    const actor = str(a.actorDisplayName) ?? deps.t('workspace.news.unknownActor')
    const keys: Record<string, string> = {
      reaction: 'workspace.news.reaction',
      mention: 'workspace.news.mention',
      quote: 'workspace.news.quote',
      thread_reply: 'workspace.news.threadReply',
      pin: 'workspace.news.pin',
      unpin: 'workspace.news.unpin',
      forward: 'workspace.news.forward',
    }
    const emoji = (a.metadata as Dict | undefined)?.emoji
    return deps.t(keys[String(a.type)] ?? 'workspace.news.generic', { actor, emoji: typeof emoji === 'string' ? emoji : '' })
  }

  function onActivity(a: Dict): void {
    const metadata = (a.metadata as Dict | undefined) ?? {}
    const parent = str(metadata.parentId)
    const type = String(a.type ?? '')
    const activities = deps.activities?.() ?? null
    if (a.isRead === false && parent && parent === deps.manager.state.activeThreadId
      && ['thread_reply', 'mention', 'quote'].includes(type) && deps.isFocused()) {
      a = { ...a, isRead: true }
      if (str(a.id)) activities?.markActivityRead?.(String(a.id))
      scheduleActivityRecount()
    }
    activities?.addActivity?.(a)
    const conversationId = str(a.conversationId)
    const conversation = conversationId ? findCurrent(conversationId) : null
    const messageId = str(a.messageId)
    const preview = str(metadata.contentPreview)
    deps.notify({
      messageId: ['reaction', 'pin', 'unpin'].includes(type) ? `activity:${String(a.id)}` : messageId,
      kind: 'activity',
      sound: null,
      notify: 'whenAway',
      title: (conversation ? deps.conversationTitle(conversation) : null) || str(a.conversationName) || deps.t('workspace.news.title'),
      body: preview ? `${activityText(a)}\n"${preview}"` : activityText(a),
      onClick: conversation ? openConversation(conversation, messageId ? { highlight: messageId } : {}) : undefined,
    })
  }

  // The manager has marked the connection and started the resynchronisation.
  function onConnected(p: Dict | null): void {
    // Without a status the server said nothing about it: keep the one the user chose.
    const status = str(p?.status)
    const me = userId()
    if (status && me) {
      deps.auth().updateStatus?.({ status })
      deps.workspace().updateMemberPresence?.(me, { status })
      deps.messages?.()?.updateSenderStatus?.(me, { status })
    }
    void Promise.resolve(deps.activities?.()?.fetchUnreadCount?.(true)).catch(() => undefined)
  }

  function dispatch(event: string, payload: unknown): void {
    const p = (payload && typeof payload === 'object' ? payload : {}) as Dict
    const store = deps.workspace()
    const me = userId()
    switch (event) {
      case 'connected': return onConnected(p)
      case 'message': return onMessage(normaliseMessage(p, event, me))
      case 'message_updated': {
        const m = normaliseMessage(p, event, me)
        log.log('[WS] message_updated:', m.id)
        deps.messages?.()?.updateMessage?.(m)
        return
      }
      case 'message_forwarded': {
        const m = normaliseMessage(p, event, me)
        log.log('[WS] message_forwarded:', m.id)
        deps.messages?.()?.receiveLiveMessage?.(m)
        return
      }
      case 'message_deleted': {
        const id = str(p.id) ?? str(p.messageId)
        log.log('[WS] message_deleted:', id, 'conv:', p.conversationId)
        if (id && completing.has(id)) deletedWhileCompleting.add(id)
        if (id && str(p.conversationId)) deps.messages?.()?.removeMessage?.(String(p.conversationId), id)
        return
      }
      case 'thread_reply': {
        const parentId = str(p.parentId)
        if (!parentId) return
        const messages = deps.messages?.()
        if (deps.manager.state.activeThreadId === parentId && p.reply && typeof p.reply === 'object') {
          messages?.addThreadReply?.(parentId, normaliseMessage(p.reply as Dict, 'thread_reply', me))
        }
        messages?.setParentThreadInfo?.(parentId, p.parentReplyCount, p.threadParticipants)
        return
      }
      case 'thread_reply_notification': return onThreadNotification(p)
      case 'typing': {
        const conversationId = str(p.conversationId)
        const typist = str(p.userId)
        if (conversationId && typist && typist !== me) {
          deps.manager.typing.addTypingUser(conversationId, typist, String(p.displayName ?? ''), str(p.parentId))
        }
        return
      }
      case 'presence': {
        const who = str(p.userId)
        const status = str(p.status)
        if (!who || !status) return
        if (who === me) deps.auth().updateStatus?.({ status })
        store.updateMemberPresence?.(who, { status })
        deps.messages?.()?.updateSenderStatus?.(who, { status })
        // the person panel follows the cache entry, so it must not go stale
        deps.profiles?.()?.patch(who, { status })
        return
      }
      case 'message_pinned':
      case 'message_unpinned': {
        const conversationId = str(p.conversationId)
        const messageId = str(p.messageId)
        if (!conversationId || !messageId) return
        const messages = deps.messages?.()
        if (event === 'message_pinned') messages?.handleMessagePinned?.(conversationId, messageId)
        else messages?.handleMessageUnpinned?.(conversationId, messageId)
        return
      }
      case 'user_status_update': {
        const who = str(p.userId)
        if (!who) return
        const fields = {
          status: p.status ?? null,
          statusEmoji: p.statusEmoji ?? null,
          statusText: p.statusText ?? null,
          statusExpiresAt: p.statusExpiresAt ?? null,
        }
        if (who === me) deps.auth().updateStatus?.(fields)
        deps.profiles?.()?.patch(who, fields)
        store.updateMemberPresence?.(who, fields)
        deps.messages?.()?.updateSenderStatus?.(who, fields)
        return
      }
      case 'user_avatar_update': {
        const who = str(p.userId)
        if (!who) return
        const url = str(p.avatarUrl)
        if (who === me) deps.auth().updateAvatar?.(url)
        store.updateMemberAvatar(who, url)
        deps.messages?.()?.updateSenderAvatar?.(who, url)
        deps.profiles?.()?.patch(who, { avatarUrl: url })
        return
      }
      case 'workspace_avatar_update':
        if (str(p.workspaceId)) store.updateWorkspaceAvatar(String(p.workspaceId), str(p.avatarUrl))
        return
      case 'workspace_emojis_update':
        if (str(p.workspaceId)) deps.emojis?.()?.load(String(p.workspaceId), true)
        return
      case 'conversation_avatar_update':
        if (str(p.conversationId)) store.updateConversationAvatar(String(p.conversationId), str(p.avatarUrl))
        return
      case 'conversation_plugin_type_updated':
        if (str(p.conversationId)) store.bumpChannelSheet(String(p.conversationId))
        return
      case 'conversation_updated': {
        const conversation = p.conversation as Dict | undefined
        if (conversation && str(conversation.id)) store.applyConversationUpdate(conversation)
        return
      }
      case 'mention': return onMention(p)
      case 'conversation_added': {
        const id = str(p.conversationId)
        log.log('[WS] conversation_added:', id)
        if (id) waiting.delete(id)
        void deps.manager.resynchronise(false)
        return
      }
      case 'read_receipt': {
        deps.messages?.()?.handleReadReceiptEvent?.(p)
        const reader = (p.user as Dict | undefined)?.id ?? p.userId
        const conversationId = str(p.conversationId)
        if (conversationId && reader === me) {
          store.updateUnreadCount(conversationId, 0)
          store.clearMentionCount(conversationId)
          const activities = deps.activities?.()
          activities?.markConversationActivitiesRead?.(conversationId)
          void Promise.resolve(activities?.fetchUnreadCount?.(true)).catch(() => undefined)
        }
        return
      }
      case 'reminder': {
        const conversationId = str(p.conversationId)
        const conversation = conversationId ? findCurrent(conversationId) : null
        const messageId = str(p.messageId)
        deps.notify({
          kind: 'mention',
          sound: 'mention',
          notify: 'always',
          title: 'Reminder',
          body: String(p.content ?? ''),
          requested: true,
          onClick: conversation ? openConversation(conversation, messageId ? { highlight: messageId } : {}) : undefined,
        })
        return
      }
      case 'activity': return onActivity(p)
      case 'subscribed':
      case 'unsubscribed':
        log.log(`[WS] ${event}:`)
        return
      case 'error':
        log.warn('[WS] server error:', str(p.message) ?? 'connection error')
        return
      default:
    }
  }

  /** Completes a truncated event from the server's full copy, then routes it. */
  async function complete(event: string, p: Dict): Promise<void> {
    const id = event === 'thread_reply' ? str(p.replyId) : str(p.id)
    const api = deps.api()
    if (!id || !api) return
    completing.add(id)
    try {
      const answer = await api.get<{ message?: Dict }>(`/api/v1/messages/${encodeURIComponent(id)}`)
      const full = answer?.message
      if (!full) throw new Error('no message in the answer')
      // A deletion that overtook the completion wins.
      if (deletedWhileCompleting.has(id)) return
      if (event === 'thread_reply') {
        dispatch(event, { ...p, truncated: false, reply: full })
      }
      else {
        const copy: Dict = { ...full }
        if (p.isBroadcast !== undefined) copy.isBroadcast = p.isBroadcast
        if (p.forwardedFromConversationId !== undefined) copy.forwardedFromConversationId = p.forwardedFromConversationId
        dispatch(event, copy)
      }
    }
    catch (error) {
      log.warn('[WS] could not load truncated message', id, error)
    }
    finally {
      completing.delete(id)
      deletedWhileCompleting.delete(id)
    }
  }

  function route(event: string, payload: unknown): void {
    try {
      const p = payload as Dict | null
      if (p && p.truncated === true && TRUNCATED_EVENTS.has(event)) {
        void complete(event, p)
        return
      }
      dispatch(event, payload)
    }
    catch (error) {
      log.warn('[WS] event failed:', event, error)
    }
  }

  function reset(): void {
    waiting.clear()
    completing.clear()
    deletedWhileCompleting.clear()
    if (threadRecount) clearTimeout(threadRecount)
    if (activityRecount) clearTimeout(activityRecount)
    threadRecount = null
    activityRecount = null
  }

  return { route, reset, waitingConversations: () => new Set(waiting) }
}

export type EventRouter = ReturnType<typeof createEventRouter>
