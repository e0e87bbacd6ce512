// A plugin's toolbar item asks its plugin for content to put at the caret. One request at a
// time; while it runs the composer says which plugin is working.
import { ref } from 'vue'
import { useI18n } from 'vue-i18n'
import type { ApiClient } from '../api/client'
import { useServersStore } from '../stores/servers'
import { useToastStore } from '../stores/toasts'

export interface PluginInsertDeps {
  api: () => ApiClient | null
  t: (key: string, params?: Record<string, unknown>) => string
  toastApiError: (error: unknown, fallback?: string) => unknown
}

export function createPluginInsert(deps: PluginInsertDeps) {
  /** The "… is working" text while a request runs, else null. */
  const working = ref<string | null>(null)

  /** The content to insert, or null when there is none (busy, failed, nothing returned). */
  async function insert(pluginId: string, pluginName: string, conversationId: string): Promise<string | null> {
    if (working.value !== null) return null
    working.value = deps.t('workspace.chat.pluginWorking', { name: pluginName })
    try {
      const api = deps.api()
      if (!api) throw new Error('no API client')
      const answer = await api.post<{ content?: unknown }>(
        `/api/v1/plugins/${encodeURIComponent(pluginId)}/insert`,
        { conversationId },
      )
      return typeof answer?.content === 'string' ? answer.content : null
    }
    catch (error) {
      deps.toastApiError(error, deps.t('workspace.chat.pluginInsertFailed'))
      return null
    }
    finally {
      working.value = null
    }
  }

  return { working, insert }
}

export function usePluginInsert(serverUrl: string) {
  const { t } = useI18n()
  const servers = useServersStore()
  const toasts = useToastStore()
  return createPluginInsert({
    api: () => servers.getApiClient(serverUrl),
    t: (key, params) => t(key, params ?? {}),
    toastApiError: (error, fallback) => toasts.toastApiError(error, fallback),
  })
}
