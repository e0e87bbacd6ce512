// Selection mode of the timeline: started from a row with that row selected; copy writes the
// selected messages as lines, delete hands their ids to the page (after the bar's
// confirmation). Either ends the mode; so does changing conversation.
import { ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import type { Message } from '~/api/messages'
import { usePreferenceDates } from '~/composables/usePreferenceDates'
import { useToastStore } from '~/stores/toasts'
import { selectionText } from '~/utils/timeline'

export interface TimelineSelectionOptions {
  messages: () => readonly Message[]
  conversationId: () => string
  plain: (m: Message) => string
  bulkDelete: (ids: string[]) => void
}

export function useTimelineSelection(o: TimelineSelectionOptions) {
  const { t } = useI18n()
  const dates = usePreferenceDates()
  const toasts = useToastStore()
  const active = ref(false)
  const selected = ref(new Set<string>())

  function stop() {
    active.value = false
    selected.value = new Set()
  }

  function start(m: Message) {
    active.value = true
    selected.value = new Set([m.id])
  }

  function toggle(m: Message) {
    const next = new Set(selected.value)
    if (!next.delete(m.id)) next.add(m.id)
    selected.value = next
  }

  async function copy() {
    const count = o.messages().filter(m => selected.value.has(m.id)).length
    const text = selectionText(o.messages(), selected.value, {
      plain: o.plain,
      dateTime: iso => dates.fullDateTime(iso),
      files: n => t('workspace.chat.attachment.announcement', { count: n }),
    })
    try {
      await navigator.clipboard.writeText(text)
    }
    catch {
      toasts.notify('error', t('workspace.chat.copyFailed'))
      return
    }
    toasts.notify('success', t('workspace.chat.copiedSelected', { count }, count))
    stop()
  }

  function remove() {
    const ids = o.messages().filter(m => selected.value.has(m.id)).map(m => m.id)
    stop()
    if (ids.length) o.bulkDelete(ids)
  }

  watch(o.conversationId, stop)

  return { active, selected, start, toggle, copy, remove, stop }
}
