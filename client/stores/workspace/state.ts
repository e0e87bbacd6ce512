// The state of one server's workspace store and the lists derived from it. The operations of
// each family live beside it (workspaces.ts, conversations.ts) and share this one state.
import { computed, ref } from 'vue'
import type { Workspace, WorkspaceMember } from '../../api/workspaces'
import type { Conversation, NotificationLevel } from '../../api/conversations'
import type { PluginDirectory } from '../../api/panels'
import { StorageKeys } from '../../utils/storage-keys'

export type CountMap = Record<string, number>

/** What a workspace looked like when the user left it; restored on the way back. */
export interface WorkspaceSnapshot {
  conversations: Conversation[]
  unreadCounts: CountMap
  mentionCounts: CountMap
  unreadThreadCounts: CountMap
}

const byName = (a: Conversation, b: Conversation) => (a.name ?? '').localeCompare(b.name ?? '')

function readBarOpen(serverKey: string): boolean {
  try {
    return globalThis.localStorage?.getItem(StorageKeys.workspaceBar(serverKey)) !== 'false'
  }
  catch {
    return true
  }
}

export function createWorkspaceState(serverKey: string) {
  const workspace = ref<Workspace | null>(null)
  const allWorkspaces = ref<Workspace[]>([])
  const conversations = ref<Conversation[]>([])
  const unreadCounts = ref<CountMap>({})
  const mentionCounts = ref<CountMap>({})
  const unreadThreadCounts = ref<CountMap>({})
  const notificationPreferences = ref<Record<string, NotificationLevel>>({})
  const defaultNotificationLevel = ref<NotificationLevel>('all')
  const activeConversationId = ref<string | null>(null)
  const isLoading = ref(false)
  const isLoadingWorkspace = ref(false)
  const pendingWorkspaceFade = ref(false)
  const members = ref<WorkspaceMember[]>([])
  const currentUserRole = ref<string | null>(null)
  const workspaceUnreadTotals = ref<CountMap>({})
  const workspaceMentionTotals = ref<CountMap>({})
  const workspaceBarOpen = ref(readBarOpen(serverKey))
  const channelSheetVersions = ref<CountMap>({})
  const channelDirectoriesByWorkspace = ref<Record<string, unknown[]>>({})
  const pluginDirectoriesByWorkspace = ref<Record<string, PluginDirectory[]>>({})

  // Not reactive: the snapshots are only read when switching.
  const snapshots = new Map<string, WorkspaceSnapshot>()
  // What the operation families keep beside the state (request timers, running requests).
  const resetHooks: (() => void)[] = []

  const channels = computed(() => conversations.value.filter(c => c.type === 'channel').sort(byName))
  const groups = computed(() => conversations.value.filter(c => c.type === 'group').sort(byName))
  const directMessages = computed(() => conversations.value.filter(c => c.type === 'direct'))
  const activeConversation = computed(() =>
    conversations.value.find(c => c.id === activeConversationId.value) ?? null)
  const totalMentionCount = computed(() =>
    Object.values(mentionCounts.value).reduce((sum, n) => sum + n, 0))
  const unreadThreadConversations = computed(() => new Set(Object.keys(unreadThreadCounts.value)))
  const totalUnreadThreads = computed(() =>
    Object.values(unreadThreadCounts.value).reduce((sum, n) => sum + n, 0))
  const isAdmin = computed(() => currentUserRole.value === 'admin' || currentUserRole.value === 'owner')
  const isOwner = computed(() => currentUserRole.value === 'owner')

  function resetState(): void {
    workspace.value = null
    allWorkspaces.value = []
    conversations.value = []
    unreadCounts.value = {}
    mentionCounts.value = {}
    unreadThreadCounts.value = {}
    notificationPreferences.value = {}
    defaultNotificationLevel.value = 'all'
    activeConversationId.value = null
    isLoading.value = false
    isLoadingWorkspace.value = false
    pendingWorkspaceFade.value = false
    members.value = []
    currentUserRole.value = null
    workspaceUnreadTotals.value = {}
    workspaceMentionTotals.value = {}
    channelSheetVersions.value = {}
    channelDirectoriesByWorkspace.value = {}
    pluginDirectoriesByWorkspace.value = {}
    snapshots.clear()
    for (const hook of resetHooks) hook()
  }

  /** Runs `hook` on every reset, after the state is cleared. */
  function onReset(hook: () => void): void {
    resetHooks.push(hook)
  }

  return {
    state: {
      workspace,
      allWorkspaces,
      conversations,
      unreadCounts,
      mentionCounts,
      unreadThreadCounts,
      notificationPreferences,
      defaultNotificationLevel,
      activeConversationId,
      isLoading,
      isLoadingWorkspace,
      pendingWorkspaceFade,
      members,
      currentUserRole,
      workspaceUnreadTotals,
      workspaceMentionTotals,
      workspaceBarOpen,
      channelSheetVersions,
      channelDirectoriesByWorkspace,
      pluginDirectoriesByWorkspace,
    },
    derived: {
      channels,
      groups,
      directMessages,
      activeConversation,
      totalMentionCount,
      unreadThreadConversations,
      totalUnreadThreads,
      isAdmin,
      isOwner,
    },
    snapshots,
    resetState,
    onReset,
  }
}

export type WorkspaceState = ReturnType<typeof createWorkspaceState>
