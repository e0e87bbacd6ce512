// The sidebar's resize handle: a pointer drag (captured, so it keeps following outside the
// handle) or the arrow keys on the focused handle. The width is written when a drag ends.
import { onBeforeUnmount, ref } from 'vue'
import {
  SIDEBAR_MAX_WIDTH,
  SIDEBAR_MIN_WIDTH,
  clampSidebarWidth,
  readStoredSidebarWidth,
  startSidebarWidth,
  writeSidebarWidth,
} from '../utils/sidebar-width'

const KEY_STEP = 16

export function useSidebarResize() {
  const width = ref(startSidebarWidth(readStoredSidebarWidth()))
  const dragging = ref(false)
  let startX = 0
  let startWidth = 0
  let saved: { cursor: string, userSelect: string } | null = null

  function setPageDragStyle(on: boolean) {
    const style = globalThis.document?.body?.style
    if (!style) return
    if (on) {
      saved = { cursor: style.cursor, userSelect: style.userSelect }
      style.cursor = 'col-resize'
      style.userSelect = 'none'
    }
    else if (saved) {
      style.cursor = saved.cursor
      style.userSelect = saved.userSelect
      saved = null
    }
  }

  function onPointerDown(event: PointerEvent) {
    if (event.button !== 0) return
    event.preventDefault()
    const handle = event.currentTarget as HTMLElement
    handle.setPointerCapture?.(event.pointerId)
    startX = event.clientX
    startWidth = width.value
    dragging.value = true
    setPageDragStyle(true)
  }

  function onPointerMove(event: PointerEvent) {
    if (!dragging.value) return
    width.value = clampSidebarWidth(startWidth + event.clientX - startX)
  }

  function onPointerUp(event: PointerEvent) {
    if (!dragging.value) return
    dragging.value = false
    const handle = event.currentTarget as HTMLElement
    if (handle.hasPointerCapture?.(event.pointerId)) handle.releasePointerCapture(event.pointerId)
    setPageDragStyle(false)
    writeSidebarWidth(width.value)
  }

  function onKeyDown(event: KeyboardEvent) {
    const next = {
      ArrowLeft: width.value - KEY_STEP,
      ArrowRight: width.value + KEY_STEP,
      Home: SIDEBAR_MIN_WIDTH,
      End: SIDEBAR_MAX_WIDTH,
    }[event.key]
    if (next === undefined) return
    event.preventDefault()
    width.value = clampSidebarWidth(next)
    writeSidebarWidth(width.value)
  }

  // Unmounted mid-drag (the route changed): give the page its cursor and selection back.
  onBeforeUnmount(() => {
    if (dragging.value) setPageDragStyle(false)
  })

  return { width, dragging, onPointerDown, onPointerMove, onPointerUp, onKeyDown, min: SIDEBAR_MIN_WIDTH, max: SIDEBAR_MAX_WIDTH }
}
