// Opens after the pointer rested for `openMs`, closes `closeMs` after it left; moving between
// the trigger and what it opened (both call enter/leave) keeps it open.
import { onBeforeUnmount, ref } from 'vue'

export function useHoverIntent(openMs: number, closeMs: number) {
  const open = ref(false)
  let openTimer: ReturnType<typeof setTimeout> | undefined
  let closeTimer: ReturnType<typeof setTimeout> | undefined

  function enter() {
    clearTimeout(closeTimer)
    if (open.value) return
    clearTimeout(openTimer)
    openTimer = setTimeout(() => (open.value = true), openMs)
  }

  function leave() {
    clearTimeout(openTimer)
    clearTimeout(closeTimer)
    closeTimer = setTimeout(() => (open.value = false), closeMs)
  }

  function close() {
    clearTimeout(openTimer)
    clearTimeout(closeTimer)
    open.value = false
  }

  onBeforeUnmount(close)
  return { open, enter, leave, close }
}
