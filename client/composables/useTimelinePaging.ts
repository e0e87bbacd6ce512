// Paging triggers: a sentinel at each end of the timeline, watched by intersection (200 px ahead)
// rather than by scroll events. The newer side never asks twice for the same newest message
// within 3 s; a repeat waits until then.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue'

export const PAGING_MARGIN_PX = 200
export const NEWER_REPEAT_MS = 3000

export interface TimelinePagingOptions {
  container: Ref<HTMLElement | null>
  top: Ref<HTMLElement | null>
  bottom: Ref<HTMLElement | null>
  canLoadOlder: () => boolean
  canLoadNewer: () => boolean
  newestId: () => string | null
  loadOlder: () => void
  loadNewer: () => void
}

export function useTimelinePaging(o: TimelinePagingOptions) {
  let topNear = false
  let bottomNear = false
  let lastNewer: { id: string | null, at: number } | null = null
  let deferred: ReturnType<typeof setTimeout> | undefined
  let observer: IntersectionObserver | null = null

  // The observer's last word may be stale right after rows came in: confirm with the layout.
  function near(el: HTMLElement | null): boolean {
    const box = o.container.value
    if (!el || !box) return false
    const rect = el.getBoundingClientRect()
    const area = box.getBoundingClientRect()
    return rect.bottom >= area.top - PAGING_MARGIN_PX && rect.top <= area.bottom + PAGING_MARGIN_PX
  }

  function check() {
    if (topNear && o.canLoadOlder() && near(o.top.value)) o.loadOlder()
    if (bottomNear && o.canLoadNewer() && near(o.bottom.value)) {
      const id = o.newestId()
      const now = Date.now()
      if (lastNewer && lastNewer.id === id && now - lastNewer.at < NEWER_REPEAT_MS) {
        if (!deferred) {
          deferred = setTimeout(() => {
            deferred = undefined
            check()
          }, NEWER_REPEAT_MS - (now - lastNewer.at))
        }
        return
      }
      lastNewer = { id, at: now }
      o.loadNewer()
    }
  }

  onMounted(() => {
    if (!o.container.value || typeof IntersectionObserver === 'undefined') return
    observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.target === o.top.value) topNear = entry.isIntersecting
        if (entry.target === o.bottom.value) bottomNear = entry.isIntersecting
      }
      check()
    }, { root: o.container.value, rootMargin: `${PAGING_MARGIN_PX}px 0px ${PAGING_MARGIN_PX}px 0px` })
    if (o.top.value) observer.observe(o.top.value)
    if (o.bottom.value) observer.observe(o.bottom.value)
  })

  // A sentinel still in reach when a load ends (or paging becomes possible) asks again, once
  // the new rows are laid out and the place is corrected.
  watch([o.canLoadOlder, o.canLoadNewer], check, { flush: 'post' })

  onBeforeUnmount(() => {
    observer?.disconnect()
    clearTimeout(deferred)
  })

  return { check }
}
