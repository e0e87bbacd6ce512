// Copies a text and says so for 2 s on the control that did it (`key` names that control).
import { onBeforeUnmount, ref } from 'vue'

export const COPY_FEEDBACK_MS = 2000

export function useCopyFeedback() {
  const copied = ref<string | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(text: string, key = 'default'): Promise<boolean> {
    try {
      await navigator.clipboard.writeText(text)
    }
    catch {
      return false
    }
    copied.value = key
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = null), COPY_FEEDBACK_MS)
    return true
  }

  onBeforeUnmount(() => clearTimeout(timer))
  return { copied, copy }
}
