// Runs a slash command typed in a composer, in the conversation or (with a parent) in a thread.
// A refusal is toasted and thrown, so the composer keeps the text and shows its own error line.
import { useI18n } from 'vue-i18n'
import { composerApi } from '~/api/composer'
import { useServersStore } from '~/stores/servers'
import { useToastStore } from '~/stores/toasts'

export function useCommandRunner(serverUrl: string) {
  const { t } = useI18n()
  const servers = useServersStore()
  const toasts = useToastStore()
  return async (conversationId: string, text: string, parentMessageId?: string | null): Promise<void> => {
    try {
      const api = servers.getApiClient(serverUrl)
      if (!api) throw new Error('No API client')
      await composerApi.runCommand(api, conversationId, text, parentMessageId)
    }
    catch (error) {
      toasts.toastApiError(error, t('workspace.chat.slashCommands.error'))
      throw error
    }
  }
}
