// Where a row's context menu opens, and when the browser's own menu is left alone: in fields,
// on media, on links outside the body, and when the user selected text in the row.
import { nextTick, ref, type Ref } from 'vue'

export interface RowMenu { x: number, y: number, link: HTMLAnchorElement | null }

const NATIVE_MENU = 'input, textarea, select, [contenteditable="true"], video, audio, img, dialog, [role="dialog"]'

export function useMessageContextMenu(root: Ref<HTMLElement | null>, body: Ref<HTMLElement | null>, enabled: () => boolean) {
  const menu = ref<RowMenu | null>(null)

  function onContextMenu(event: MouseEvent) {
    if (!enabled()) return
    const target = event.target as Element | null
    if (!target || target.closest(NATIVE_MENU)) return
    const inBody = !!body.value?.contains(target)
    const link = target.closest<HTMLAnchorElement>('a[href]')
    if (link && !inBody) return
    const selection = window.getSelection()
    if (selection && !selection.isCollapsed && selection.toString().trim() && root.value?.contains(selection.anchorNode)) return
    event.preventDefault()
    // The keyboard's menu key reports no pointer position: open at the row.
    const rect = root.value?.getBoundingClientRect()
    const x = event.clientX || (rect ? rect.left + 48 : 0)
    const y = event.clientY || (rect ? rect.top + 8 : 0)
    menu.value = { x, y, link: inBody ? link : null }
  }

  function closeMenu(refocus = true) {
    menu.value = null
    if (refocus) void nextTick(() => root.value?.focus())
  }

  return { menu, onContextMenu, closeMenu }
}
