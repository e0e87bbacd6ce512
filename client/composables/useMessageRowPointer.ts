// How a message row answers the pointer: which clicks open the thread, touch taps that pin the
// toolbar, and where a pointer-following toolbar sits.
import { onBeforeUnmount, ref, type Ref } from 'vue'
import { FOLLOW_MIN_ROW_WIDTH, followPlacement, type FollowPlacement } from '~/utils/message-actions'

/** Clicks on these stay theirs: controls, links, media, mentions and editable text. */
export const ROW_CLICK_IGNORED = [
  'a', 'button', 'input', 'textarea', 'select', 'label', 'summary', 'img', 'video', 'audio', 'picture', 'canvas', 'svg',
  '.mention', '[contenteditable="true"]', '[contenteditable=""]', '[role="button"]', '[role="menu"]', '[role="dialog"]',
  '[role="toolbar"]', 'dialog', '.m-message-text--clipped',
].join(', ')

/** A click opens the thread only if no text got selected in this time (a double-click selects). */
export const THREAD_CLICK_DELAY = 250

export interface RowClickHandlers {
  /** Selection mode: toggle the row. */
  toggleSelected: () => void
  /** Open the thread (of the parent for a reply). */
  openThread: () => void
}

export function useRowClick(root: Ref<HTMLElement | null>, options: {
  isLocal: () => boolean
  selectionMode: () => boolean
  opensThread: () => boolean
}, handlers: RowClickHandlers) {
  const active = ref(false)
  let pointerType = 'mouse'
  let timer: ReturnType<typeof setTimeout> | undefined

  function onOutside(event: PointerEvent) {
    if (root.value?.contains(event.target as Node)) return
    active.value = false
    document.removeEventListener('pointerdown', onOutside, true)
  }

  function onPointerDown(event: PointerEvent) {
    pointerType = event.pointerType || 'mouse'
  }

  function onClick(event: MouseEvent) {
    if (options.isLocal()) return
    if (options.selectionMode()) {
      handlers.toggleSelected()
      return
    }
    const target = event.target as Element | null
    if (!target || target.closest(ROW_CLICK_IGNORED)) return
    if (pointerType === 'touch' || pointerType === 'pen') {
      active.value = !active.value
      if (active.value) document.addEventListener('pointerdown', onOutside, true)
      return
    }
    if (!options.opensThread()) return
    clearTimeout(timer)
    timer = setTimeout(() => {
      if (window.getSelection()?.toString().trim()) return
      handlers.openThread()
    }, THREAD_CLICK_DELAY)
  }

  onBeforeUnmount(() => {
    clearTimeout(timer)
    document.removeEventListener('pointerdown', onOutside, true)
  })

  return { active, onPointerDown, onClick }
}

/** Right edge of the text and inline images inside `body`, relative to `row`'s left edge. */
function textRight(body: HTMLElement | null, rowLeft: number): number {
  if (!body) return 0
  // Text runs and images only: block boxes span the whole row whatever their text.
  let right = 0
  const range = document.createRange()
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.nodeValue?.trim()) continue
    range.selectNodeContents(node)
    for (const rect of range.getClientRects()) if (rect.width > 0) right = Math.max(right, rect.right - rowLeft)
  }
  for (const image of body.querySelectorAll('img')) {
    const rect = image.getBoundingClientRect()
    if (rect.width > 0) right = Math.max(right, rect.right - rowLeft)
  }
  return right
}

export function useFollowToolbar(root: Ref<HTMLElement | null>, body: () => HTMLElement | null, toolbar: () => HTMLElement | null, enabled: () => boolean) {
  const placement = ref<FollowPlacement | null>(null)
  let frame = 0
  let lastX = 0
  let overToolbar = false

  function update() {
    frame = 0
    const row = root.value
    const bar = toolbar()
    if (!row || !bar || !enabled()) {
      placement.value = null
      return
    }
    const rect = row.getBoundingClientRect()
    if (rect.width < FOLLOW_MIN_ROW_WIDTH) {
      placement.value = null
      return
    }
    const next = followPlacement({
      pointerX: lastX - rect.left,
      rowWidth: rect.width,
      toolbarWidth: bar.offsetWidth,
      textRight: textRight(body(), rect.left),
      currentLeft: placement.value?.left ?? null,
      overToolbar,
    }, placement.value)
    if (next) placement.value = next
  }

  // One measurement per frame however fast the pointer moves.
  function onMove(event: MouseEvent) {
    lastX = event.clientX
    overToolbar = !!toolbar()?.contains(event.target as Node)
    if (!frame) frame = requestAnimationFrame(update)
  }

  function reset() {
    placement.value = null
  }

  onBeforeUnmount(() => cancelAnimationFrame(frame))
  return { placement, onMove, reset }
}
