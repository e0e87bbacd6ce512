// One sidebar layout per (server, workspace): the user's folders and each conversation's section,
// order, star and hiding, kept for the page's life. Every change shows at once and is undone when
// the server refuses it. Layout saves wait for a loaded layout: saving lists built from an unknown
// layout would put foldered conversations back into their default sections on the server.
import { defineStore, type Pinia } from 'pinia'
import { ref, shallowRef } from 'vue'
import type { ApiClient } from '../api/client'
import type { Conversation } from '../api/conversations'
import { sidebarApi, type ConversationPreference, type FolderOrder, type LayoutItem, type SidebarFolder } from '../api/sidebar'
import { serverKey } from '../utils/url'
import {
  buildSections,
  FOLDER_PREFIX,
  folderSection,
  hiddenConversations as hiddenOf,
  isHiddenBy,
  mergeSectionOrder,
} from '../utils/sidebar-sections'
import { useAuthStore } from './auth'
import { useServersStore } from './servers'

/** Waits before each new attempt at a failed layout load; the last repeats. */
export const LAYOUT_RETRY_MS = [1000, 3000, 10_000, 30_000] as const

export interface SectionOrderHost {
  /** The user's server-side preferences as known now. */
  preferences(): Record<string, unknown> | undefined
  setPreferences(preferences: Record<string, unknown>): void
}

const bySortOrder = (a: SidebarFolder, b: SidebarFolder) => a.sortOrder - b.sortOrder

export function createSidebarLayout(api: () => ApiClient, workspaceId: string, host: SectionOrderHost) {
  const folders = ref<SidebarFolder[]>([])
  // Replaced whole on every change: readers see one new map, never a half-applied save.
  const preferences = shallowRef<Record<string, ConversationPreference>>({})
  const isLoading = ref(false)
  const loaded = ref(false)
  let loading: Promise<boolean> | null = null
  let retryTimer: ReturnType<typeof setTimeout> | null = null
  let failures = 0
  // A newer optimistic change per conversation wins; an older answer must not undo it.
  const versions = new Map<string, number>()

  const setPrefs = (next: Record<string, ConversationPreference>) => {
    preferences.value = next
  }
  const putPref = (pref: ConversationPreference) => setPrefs({ ...preferences.value, [pref.conversationId]: pref })
  const dropPref = (id: string) => setPrefs(Object.fromEntries(Object.entries(preferences.value).filter(([key]) => key !== id)))
  const bump = (id: string) => {
    const v = (versions.get(id) ?? 0) + 1
    versions.set(id, v)
    return v
  }

  function scheduleRetry(): void {
    if (retryTimer) return
    const wait = LAYOUT_RETRY_MS[Math.min(failures - 1, LAYOUT_RETRY_MS.length - 1)]
    retryTimer = setTimeout(() => {
      retryTimer = null
      void fetchLayout()
    }, wait)
  }

  function fetchLayout(): Promise<boolean> {
    if (loading) return loading
    isLoading.value = true
    loading = (async () => {
      try {
        const layout = await sidebarApi.layout(api(), workspaceId)
        folders.value = [...layout.folders].sort(bySortOrder)
        setPrefs(Object.fromEntries(layout.conversationPreferences.map(p => [p.conversationId, p])))
        loaded.value = true
        failures = 0
        return true
      }
      catch {
        failures++
        scheduleRetry()
        return false
      }
      finally {
        isLoading.value = false
        loading = null
      }
    })()
    return loading
  }

  async function createFolder(name: string): Promise<SidebarFolder | null> {
    try {
      const folder = await sidebarApi.createFolder(api(), workspaceId, name)
      if (!folder) return null
      folders.value = [...folders.value.filter(f => f.id !== folder.id), folder].sort(bySortOrder)
      return folder
    }
    catch {
      return null
    }
  }

  async function renameFolder(id: string, name: string): Promise<boolean> {
    try {
      const folder = await sidebarApi.renameFolder(api(), id, name)
      folders.value = folders.value.map(f => (f.id === id ? folder ?? { ...f, name } : f)).sort(bySortOrder)
      return true
    }
    catch {
      return false
    }
  }

  async function deleteFolder(id: string): Promise<boolean> {
    try {
      await sidebarApi.deleteFolder(api(), id)
    }
    catch {
      return false
    }
    folders.value = folders.value.filter(f => f.id !== id)
    const section = folderSection(id)
    const next = { ...preferences.value }
    for (const [cid, p] of Object.entries(next)) {
      if (p.sidebarSection === section) next[cid] = { ...p, sidebarSection: null, sortOrder: 0 }
    }
    setPrefs(next)
    return true
  }

  async function saveLayout(items: LayoutItem[], folderOrders: FolderOrder[] = []): Promise<boolean> {
    if (!loaded.value) {
      void fetchLayout()
      return false
    }
    const next = { ...preferences.value }
    for (const item of items) {
      const old = next[item.conversationId]
      next[item.conversationId] = {
        conversationId: item.conversationId,
        sidebarSection: item.sidebarSection,
        sortOrder: item.sortOrder,
        isStarred: old?.isStarred ?? false,
        hiddenAt: old?.hiddenAt ?? null,
      }
    }
    setPrefs(next)
    if (folderOrders.length) {
      const order = new Map(folderOrders.map(o => [o.folderId, o.sortOrder]))
      folders.value = folders.value.map(f => (order.has(f.id) ? { ...f, sortOrder: order.get(f.id)! } : f)).sort(bySortOrder)
    }
    try {
      await sidebarApi.saveLayout(api(), workspaceId, items, folderOrders)
      return true
    }
    catch {
      void fetchLayout()
      return false
    }
  }

  async function toggleStar(id: string, flag: boolean): Promise<boolean> {
    const before = preferences.value[id]
    putPref({ conversationId: id, sidebarSection: null, sortOrder: 0, hiddenAt: null, ...before, isStarred: flag })
    const v = bump(id)
    try {
      await sidebarApi.star(api(), id, flag)
      return true
    }
    catch {
      const now = preferences.value[id]
      if (versions.get(id) === v && now) putPref({ ...now, isStarred: before?.isStarred ?? false })
      return false
    }
  }

  async function setHidden(id: string, flag: boolean): Promise<boolean> {
    const before = preferences.value[id]
    putPref({ conversationId: id, sidebarSection: null, sortOrder: 0, isStarred: false, ...before, hiddenAt: flag ? new Date().toISOString() : null })
    const v = bump(id)
    try {
      const hiddenAt = await sidebarApi.hide(api(), id, flag)
      // The server's time decides against the server's message times.
      const now = preferences.value[id]
      if (versions.get(id) === v && now && flag && hiddenAt) putPref({ ...now, hiddenAt })
      return true
    }
    catch {
      if (versions.get(id) === v) {
        if (before) putPref(before)
        else dropPref(id)
      }
      return false
    }
  }

  const isStarred = (id: string) => preferences.value[id]?.isStarred === true
  const isHidden = (c: Conversation) => isHiddenBy(c, preferences.value[c.id])
  const hiddenConversations = (conversations: readonly Conversation[]) => hiddenOf(conversations, preferences.value)
  const getConversationsForSection = (conversations: readonly Conversation[], section: string) =>
    buildSections(conversations, preferences.value, folders.value).get(section) ?? []
  const folderOf = (section: string) =>
    section.startsWith(FOLDER_PREFIX) ? folders.value.find(f => folderSection(f.id) === section) ?? null : null

  /**
   * Saves a new section order, keeping ids this client does not show after the same neighbours;
   * shown at once, restored when the server refuses it.
   */
  async function saveSectionOrder(order: string[]): Promise<boolean> {
    const previous = host.preferences() ?? {}
    const merged = mergeSectionOrder(order, previous.sidebarSectionOrder)
    host.setPreferences({ ...previous, sidebarSectionOrder: merged })
    try {
      await sidebarApi.saveSectionOrder(api(), merged)
      return true
    }
    catch {
      host.setPreferences(previous)
      return false
    }
  }

  function dispose(): void {
    if (retryTimer) clearTimeout(retryTimer)
    retryTimer = null
  }

  return {
    folders,
    preferences,
    isLoading,
    loaded,
    fetchLayout,
    createFolder,
    renameFolder,
    deleteFolder,
    saveLayout,
    toggleStar,
    setHidden,
    isStarred,
    isHidden,
    hiddenConversations,
    getConversationsForSection,
    folderOf,
    saveSectionOrder,
    dispose,
  }
}

export type SidebarLayout = ReturnType<typeof createSidebarLayout>

const definitions = new Map<string, ReturnType<typeof build>>()
function build(id: string, serverUrl: string, workspaceId: string) {
  return defineStore(id, () => {
    const auth = useAuthStore(serverUrl)
    return createSidebarLayout(() => useServersStore().getApiClient(serverUrl)!, workspaceId, {
      preferences: () => auth.user?.preferences,
      setPreferences: (preferences) => {
        if (auth.user) auth.user = { ...auth.user, preferences }
      },
    })
  })
}

/** The layout of one workspace on one server (created on first use, kept for the page's life). */
export function useSidebarLayoutStore(serverUrl: string, workspaceId: string, pinia?: Pinia) {
  const id = `sidebar-layout-${serverKey(serverUrl)}-${workspaceId}`
  let definition = definitions.get(id)
  if (!definition) definitions.set(id, (definition = build(id, serverUrl, workspaceId)))
  return definition(pinia)
}
