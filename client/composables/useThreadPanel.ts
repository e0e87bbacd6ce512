// The conversation page's open thread: which parent the address or a row names, its data in
// the messages store, read marking when it opens, and what the panel asks for. A parent of
// another conversation (a pasted or forged `thread`) is shown as nothing.
import { computed, ref, watch } from 'vue'
import type { Message } from '~/api/messages'
import type { useConversationTimeline } from '~/composables/useConversationTimeline'
import type { ThreadReplySend } from '~/components/organisms/threads/OThreadPanel.vue'
import { useToastStore } from '~/stores/toasts'
import type { BodyFormat } from '~/utils/composer-types'

export function useThreadPanel(timeline: ReturnType<typeof useConversationTimeline>, conversationId: () => string | null) {
  const route = useRoute()
  const router = useRouter()
  const toasts = useToastStore()
  const messages = timeline.messages
  const parentId = timeline.openThreadId
  /** The reply a link asked to show inside the thread. */
  const highlightId = ref<string | null>(null)

  const cachedParent = computed(() => (parentId.value ? messages.getThreadParent(parentId.value) : null))
  const foreign = computed(() => !!cachedParent.value && cachedParent.value.conversationId !== conversationId())
  const parent = computed(() => (foreign.value ? null : cachedParent.value))
  const replies = computed(() => (parentId.value && !foreign.value ? messages.getThreadReplies(parentId.value) : []))
  const hasOlder = computed(() => !!parentId.value && !foreign.value && messages.hasOlderThreadReplies(parentId.value))

  watch(parentId, (id, previous) => {
    if (id === previous) return
    if (!id) {
      messages.clearThread()
      messages.setActiveThread(null)
      highlightId.value = null
      return
    }
    // The realtime client learns of it and has the thread marked read.
    messages.setActiveThread(id)
    // A failed fetch leaves the panel empty; the store clears its loading flag.
    messages.fetchThread(id).catch(() => undefined)
  }, { immediate: true })

  // A link's `openThread` with `highlightMessage`: the thread opens at that reply, the timeline
  // jumps to the parent, and both leave the address (which keeps `thread`).
  watch(() => [route.query.openThread, route.query.highlightMessage], ([open, highlight]) => {
    if (typeof open !== 'string' || !open) return
    parentId.value = open
    highlightId.value = typeof highlight === 'string' ? highlight : null
    if (highlightId.value) timeline.rowActions.goToMessage(open)
    const { openThread: _o, highlightMessage: _h, ...rest } = route.query
    void router.replace({ query: { ...rest, thread: open } })
  }, { immediate: true })

  function close() {
    parentId.value = null
    const { thread: _, ...rest } = route.query
    if ('thread' in route.query) void router.replace({ query: rest })
  }

  async function send(reply: ThreadReplySend): Promise<void> {
    const id = parentId.value
    if (!id) return
    await messages.sendThreadReply(id, reply.content, {
      format: reply.format,
      quotedMessageId: reply.quotedMessageId,
      attachmentIds: reply.attachmentIds,
      alsoSendToConversation: reply.alsoSendToConversation,
    })
  }

  async function edit(id: string, content: string, format: BodyFormat): Promise<void> {
    await messages.editMessage(id, content, format)
  }

  // A reply stands for its thread: the parent holds the current follow state.
  async function toggleFollow(m: Message) {
    const following = (m.replyToId && m.replyToId === parent.value?.id ? parent.value : m).isFollowing
    try {
      if (following) await messages.unfollowMessage(m.id)
      else await messages.followMessage(m.id)
    }
    catch (error) {
      toasts.toastApiError(error)
    }
  }

  function loadOlder() {
    const id = parentId.value
    if (id) messages.fetchOlderThreadReplies(id).catch(() => undefined)
  }

  return {
    parentId,
    parent,
    replies,
    hasOlder,
    highlightId,
    loading: computed(() => messages.threadLoading),
    loadingOlder: computed(() => messages.threadLoadingOlder),
    close,
    send,
    edit,
    toggleFollow,
    loadOlder,
  }
}
