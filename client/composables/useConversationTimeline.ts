// The conversation page's side of the timeline: opening a conversation (latest page, read
// marking, receipts), the message a link points at, permissions, and what the rows ask for.
// Read marking waits for a visible, focused window; a mark asked for meanwhile is remembered.
import { computed, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { metaValue, type Message } from '~/api/messages'
import type { Conversation } from '~/api/conversations'
import { useAuthStore } from '~/stores/auth'
import { useMessagesStore } from '~/stores/messages'
import { useServersStore } from '~/stores/servers'
import { useToastStore } from '~/stores/toasts'
import { useWorkspaceStore } from '~/stores/workspace'

/** Older pages loaded at most while looking for a linked message. */
export const MAX_PAGES_TO_MESSAGE = 10

const visibleAndFocused = () => document.visibilityState === 'visible' && document.hasFocus()

export function useConversationTimeline(serverUrl: string, conversation: Ref<Conversation | null>) {
  const { t } = useI18n()
  const route = useRoute()
  const router = useRouter()
  const messages = useMessagesStore(serverUrl)
  const workspace = useWorkspaceStore(serverUrl)
  const auth = useAuthStore(serverUrl)
  const servers = useServersStore()
  const toasts = useToastStore()

  const conversationId = computed(() => conversation.value?.id ?? '')
  const currentUserId = computed(() => auth.user?.id ?? null)
  const unreadAtOpen = ref(0)
  const jumpCounter = ref(0)
  const highlightId = ref<string | null>(null)
  /** The thread a link or a row asked to open (the thread panel shows it once it exists). */
  const openThreadId = ref<string | null>(null)
  const canDeleteOthers = ref(false)
  let pendingRead: string | null = null

  const list = computed(() => messages.getMessages(conversationId.value))
  const loaded = computed(() => !!conversationId.value && messages.isLoaded(conversationId.value))
  const hasMore = computed(() => messages.getHasMore(conversationId.value))
  const hasNewer = computed(() => messages.getHasNewer(conversationId.value))
  const isLoading = computed(() => {
    const id = conversationId.value
    return !!id && (messages.isLoadingKind(id, 'latest') || messages.isLoadingKind(id, 'older') || messages.isLoadingKind(id, 'newer'))
  })
  const canPin = computed(() => workspace.isAdmin)

  // Every row takes the map: a new object per arriving message would redraw all of them.
  const memberMap = computed<Record<string, string>>((previous) => {
    const map: Record<string, string> = {}
    for (const m of list.value) if (m.sender?.displayName) map[m.senderId] = m.sender.displayName
    for (const member of workspace.members) {
      const name = member.user?.displayName
      if (name) map[member.userId] = name
    }
    return previous && sameEntries(previous, map) ? previous : map
  })

  function markRead(id: string) {
    if (!id) return
    if (!visibleAndFocused()) {
      pendingRead = id
      return
    }
    pendingRead = null
    void messages.markAsRead(id)
    if (id === conversationId.value) unreadAtOpen.value = 0
  }

  function onAttention() {
    if (!visibleAndFocused()) return
    const id = pendingRead ?? conversationId.value
    if (pendingRead || (workspace.unreadCounts[id] ?? 0) > 0) markRead(id)
  }

  async function refreshPermissions(id: string) {
    const permissions = await workspace.fetchConversationPermissions(id)
    if (id === conversationId.value) canDeleteOthers.value = !!permissions?.canDeleteMessages
  }

  async function open(id: string) {
    highlightId.value = null
    openThreadId.value = null
    canDeleteOthers.value = false
    void refreshPermissions(id)
    const wasDetached = messages.isLoaded(id) && messages.getHasNewer(id)
    unreadAtOpen.value = workspace.unreadCounts[id] ?? 0
    if (!messages.isLoaded(id) || wasDetached) {
      try {
        await messages.fetchMessages(id)
      }
      catch (error) {
        if (id === conversationId.value) toasts.toastApiError(error)
        return
      }
      if (id !== conversationId.value) return
      if (wasDetached) jumpCounter.value++
    }
    markRead(id)
    void messages.fetchReadReceipts(id)
    applyLinkQuery()
  }

  // A link's one-time requests: the highlight leaves the address once taken.
  function applyLinkQuery() {
    const q = route.query
    const value = (key: 'highlight' | 'highlightMessage' | 'openThread' | 'thread') => (typeof q[key] === 'string' ? q[key] as string : null)
    const thread = value('thread') ?? value('openThread')
    if (thread) openThreadId.value = thread
    // Panels name a message `highlightMessage`; with `openThread` the thread panel takes it.
    const highlight = value('highlight') ?? (value('openThread') ? null : value('highlightMessage'))
    if (!highlight) return
    const { highlight: _, highlightMessage: _h, ...rest } = q
    void router.replace({ query: rest })
    void goToMessage(highlight)
  }

  const inList = (id: string) => messages.getMessages(conversationId.value).some(m => m.id === id)
  const oldestServerId = () => messages.getMessages(conversationId.value).find(m => !m.localState)?.id

  async function goToMessage(id: string) {
    const conv = conversationId.value
    if (!conv) return
    const stillHere = () => conv === conversationId.value
    try {
      if (!inList(id) && messages.getHasNewer(conv)) await messages.fetchMessages(conv)
      if (!stillHere()) return
      if (!inList(id)) {
        const target = await messages.fetchMessage(id)
        if (!stillHere()) return
        if (target.replyToId && !target.isBroadcast) {
          openThread(target.replyToId)
          return
        }
        for (let i = 0; i < MAX_PAGES_TO_MESSAGE && !inList(id) && messages.getHasMore(conv); i++) {
          const before = oldestServerId()
          if (!before) break
          await messages.fetchMessages(conv, before)
          if (!stillHere()) return
        }
      }
    }
    catch (error) {
      if (stillHere()) toasts.toastApiError(error)
      return
    }
    highlightId.value = null
    highlightId.value = id
  }

  // The thread panel is not built yet: the address names the thread so it can be shared.
  function openThread(parentId: string) {
    openThreadId.value = parentId
    // The highlight that led here may still stand in the address: it is taken now.
    const { highlight: _, ...rest } = route.query
    void router.replace({ query: { ...rest, thread: parentId } })
  }

  function messageLink(m: Message): string {
    const server = servers.servers.find(s => s.url === serverUrl)
    const origin = (server?.appUrl || serverUrl).replace(/\/+$/, '')
    const query = m.replyToId ? `?thread=${encodeURIComponent(m.replyToId)}&highlight=${encodeURIComponent(m.id)}` : `?highlight=${encodeURIComponent(m.id)}`
    return `${origin}${route.path}${query}`
  }

  async function loadMore() {
    const conv = conversationId.value
    const before = oldestServerId()
    if (!conv || !before) return
    await messages.fetchMessages(conv, before).catch(() => undefined)
  }

  async function loadNewer() {
    const conv = conversationId.value
    if (!conv) return
    await messages.fetchNewerMessages(conv).catch(() => undefined)
    if (conv === conversationId.value && !messages.getHasNewer(conv)) markRead(conv)
  }

  async function loadLatest() {
    const conv = conversationId.value
    try {
      await messages.fetchMessages(conv)
    }
    catch {
      if (conv === conversationId.value) toasts.notify('error', t('workspace.chat.loadLatestError'))
      return
    }
    if (conv === conversationId.value) {
      jumpCounter.value++
      markRead(conv)
    }
  }

  async function guarded(action: () => Promise<unknown>) {
    try {
      await action()
    }
    catch (error) {
      toasts.toastApiError(error)
    }
  }

  const rowActions = {
    deleteMessage: (m: Message) => guarded(() => messages.deleteMessage(m.id, m.conversationId)),
    toggleReaction: (m: Message, emoji: string) => guarded(() => messages.toggleReaction(m.id, emoji)),
    removeLinkPreview: (m: Message, previewId: string) => guarded(() => messages.removeLinkPreview(m, previewId)),
    retry: (m: Message) => guarded(() => messages.retryLocalMessage(m)),
    discard: (m: Message) => messages.discardLocalMessage(m),
    bulkDelete: (ids: string[]) => guarded(async () => {
      const result = await messages.bulkDeleteMessages(conversationId.value, ids)
      const skipped = result.skippedIds.length
      if (skipped > 0) toasts.notify('info', t('workspace.chat.bulkDeleteSkipped', { count: skipped }))
    }),
    openThread,
    replyMessage: (m: Message) => openThread(m.replyToId ?? m.id),
    goToMessage: (id: string) => void goToMessage(id),
  }

  let opening = false
  watch(conversationId, async (id) => {
    if (!id) return
    opening = true
    try {
      await open(id)
    }
    finally {
      opening = false
    }
  }, { immediate: true })

  // A link to a message of the open conversation (the info panel, a pasted address).
  watch(() => route.query.highlight ?? route.query.highlightMessage, (value) => {
    if (typeof value === 'string' && !opening && conversationId.value) applyLinkQuery()
  })

  // A role change of the user (the newest row says so) can change what they may delete.
  watch(() => list.value[list.value.length - 1], (m) => {
    if (!m || m.type !== 'system' || metaValue(m, 'system_action', 'systemAction') !== 'member_role_changed') return
    const params = metaValue<Record<string, unknown>>(m, 'system_params', 'systemParams')
    if (params?.targetUserId === currentUserId.value) void refreshPermissions(m.conversationId)
  })

  onMounted(() => {
    window.addEventListener('focus', onAttention)
    document.addEventListener('visibilitychange', onAttention)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('focus', onAttention)
    document.removeEventListener('visibilitychange', onAttention)
  })

  return {
    messages,
    list,
    loaded,
    hasMore,
    hasNewer,
    isLoading,
    liveArrivals: computed(() => messages.getLiveArrivals(conversationId.value)),
    readReceipts: computed(() => messages.getReadReceipts(conversationId.value)),
    currentUserId,
    unreadAtOpen,
    jumpCounter,
    highlightId,
    openThreadId,
    canPin,
    canDeleteOthers,
    memberMap,
    messageLink,
    loadMore,
    loadNewer,
    loadLatest,
    rowActions,
  }
}

function sameEntries(a: Record<string, string>, b: Record<string, string>): boolean {
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every(k => a[k] === b[k])
}
