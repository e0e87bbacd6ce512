// The thread panel's width and its drag handle on the left edge: the width follows the pointer
// (the panel grows as the pointer moves left), clamped to its range; the whole page shows the
// column-resize cursor and selects no text while dragging, and the width is stored once, on
// release, so a drag costs one storage write however long it lasts.
import { getCurrentInstance, onBeforeUnmount, ref } from 'vue'
import { StorageKeys } from '../utils/storage-keys'
import { clampThreadWidth, storedThreadWidth } from '../utils/thread-panel'

const DRAGGING_CLASS = 'k-resizing-columns'

export function useThreadResize(storage: Storage | undefined = globalThis.localStorage, root: HTMLElement | undefined = globalThis.document?.documentElement) {
  let initial = storedThreadWidth(null)
  try {
    initial = storedThreadWidth(storage?.getItem(StorageKeys.threadWidth))
  }
  catch {
    // Storage refused (private mode): the default stands.
  }
  const width = ref(initial)
  const dragging = ref(false)
  let startX = 0
  let startWidth = 0

  function onMove(event: PointerEvent | MouseEvent) {
    width.value = clampThreadWidth(startWidth - (event.clientX - startX))
  }

  function stop() {
    if (!dragging.value) return
    dragging.value = false
    window.removeEventListener('pointermove', onMove)
    window.removeEventListener('pointerup', stop)
    window.removeEventListener('pointercancel', stop)
    root?.classList.remove(DRAGGING_CLASS)
    try {
      storage?.setItem(StorageKeys.threadWidth, String(width.value))
    }
    catch {
      // The width simply is not remembered.
    }
  }

  function start(event: PointerEvent | MouseEvent) {
    if (event.button !== 0 || dragging.value) return
    event.preventDefault()
    startX = event.clientX
    startWidth = width.value
    dragging.value = true
    root?.classList.add(DRAGGING_CLASS)
    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', stop)
    window.addEventListener('pointercancel', stop)
  }

  /** Arrow keys on the focused handle resize by 16 px steps (stored at once). */
  function nudge(delta: number) {
    width.value = clampThreadWidth(width.value + delta)
    try {
      storage?.setItem(StorageKeys.threadWidth, String(width.value))
    }
    catch {
      // Not remembered.
    }
  }

  if (getCurrentInstance()) onBeforeUnmount(stop)
  return { width, dragging, start, stop, nudge }
}
