// Where the timeline stands: the first placement (unread divider or bottom), the remembered
// place of each conversation, sticking to the bottom while content grows, and holding the
// watched row still when rows come or go above it. Scroll state is read once per frame.
import { nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'

export const AT_BOTTOM_PX = 160
const DIVIDER_MIN_TOP_PX = 48
const DIVIDER_PLACE_PX = 72
const CENTRING_MS = 1500

type Anchor = { atBottom: true } | { atBottom: false, id: string, offset: number }

// Per conversation, for the client run: where the user left each timeline.
const anchors = new Map<string, Anchor>()

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches
}

export interface TimelineScrollOptions {
  container: Ref<HTMLElement | null>
  content: Ref<HTMLElement | null>
  conversationId: () => string
  /** Changes whenever rows are added, removed or replaced. */
  listSignature: () => string
  rowCount: () => number
  detached: () => boolean
  /** The latest page is in: the first placement may run. */
  ready: () => boolean
  dividerId: () => string | null
}

export function useTimelineScroll(o: TimelineScrollOptions) {
  const atBottom = ref(true)
  const farFromBottom = ref(false)
  const positioned = ref(false)
  let frame = 0
  // A row being centred: rows landing meanwhile would cut a smooth scroll short.
  let centring: { id: string, until: number } | null = null
  let watched: { id: string, offset: number } | null = null
  let resizeObserver: ResizeObserver | null = null

  const sticking = () => !positioned.value || (atBottom.value && !o.detached())

  function rowElement(id: string): HTMLElement | null {
    return o.content.value?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(id)}"]`) ?? null
  }

  /** The first row whose bottom is below the viewport top, and its offset from that top. */
  function firstVisibleRow(): { id: string, offset: number } | null {
    const box = o.container.value
    if (!box || !o.content.value) return null
    const top = box.getBoundingClientRect().top
    const rows = o.content.value.querySelectorAll<HTMLElement>('[data-message-id]')
    // Rows are in order: search for the first one ending below the top.
    let lo = 0
    let hi = rows.length - 1
    let found = -1
    while (lo <= hi) {
      const mid = (lo + hi) >> 1
      if (rows[mid]!.getBoundingClientRect().bottom > top) {
        found = mid
        hi = mid - 1
      }
      else lo = mid + 1
    }
    if (found < 0) return null
    const row = rows[found]!
    return { id: row.dataset.messageId!, offset: row.getBoundingClientRect().top - top }
  }

  function restoreRow(target: { id: string, offset: number }): boolean {
    const box = o.container.value
    const row = rowElement(target.id)
    if (!box || !row) return false
    const delta = row.getBoundingClientRect().top - box.getBoundingClientRect().top - target.offset
    if (Math.abs(delta) >= 1) box.scrollTop += delta
    return true
  }

  function measure() {
    frame = 0
    const box = o.container.value
    if (!box) return
    const distance = box.scrollHeight - box.scrollTop - box.clientHeight
    atBottom.value = distance < AT_BOTTOM_PX
    farFromBottom.value = distance > box.clientHeight
    watched = positioned.value && !sticking() ? firstVisibleRow() : null
  }

  function scheduleMeasure() {
    if (!frame) frame = requestAnimationFrame(measure)
  }

  function scrollToBottom(smooth = false) {
    const box = o.container.value
    if (!box) return
    if (smooth && !prefersReducedMotion()) box.scrollTo({ top: box.scrollHeight, behavior: 'smooth' })
    else box.scrollTop = box.scrollHeight
    atBottom.value = true
    farFromBottom.value = false
    scheduleMeasure()
  }

  function placeInitially() {
    const box = o.container.value
    const dividerId = o.dividerId()
    const divider = dividerId ? o.content.value?.querySelector<HTMLElement>('[data-test="unread-divider"]') : null
    if (!box) return
    if (divider) {
      const boxRect = box.getBoundingClientRect()
      const rect = divider.getBoundingClientRect()
      const fullyVisible = rect.top - boxRect.top >= DIVIDER_MIN_TOP_PX && rect.bottom <= boxRect.bottom
      if (!fullyVisible) {
        box.scrollTop += rect.top - boxRect.top - DIVIDER_PLACE_PX
        return
      }
    }
    box.scrollTop = box.scrollHeight
  }

  function place() {
    const anchor = anchors.get(o.conversationId())
    const apply = () => {
      if (!anchor || anchor.atBottom || !restoreRow(anchor)) placeInitially()
    }
    void nextTick(() => {
      apply()
      requestAnimationFrame(() => {
        apply()
        positioned.value = true
        measure()
      })
    })
  }

  function rememberPlace(conversationId: string) {
    if (!conversationId || !positioned.value) return
    const box = o.container.value
    if (!box) return
    const distance = box.scrollHeight - box.scrollTop - box.clientHeight
    const row = firstVisibleRow()
    anchors.set(conversationId, distance < AT_BOTTOM_PX && !o.detached() ? { atBottom: true } : row ? { atBottom: false, ...row } : { atBottom: true })
  }

  // Leaving a conversation: remember its place while its rows are still on screen.
  watch(o.conversationId, (_next, previous) => {
    rememberPlace(previous)
    positioned.value = false
    atBottom.value = true
    watched = null
  }, { flush: 'pre' })

  watch([o.ready, o.rowCount, o.conversationId], () => {
    if (!positioned.value && o.ready()) {
      if (o.rowCount() === 0) positioned.value = true
      else place()
    }
  }, { immediate: true, flush: 'post' })

  // Rows change: measure the watched row before the update and put it back after it.
  let before: { id: string, offset: number } | null = null
  watch(o.listSignature, () => {
    before = positioned.value && !sticking() ? firstVisibleRow() : null
  }, { flush: 'pre' })
  watch(o.listSignature, () => {
    if (!positioned.value) return
    if (centring && Date.now() < centring.until) {
      rowElement(centring.id)?.scrollIntoView({ block: 'center' })
      before = null
    }
    else if (before) {
      restoreRow(before)
      before = null
    }
    else if (sticking()) scrollToBottom()
    scheduleMeasure()
  }, { flush: 'post' })

  // Images and late layout: keep the bottom, or keep the watched row where it was.
  function onResize() {
    if (!o.container.value) return
    if (centring && Date.now() < centring.until) rowElement(centring.id)?.scrollIntoView({ block: 'center' })
    else if (sticking()) o.container.value.scrollTop = o.container.value.scrollHeight
    else if (watched) restoreRow(watched)
    scheduleMeasure()
  }

  onMounted(() => {
    if (typeof ResizeObserver === 'undefined') return
    resizeObserver = new ResizeObserver(onResize)
    if (o.container.value) resizeObserver.observe(o.container.value)
    if (o.content.value) resizeObserver.observe(o.content.value)
  })

  onBeforeUnmount(() => {
    rememberPlace(o.conversationId())
    resizeObserver?.disconnect()
    if (frame) cancelAnimationFrame(frame)
  })

  /** Centres a row, smoothly unless the user prefers reduced motion. */
  function centre(id: string) {
    centring = { id, until: Date.now() + CENTRING_MS }
    atBottom.value = false
    rowElement(id)?.scrollIntoView({ block: 'center', behavior: prefersReducedMotion() ? 'auto' : 'smooth' })
    scheduleMeasure()
  }

  return { atBottom, farFromBottom, positioned, onScroll: scheduleMeasure, scrollToBottom, centre, rowElement }
}
