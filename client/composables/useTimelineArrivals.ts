// What the timeline does when messages come in: counts them for the jump button while the
// user reads further up, tells assistive technology about the newest one from someone else,
// and lets the last two new rows slide in when the user was at the bottom.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import type { Message } from '~/api/messages'

export const ENTRY_ANIMATION_MS = 200

export interface TimelineArrivalOptions {
  messages: () => readonly Message[]
  conversationId: () => string
  liveArrivals: () => number
  detached: () => boolean
  atBottom: Ref<boolean>
  positioned: Ref<boolean>
  currentUserId: () => string | null
  highlightedId: () => string | null
  /** The announcement text for a message ("Name: text"). */
  announce: (m: Message) => string
}

export function useTimelineArrivals(o: TimelineArrivalOptions) {
  const newCount = ref(0)
  const announcement = ref('')
  const entering = ref(new Set<string>())
  let enterTimer: ReturnType<typeof setTimeout> | undefined

  watch(o.conversationId, () => {
    newCount.value = 0
    announcement.value = ''
    entering.value = new Set()
  })

  watch(o.liveArrivals, (count, previous) => {
    const grown = count - (previous ?? count)
    if (grown > 0 && (!o.atBottom.value || o.detached())) newCount.value += grown
  })

  watch([o.atBottom, o.detached], ([bottom, detached]) => {
    if (bottom && !detached) newCount.value = 0
  })

  // The newest message changes: look at what came after the previous newest one.
  watch(() => {
    const list = o.messages()
    return [o.conversationId(), list[list.length - 1]?.id ?? null] as const
  }, ([conversation, newest], [previousConversation, previousNewest]) => {
    if (conversation !== previousConversation || !newest || !previousNewest || !o.positioned.value) return
    if (o.detached()) return
    const list = o.messages()
    const from = list.findIndex(m => m.id === previousNewest)
    if (from < 0) return
    const added = list.slice(from + 1)
    const me = o.currentUserId()
    const other = [...added].reverse().find(m => m.type !== 'system' && m.senderId !== me && !m.localState)
    if (other) announcement.value = o.announce(other)
    if (o.atBottom.value) {
      const highlighted = o.highlightedId()
      entering.value = new Set(added.slice(-2).filter(m => m.id !== highlighted).map(m => m.clientKey ?? m.id))
      clearTimeout(enterTimer)
      enterTimer = setTimeout(() => (entering.value = new Set()), ENTRY_ANIMATION_MS)
    }
  })

  onBeforeUnmount(() => clearTimeout(enterTimer))

  return { newCount, announcement, entering, resetCount: () => (newCount.value = 0) }
}
