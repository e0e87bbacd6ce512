// What the status selector and the custom status dialog send, and the recent list they keep.
// Failures are logged; on the conversation page they are also shown.
import { ref } from 'vue'
import { useAuthStore } from '~/stores/auth'
import { useToastStore } from '~/stores/toasts'
import { readRecentStatuses, rememberRecentStatus } from '~/utils/recent-statuses'
import { durationMinutes, type DurationKey, type RecentStatus } from '~/utils/status-expiry'
import type { StatusUpdate } from '~/api/auth'

export interface CustomStatusChoice {
  emoji: string | null
  text: string
  duration: DurationKey
}

export function useStatusActions(serverUrl: string, options: { toast: boolean } = { toast: true }) {
  const auth = useAuthStore(serverUrl)
  const toasts = useToastStore()
  const recent = ref<RecentStatus[]>(readRecentStatuses(serverUrl))

  async function send(update: StatusUpdate, failure: string): Promise<boolean> {
    try {
      await auth.updateUserStatus(update)
      return true
    }
    catch (error) {
      console.warn(failure, error)
      if (options.toast) toasts.toastApiError(error)
      return false
    }
  }

  // An explicit availability also removes the custom status.
  const setAvailability = (status: string) =>
    send({ availability: status, clearCustomStatus: true }, '[Status] Failed to update availability:')

  const clearCustom = () => send({ clearCustomStatus: true }, '[Status] Failed to clear custom status:')

  async function saveCustom(choice: CustomStatusChoice): Promise<boolean> {
    const text = choice.text.trim() || null
    const minutes = durationMinutes(choice.duration, Date.now(), auth.user?.statusExpiresAt)
    const ok = await send({ statusEmoji: choice.emoji, statusText: text, statusDurationMinutes: minutes }, '[Status] Failed to save custom status:')
    if (ok) {
      // "keep" is no duration of its own: the identical entry's, if any.
      const duration = choice.duration === 'keep'
        ? recent.value.find(r => r.emoji === choice.emoji && r.text === text)?.duration
        : choice.duration
      recent.value = rememberRecentStatus(serverUrl, { emoji: choice.emoji, text, ...(duration ? { duration } : {}) })
    }
    return ok
  }

  async function applyRecent(entry: RecentStatus): Promise<boolean> {
    const update: StatusUpdate = { statusEmoji: entry.emoji, statusText: entry.text }
    // Worked out at the click: "today" from a list written yesterday still means today.
    if (entry.duration) update.statusDurationMinutes = durationMinutes(entry.duration, Date.now())
    const ok = await send(update, '[Status] Failed to apply recent status:')
    if (ok) recent.value = rememberRecentStatus(serverUrl, entry)
    return ok
  }

  return { recent, setAvailability, clearCustom, saveCustom, applyRecent }
}
