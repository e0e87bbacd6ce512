// A scroll offset kept in memory per key (the sidebar's list, per workspace): saved on every
// scroll, put back when the element is built again. The list often fills in after mounting,
// so the offset is re-applied as content grows until the user scrolls themself.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue'

const offsets = new Map<string, number>()

export function rememberedOffset(key: string): number | undefined {
  return offsets.get(key)
}

export function useRememberedScroll(element: Ref<HTMLElement | null>, key: Ref<string | null>, content: () => unknown) {
  let restoring = false

  function apply() {
    const el = element.value
    if (!el) {
      restoring = false
      return
    }
    // A list never scrolled starts at the top, not where another workspace's list was.
    const target = (key.value ? offsets.get(key.value) : undefined) ?? 0
    el.scrollTop = target
    // Reached: later scroll events are the user's.
    if (Math.abs(el.scrollTop - target) < 1) restoring = false
  }

  function start() {
    restoring = true
    requestAnimationFrame(apply)
  }

  function onScroll() {
    const el = element.value
    if (!el || !key.value) return
    if (restoring) return
    offsets.set(key.value, el.scrollTop)
  }

  function stopRestoring() {
    restoring = false
  }

  const inputs = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const
  onMounted(() => {
    const el = element.value
    if (!el) return
    el.addEventListener('scroll', onScroll, { passive: true })
    for (const name of inputs) el.addEventListener(name, stopRestoring, { passive: true })
    start()
  })
  onBeforeUnmount(() => {
    const el = element.value
    if (!el) return
    el.removeEventListener('scroll', onScroll)
    for (const name of inputs) el.removeEventListener(name, stopRestoring)
  })

  watch(key, () => start())
  watch(content, () => {
    if (restoring) requestAnimationFrame(apply)
  }, { flush: 'post' })
}
