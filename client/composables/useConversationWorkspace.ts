// Makes sure the workspace a conversation route names is the store's active one, with its
// conversations, the user's role and the notification levels, so the conversation views can
// read them. The layout starts the same activation; both share one run.
import { ref, watch, type Ref } from 'vue'
import { useAuthStore } from '~/stores/auth'
import { useWorkspaceStore } from '~/stores/workspace'

export type WorkspaceLoad = 'loading' | 'ready' | 'notFound' | 'error'

export function useConversationWorkspace(serverUrl: string, workspaceSlug: Ref<string>) {
  const store = useWorkspaceStore(serverUrl)
  const auth = useAuthStore(serverUrl)
  const state = ref<WorkspaceLoad>(store.workspace?.slug === workspaceSlug.value && store.conversations.length ? 'ready' : 'loading')
  let generation = 0

  async function load() {
    const slug = workspaceSlug.value
    const mine = ++generation
    if (!(store.workspace?.slug === slug && store.conversations.length)) state.value = 'loading'
    try {
      const workspace = await store.activateWorkspace(slug, auth.user?.id ?? null)
      if (mine !== generation) return
      if (!workspace) {
        state.value = 'notFound'
        return
      }
      await store.fetchNotificationPreferences()
      if (mine === generation) state.value = 'ready'
    }
    catch {
      if (mine === generation) state.value = 'error'
    }
  }

  watch(workspaceSlug, () => void load(), { immediate: true })

  return { state, reload: load }
}
