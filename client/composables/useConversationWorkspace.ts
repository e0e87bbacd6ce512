// Makes sure the workspace a conversation route names is the store's active one, with its
// conversations, members and the user's role, so the conversation views can read them.
// A stand-in until the workspace family's own loading lands: it only fills what is missing.
import { ref, watch, type Ref } from 'vue'
import { conversationsApi } from '~/api/conversations'
import type { Workspace, WorkspaceMember } from '~/api/workspaces'
import { normaliseRole } from '~/api/workspaces'
import { useAuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'

export type WorkspaceLoad = 'loading' | 'ready' | 'notFound' | 'error'

export function useConversationWorkspace(serverUrl: string, workspaceSlug: Ref<string>) {
  const servers = useServersStore()
  const store = useWorkspaceStore(serverUrl)
  const auth = useAuthStore(serverUrl)
  const state = ref<WorkspaceLoad>(store.workspace?.slug === workspaceSlug.value ? 'ready' : 'loading')
  let generation = 0

  async function load() {
    const slug = workspaceSlug.value
    const mine = ++generation
    const api = servers.getApiClient(serverUrl)
    if (!api) {
      state.value = 'error'
      return
    }
    try {
      if (store.workspace?.slug !== slug) {
        state.value = 'loading'
        const answer = await api.get<{ workspaces?: Workspace[] }>('/api/v1/workspaces')
        if (mine !== generation) return
        const list = Array.isArray(answer?.workspaces) ? answer.workspaces : []
        const found = list.find(w => w.slug === slug)
        if (!found) {
          state.value = 'notFound'
          return
        }
        store.allWorkspaces = list
        store.workspace = found
        store.conversations = []
        store.members = []
        store.currentUserRole = null
      }
      const workspaceId = store.workspace!.id
      const jobs: Promise<unknown>[] = []
      if (!store.conversations.length) {
        jobs.push(conversationsApi.list(api, workspaceId).then((list) => {
          if (store.workspace?.id === workspaceId) store.conversations = list
        }))
      }
      if (!store.members.length) {
        jobs.push(api.get<{ members?: WorkspaceMember[] }>(`/api/v1/workspaces/${encodeURIComponent(workspaceId)}/members`).then((a) => {
          if (store.workspace?.id !== workspaceId) return
          store.members = Array.isArray(a?.members) ? a.members : []
          const own = store.members.find(m => m.userId === auth.user?.id)
          store.currentUserRole = normaliseRole(own?.role)
        }).catch(() => {}))
      }
      jobs.push(store.fetchNotificationPreferences())
      await Promise.all(jobs)
      if (mine === generation) state.value = 'ready'
    }
    catch {
      if (mine === generation) state.value = 'error'
    }
  }

  watch(workspaceSlug, () => void load(), { immediate: true })

  return { state, reload: load }
}
