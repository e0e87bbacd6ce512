// A composer panel opened from a toolbar button: placed against the button, closed by Escape or
// a press elsewhere, after which the keyboard focus goes back to the button.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { placeAboveEnd, viewportSize } from '~/utils/popover-place'

export interface AnchoredPanelOptions {
  open: () => boolean
  anchor: () => HTMLElement | null | undefined
  panel: Ref<HTMLElement | null>
  /** The panel's size for placing it (the height may be measured once it is drawn). */
  size: () => { width: number, height: number }
  close: () => void
  /** Runs once the panel is drawn and placed (to move the focus into it). */
  shown?: () => void
}

const MARGIN = 8

export function useAnchoredPanel(options: AnchoredPanelOptions) {
  const position = ref({ left: MARGIN, top: MARGIN })

  function place(): void {
    const { width, height } = options.size()
    const viewport = viewportSize()
    const rect = options.anchor()?.getBoundingClientRect()
    // Without a button, the corner where the composer's buttons are.
    const fallback = { left: viewport.width, right: viewport.width, top: viewport.height, bottom: viewport.height }
    position.value = placeAboveEnd(rect ?? fallback, width, height, viewport, MARGIN)
  }

  function dismiss(): void {
    options.close()
    options.anchor()?.focus()
  }

  function onPointerDown(event: PointerEvent): void {
    const target = event.target as Node | null
    // The button itself toggles the panel.
    if (!target || options.panel.value?.contains(target) || options.anchor()?.contains(target)) return
    dismiss()
  }

  function onKeydown(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.stopPropagation()
    dismiss()
  }

  function listen(on: boolean): void {
    if (on) {
      document.addEventListener('pointerdown', onPointerDown, true)
      window.addEventListener('resize', place)
    }
    else {
      document.removeEventListener('pointerdown', onPointerDown, true)
      window.removeEventListener('resize', place)
    }
  }

  watch(options.open, listen, { immediate: true })
  // The panel is drawn some time after `open` turns true (teleported, maybe lazily mounted).
  watch(options.panel, (el) => {
    if (!el) return
    place()
    options.shown?.()
  }, { flush: 'post' })

  onBeforeUnmount(() => listen(false))

  return { position, place, dismiss, onKeydown }
}
