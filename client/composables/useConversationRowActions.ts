// What a sidebar row's menu does: mark read (threads included), open the conversation with one
// of its panels, change the notification level and leave. Star and hide are the layout's and go
// out as events from the row.
import { useI18n } from 'vue-i18n'
import type { NotificationLevel } from '~/api/conversations'
import { isApiError } from '~/api/errors'
import { GENERIC_ERROR_KEY, useToastStore } from '~/stores/toasts'
import { useActivitiesStore } from '~/stores/activities'
import { useMessagesStore } from '~/stores/messages'
import { useWorkspaceStore } from '~/stores/workspace'
import { routes } from '~/utils/routes'

export type OpenTarget = 'info' | 'settings' | 'members'

export function useConversationRowActions(serverUrl: string) {
  const store = useWorkspaceStore(serverUrl)
  const toasts = useToastStore()
  const { t } = useI18n()

  /**
   * Also marks its threads read. Failures are ignored: the next unread-count load corrects the
   * counters; the activity count is refreshed from the server.
   */
  async function markRead(id: string): Promise<void> {
    const done = store.markConversationRead(id, true)
    // Its threads' unread marks go with the counter, as the server clears them.
    useMessagesStore(serverUrl).markConversationThreadsRead(id)
    await done
    await useActivitiesStore(serverUrl).fetchUnreadCount(store.workspace?.id, { force: true })
  }

  function open(serverSlug: string, workspaceSlug: string, conversationSlug: string, target: OpenTarget) {
    return navigateTo(routes.conversation(serverSlug, workspaceSlug, conversationSlug, { open: target }))
  }

  const setLevel = (id: string, level: NotificationLevel) => store.changeNotificationLevel(id, level)

  /** Asks first in the system's own confirmation box; a failed leave keeps the row and says why. */
  async function leave(id: string): Promise<boolean> {
    if (!window.confirm(t('workspace.conversationMenu.leaveConfirm'))) return false
    try {
      await store.leaveConversation(id)
      return true
    }
    catch (err) {
      toasts.notify('error', (isApiError(err) && err.error) || t(GENERIC_ERROR_KEY))
      return false
    }
  }

  return { markRead, open, setLevel, leave }
}
