// Workspace operations: the list, switching, counters, members, people and invites.
//
// Answers may arrive after the user moved on to another workspace. Every answer is therefore
// applied to the workspace it was asked for: to the screen when that workspace is still the
// active one, else only to its snapshot (conversations, counters) or not at all (members, role).
import { computed, ref, toRaw, watch } from 'vue'
import type { ServerStoreContext } from '../server-store'
import { createSharedCount } from '../shared-count'
import type { CountMap, WorkspaceSnapshot, WorkspaceState } from './state'
import {
  workspaceApi,
  type InviteOptions,
  type PeopleFilters,
  type PresenceFields,
  type UnreadCountsAnswer,
  type Workspace,
} from '../../api/workspaces'
import type { Conversation } from '../../api/conversations'
import { displayRole } from '../../utils/workspace-display'
import { StorageKeys } from '../../utils/storage-keys'

/** A second non-forced unread-count request for the same workspace within this time is skipped. */
export const UNREAD_THROTTLE_MS = 5000

function positiveOnly(map: unknown): CountMap {
  const out: CountMap = {}
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return out
  for (const [id, n] of Object.entries(map)) if (typeof n === 'number' && n > 0) out[id] = n
  return out
}

function numbers(map: unknown): CountMap {
  const out: CountMap = {}
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return out
  for (const [id, n] of Object.entries(map)) if (typeof n === 'number') out[id] = n
  return out
}

function onlyIds(map: CountMap, ids: Set<string>): CountMap {
  const out: CountMap = {}
  for (const [id, n] of Object.entries(map)) if (ids.has(id)) out[id] = n
  return out
}

function sumOver(map: CountMap, ids: Iterable<string>): number {
  let total = 0
  for (const id of ids) total += map[id] ?? 0
  return total
}

/** The thread counters of an answer: the object form, or the older list form counted as 1 each. */
export function threadCountsOf(answer: UnreadCountsAnswer): CountMap {
  if (typeof answer.unreadThreadCounts === 'object' && answer.unreadThreadCounts !== null)
    return positiveOnly(answer.unreadThreadCounts)
  const out: CountMap = {}
  if (Array.isArray(answer.unreadThreadConversations))
    for (const id of answer.unreadThreadConversations) if (typeof id === 'string') out[id] = 1
  return out
}

export function workspaceOperations(ctx: ServerStoreContext, ws: WorkspaceState) {
  const s = ws.state
  const api = () => ctx.api()
  const activeId = () => s.workspace.value?.id ?? null

  // A switch in progress stops the total bookkeeping, so the outgoing workspace's total is
  // never overwritten with the incoming workspace's counts.
  const switching = ref(false)
  let switchGeneration = 0
  let loadingConversations = 0
  let roleUserId: string | null = null

  const unreadCounts = createSharedCount({
    request: id => workspaceApi.unreadCounts(api(), id),
    apply: (id, answer) => applyUnreadCounts(id, answer),
    throttleMs: UNREAD_THROTTLE_MS,
  })
  let reconnectRefresh: Promise<void> | null = null
  const activations = new Map<string, Promise<Workspace | null>>()

  ws.onReset(() => {
    switching.value = false
    switchGeneration++
    roleUserId = null
    unreadCounts.reset()
    activations.clear()
    reconnectRefresh = null
  })

  // Members and role belong to one workspace: gone the moment another one becomes active,
  // before any other watcher can read them.
  watch(() => s.workspace.value?.id ?? null, (next, previous) => {
    if (next === previous) return
    s.members.value = []
    s.currentUserRole.value = null
  }, { flush: 'sync' })

  const conversationIds = computed(() => s.conversations.value.map(c => c.id))
  const activeUnreadTotal = computed(() => sumOver(s.unreadCounts.value, conversationIds.value))
  const activeMentionTotal = computed(() => sumOver(s.mentionCounts.value, conversationIds.value))

  function writeActiveTotals(): void {
    const id = activeId()
    if (!id || switching.value) return
    if (s.workspaceUnreadTotals.value[id] !== activeUnreadTotal.value)
      s.workspaceUnreadTotals.value = { ...s.workspaceUnreadTotals.value, [id]: activeUnreadTotal.value }
    if (s.workspaceMentionTotals.value[id] !== activeMentionTotal.value)
      s.workspaceMentionTotals.value = { ...s.workspaceMentionTotals.value, [id]: activeMentionTotal.value }
  }
  watch([activeUnreadTotal, activeMentionTotal, switching, () => s.workspace.value?.id], writeActiveTotals, { flush: 'sync' })

  watch(s.workspaceBarOpen, (open) => {
    try {
      globalThis.localStorage?.setItem(StorageKeys.workspaceBar(ctx.serverKey), String(open))
    }
    catch {
      // The bar simply opens expanded next time.
    }
  })

  function snapshotOfScreen(): WorkspaceSnapshot {
    const ids = new Set(conversationIds.value)
    return {
      conversations: s.conversations.value,
      unreadCounts: onlyIds(s.unreadCounts.value, ids),
      mentionCounts: onlyIds(s.mentionCounts.value, ids),
      unreadThreadCounts: onlyIds(s.unreadThreadCounts.value, ids),
    }
  }

  // ---- Workspaces ----

  async function fetchAllWorkspaces(): Promise<Workspace[]> {
    s.allWorkspaces.value = await workspaceApi.list(api())
    return s.allWorkspaces.value
  }

  async function fetchWorkspace(id: string): Promise<Workspace> {
    const workspace = await workspaceApi.get(api(), id)
    s.workspace.value = workspace
    return workspace
  }

  async function createWorkspace(name: string): Promise<Workspace> {
    const workspace = await workspaceApi.create(api(), name.trim())
    if (!s.allWorkspaces.value.some(w => w.id === workspace.id))
      s.allWorkspaces.value = [...s.allWorkspaces.value, workspace]
    return workspace
  }

  function mergeWorkspace(id: string, changes: Partial<Workspace>): void {
    if (s.workspace.value?.id === id) s.workspace.value = { ...s.workspace.value, ...changes }
    s.allWorkspaces.value = s.allWorkspaces.value.map(w => (w.id === id ? { ...w, ...changes } : w))
  }

  async function updateWorkspace(id: string, body: Record<string, unknown>): Promise<Workspace> {
    const workspace = await workspaceApi.update(api(), id, body)
    mergeWorkspace(id, workspace)
    return workspace
  }

  async function uploadWorkspaceAvatar(id: string, file: Blob): Promise<Workspace> {
    const workspace = await workspaceApi.uploadAvatar(api(), id, file)
    mergeWorkspace(id, workspace)
    return workspace
  }

  async function deleteWorkspaceAvatar(id: string): Promise<void> {
    await workspaceApi.deleteAvatar(api(), id)
    mergeWorkspace(id, { avatarUrl: null })
  }

  /** Shows the new order at once; a refusal restores the previous one and is thrown on. */
  async function reorderWorkspaces(orderedIds: string[]): Promise<void> {
    const previous = s.allWorkspaces.value
    const byId = new Map(previous.map(w => [w.id, w]))
    const named = orderedIds.map(id => byId.get(id)).filter((w): w is Workspace => !!w)
    const namedIds = new Set(named.map(w => w.id))
    s.allWorkspaces.value = [...named, ...previous.filter(w => !namedIds.has(w.id))]
    try {
      await workspaceApi.reorder(api(), orderedIds)
    }
    catch (error) {
      s.allWorkspaces.value = previous
      throw error
    }
  }

  function setActiveWorkspace(workspace: Workspace | null): void {
    if (s.workspace.value?.id === workspace?.id) {
      // Same workspace, maybe fresher fields.
      if (workspace) s.workspace.value = workspace
      return
    }
    s.workspace.value = workspace
  }

  // ---- Conversations and counters ----

  async function fetchConversations(id: string): Promise<Conversation[]> {
    loadingConversations++
    s.isLoading.value = true
    try {
      const list = await workspaceApi.conversations(api(), id)
      const ids = new Set(list.map(c => c.id))
      if (activeId() !== id) {
        // A late answer: the user has moved on. Keep it for the way back only.
        const previous = ws.snapshots.get(id)
        ws.snapshots.set(id, {
          conversations: list,
          unreadCounts: onlyIds(previous?.unreadCounts ?? {}, ids),
          mentionCounts: onlyIds(previous?.mentionCounts ?? {}, ids),
          unreadThreadCounts: onlyIds(previous?.unreadThreadCounts ?? {}, ids),
        })
        return list
      }
      s.conversations.value = list
      // Mention counts stay: the map also holds other workspaces' entries.
      s.unreadCounts.value = onlyIds(s.unreadCounts.value, ids)
      s.unreadThreadCounts.value = onlyIds(s.unreadThreadCounts.value, ids)
      ws.snapshots.set(id, snapshotOfScreen())
      return list
    }
    finally {
      if (--loadingConversations === 0) s.isLoading.value = false
    }
  }

  function applyUnreadCounts(id: string, answer: UnreadCountsAnswer): void {
    const unread = numbers(answer.unreadCounts)
    const mentions = answer.mentionCounts ? numbers(answer.mentionCounts) : null
    const threads = threadCountsOf(answer)
    if (activeId() === id) {
      s.unreadCounts.value = unread
      if (mentions) s.mentionCounts.value = { ...s.mentionCounts.value, ...mentions }
      s.unreadThreadCounts.value = threads
      ws.snapshots.set(id, snapshotOfScreen())
      return
    }
    // The user has moved on: only the snapshot learns the counts.
    const snapshot = ws.snapshots.get(id)
    if (snapshot) {
      ws.snapshots.set(id, {
        ...snapshot,
        unreadCounts: unread,
        mentionCounts: mentions ?? snapshot.mentionCounts,
        unreadThreadCounts: threads,
      })
    }
    s.workspaceUnreadTotals.value = { ...s.workspaceUnreadTotals.value, [id]: Object.values(unread).reduce((a, n) => a + n, 0) }
    if (mentions)
      s.workspaceMentionTotals.value = { ...s.workspaceMentionTotals.value, [id]: Object.values(mentions).reduce((a, n) => a + n, 0) }
  }

  /**
   * One request per workspace at a time, none within UNREAD_THROTTLE_MS unless forced; a forced
   * caller during a running request gets a follow-up after it (shared-count.ts). Failures keep
   * the previous counts.
   */
  function fetchUnreadCounts(id: string, force = false): Promise<void> {
    return unreadCounts.run(id, force)
  }

  /** Totals of the other workspaces; the active one's local total is fresher and stays. */
  async function fetchWorkspaceUnreadSummary(): Promise<void> {
    const activeAtStart = activeId()
    try {
      const answer = await workspaceApi.unreadSummary(api())
      const keep = new Set([activeAtStart, activeId()].filter((id): id is string => !!id))
      const merge = (current: CountMap, incoming: unknown) => {
        const next = { ...current }
        for (const [id, n] of Object.entries(numbers(incoming))) if (!keep.has(id)) next[id] = n
        return next
      }
      s.workspaceUnreadTotals.value = merge(s.workspaceUnreadTotals.value, answer?.summaries)
      s.workspaceMentionTotals.value = merge(s.workspaceMentionTotals.value, answer?.mentions)
    }
    catch {
      // Totals stay as they were.
    }
  }

  function updateUnreadCount(conversationId: string, count: number): void {
    const next = Math.max(0, count)
    if (s.unreadCounts.value[conversationId] === next) return
    s.unreadCounts.value = { ...s.unreadCounts.value, [conversationId]: next }
  }

  function incrementMentionCount(conversationId: string): void {
    s.mentionCounts.value = { ...s.mentionCounts.value, [conversationId]: (s.mentionCounts.value[conversationId] ?? 0) + 1 }
  }

  function clearMentionCount(conversationId: string): void {
    if (!s.mentionCounts.value[conversationId]) return
    s.mentionCounts.value = { ...s.mentionCounts.value, [conversationId]: 0 }
  }

  function setUnreadThreadCount(conversationId: string, count: number): void {
    const current = s.unreadThreadCounts.value[conversationId] ?? 0
    if (current === Math.max(0, count)) return
    const rest = Object.fromEntries(Object.entries(s.unreadThreadCounts.value).filter(([id]) => id !== conversationId))
    s.unreadThreadCounts.value = count > 0 ? { ...rest, [conversationId]: count } : rest
  }

  function setUnreadThreadConversation(conversationId: string, unread: boolean): void {
    setUnreadThreadCount(conversationId, unread ? Math.max(getUnreadThreadCount(conversationId), 1) : 0)
  }

  function decrementUnreadThreadCount(conversationId: string): void {
    const current = getUnreadThreadCount(conversationId)
    if (current > 0) setUnreadThreadCount(conversationId, current - 1)
  }

  function getUnreadThreadCount(conversationId: string): number {
    return s.unreadThreadCounts.value[conversationId] ?? 0
  }

  function hasUnreadThreads(conversationId: string): boolean {
    return getUnreadThreadCount(conversationId) > 0
  }

  // ---- Switching ----

  function snapshotWorkspaceUnreadTotal(): void {
    const id = activeId()
    if (!id) return
    s.workspaceUnreadTotals.value = { ...s.workspaceUnreadTotals.value, [id]: activeUnreadTotal.value }
    s.workspaceMentionTotals.value = { ...s.workspaceMentionTotals.value, [id]: activeMentionTotal.value }
  }

  function beginWorkspaceSwitch(): void {
    snapshotWorkspaceUnreadTotal()
    const id = activeId()
    if (id && s.conversations.value.length) ws.snapshots.set(id, snapshotOfScreen())
    switching.value = true
    s.pendingWorkspaceFade.value = true
    s.members.value = []
    s.currentUserRole.value = null
  }

  function endWorkspaceSwitch(): void {
    switching.value = false
  }

  function hasWorkspaceSnapshot(id: string): boolean {
    return ws.snapshots.has(id)
  }

  /**
   * Makes `target` the active workspace. A workspace seen before shows at once from its
   * snapshot and refreshes in the background; an unseen one loads first. Answers false when
   * the load failed (the caller then opens the workspace page).
   */
  async function switchWorkspace(target: Workspace, options: { throwOnError?: boolean } = {}): Promise<boolean> {
    if (activeId() === target.id) return true
    const generation = ++switchGeneration
    beginWorkspaceSwitch()
    s.workspace.value = target
    s.activeConversationId.value = null
    const snapshot = ws.snapshots.get(target.id)
    if (snapshot) {
      s.conversations.value = snapshot.conversations
      s.unreadCounts.value = { ...snapshot.unreadCounts }
      s.unreadThreadCounts.value = { ...snapshot.unreadThreadCounts }
      s.mentionCounts.value = { ...s.mentionCounts.value, ...snapshot.mentionCounts }
      s.isLoadingWorkspace.value = false
      endWorkspaceSwitch()
      void fetchConversations(target.id).catch(() => {})
      return true
    }
    // Nothing of the outgoing workspace may show under the new one while it loads.
    s.conversations.value = []
    s.unreadCounts.value = {}
    s.unreadThreadCounts.value = {}
    s.isLoadingWorkspace.value = true
    try {
      await fetchConversations(target.id)
      return activeId() === target.id
    }
    catch (error) {
      if (options.throwOnError) throw error
      return false
    }
    finally {
      if (generation === switchGeneration) {
        s.isLoadingWorkspace.value = false
        endWorkspaceSwitch()
      }
    }
  }

  /**
   * Makes the workspace with this slug the active one for a page that names it in its address:
   * the list when the slug is unknown, the switch when another workspace is active, the
   * conversations when none are loaded yet; then counts and the user's role in the background.
   * Answers null when the user has no such workspace; load failures are thrown.
   */
  function activateWorkspace(slug: string, userId: string | null, options: { refreshList?: boolean } = {}): Promise<Workspace | null> {
    const running = activations.get(slug)
    if (running) return running
    const activation = (async () => {
      let target = options.refreshList ? undefined : s.allWorkspaces.value.find(w => w.slug === slug)
      if (!target) target = (await fetchAllWorkspaces()).find(w => w.slug === slug)
      if (!target) return null
      if (activeId() !== target.id) await switchWorkspace(target, { throwOnError: true })
      else if (!s.conversations.value.length && !s.isLoadingWorkspace.value) await fetchConversations(target.id)
      else setActiveWorkspace(target)
      void fetchUnreadCounts(target.id)
      if (userId && s.currentUserRole.value === null) void fetchCurrentUserRole(target.id, userId)
      return target
    })().finally(() => activations.delete(slug))
    activations.set(slug, activation)
    return activation
  }

  // ---- Members, role and people ----

  async function fetchMembers(id: string): Promise<boolean> {
    try {
      const members = await workspaceApi.members(api(), id)
      if (activeId() === id) s.members.value = members
      return true
    }
    catch {
      if (activeId() === id) s.members.value = []
      return false
    }
  }

  async function fetchCurrentUserRole(id: string, userId: string): Promise<string | null> {
    roleUserId = userId
    try {
      const members = await workspaceApi.members(api(), id)
      if (activeId() !== id) return null
      s.members.value = members
      s.currentUserRole.value = displayRole(members.find(m => m.userId === userId)?.role) ?? null
    }
    catch (error) {
      console.warn('[Workspace] Failed to fetch current user role:', error)
      if (activeId() === id) s.currentUserRole.value = null
    }
    return s.currentUserRole.value
  }

  function fetchPeople(id: string, filters: PeopleFilters = {}) {
    return workspaceApi.people(api(), id, filters)
  }

  async function changeMemberRole(id: string, userId: string, role: string): Promise<void> {
    await workspaceApi.changeRole(api(), id, userId, role)
    if (activeId() === id) s.members.value = s.members.value.map(m => (m.userId === userId ? { ...m, role } : m))
    // Handing the workspace to someone else changes the user's own role on the server.
    if (role === 'owner' && roleUserId && roleUserId !== userId && activeId() === id)
      await fetchCurrentUserRole(id, roleUserId)
  }

  async function removeMember(id: string, userId: string): Promise<void> {
    await workspaceApi.removeMember(api(), id, userId)
    if (activeId() === id) s.members.value = s.members.value.filter(m => m.userId !== userId)
  }

  // ---- Invites ----

  const createInviteLink = (id: string, options: InviteOptions = {}) => workspaceApi.createInvite(api(), id, options)
  const listInvites = (id: string) => workspaceApi.invites(api(), id)
  const revokeInvite = (id: string, inviteId: string) => workspaceApi.revokeInvite(api(), id, inviteId)
  const inviteGuest = (id: string, email: string, channelIds: string[]) => workspaceApi.inviteGuest(api(), id, email, channelIds)

  // ---- Realtime entry points (called by the event router) ----

  function updateMemberAvatar(userId: string, avatarUrl: string | null): void {
    if (s.members.value.some(m => m.userId === userId && m.user))
      s.members.value = s.members.value.map(m => (m.userId === userId && m.user ? { ...m, user: { ...m.user, avatarUrl } } : m))
    if (s.conversations.value.some(c => c.type === 'direct' && c.dmPartner?.id === userId)) {
      s.conversations.value = s.conversations.value.map(c =>
        c.type === 'direct' && c.dmPartner?.id === userId ? { ...c, dmPartner: { ...c.dmPartner, avatarUrl } } : c)
    }
  }

  function updateWorkspaceAvatar(workspaceId: string, avatarUrl: string | null): void {
    mergeWorkspace(workspaceId, { avatarUrl })
  }

  /**
   * Presence of a member, of direct conversations with them and of groups they are in; only the
   * fields given change. Presence storms are frequent: the records are found through an index by
   * user id and changed in place, so only what shows that person renders again.
   */
  function updateMemberPresence(userId: string, presence: PresenceFields): void {
    const given = Object.entries(presence).filter(([, v]) => v !== undefined)
    let records = presenceRecords(userId)
    if (!records) {
      indexed = null
      records = presenceRecords(userId) ?? []
    }
    for (const record of records) {
      const target = record as Record<string, unknown>
      for (const [key, value] of given) if (target[key] !== value) target[key] = value
    }
  }

  // Positions of each person's records: member i, direct partner of conversation i, or group
  // member g of conversation i. Checked on use, rebuilt when a list changed under it.
  type Slot = [list: 'm' | 'c', i: number, g: number]
  let indexed: Map<string, Slot[]> | null = null
  let indexedFrom: [unknown, unknown, number, number] | null = null

  function buildPresenceIndex(): Map<string, Slot[]> {
    const map = new Map<string, Slot[]>()
    const add = (id: string | undefined, slot: Slot) => {
      if (!id) return
      const list = map.get(id)
      if (list) list.push(slot)
      else map.set(id, [slot])
    }
    s.members.value.forEach((m, i) => m.user && add(m.userId, ['m', i, -1]))
    s.conversations.value.forEach((c, i) => {
      if (c.type === 'direct' && c.dmPartner) add(c.dmPartner.id, ['c', i, -1])
      c.groupMembers?.forEach((g, j) => add(g.id, ['c', i, j]))
    })
    return map
  }

  /** The records of a person, or null when the index no longer matches the lists. */
  function presenceRecords(userId: string): PresenceFields[] | null {
    const members = toRaw(s.members.value)
    const conversations = toRaw(s.conversations.value)
    const from = indexedFrom
    if (!indexed || !from || from[0] !== members || from[1] !== conversations
      || from[2] !== members.length || from[3] !== conversations.length) {
      indexed = buildPresenceIndex()
      indexedFrom = [members, conversations, members.length, conversations.length]
    }
    const out: PresenceFields[] = []
    for (const [list, i, g] of indexed.get(userId) ?? []) {
      let record: { id?: string } | null | undefined
      if (list === 'm') {
        const m = s.members.value[i]
        if (m?.userId !== userId) return null
        record = m.user
      }
      else {
        const c = s.conversations.value[i]
        record = g < 0 ? (c?.type === 'direct' ? c.dmPartner : null) : c?.groupMembers?.[g]
      }
      if (!record || (list === 'c' && record.id !== userId)) return null
      out.push(record as PresenceFields)
    }
    return out
  }

  /** The user read a conversation (here or on another device). */
  function handleOwnReadReceipt(conversationId: string): void {
    updateUnreadCount(conversationId, 0)
    clearMentionCount(conversationId)
  }

  /**
   * A mention of the user. Not counted when the conversation is the one on screen and the page is
   * visible and focused; a conversation this list does not know brings the totals and the list up
   * to date instead. Answers whether the mention was counted here.
   */
  function handleMention(conversationId: string, onScreen: { visibleAndFocused: boolean }): boolean {
    if (conversationId === s.activeConversationId.value && onScreen.visibleAndFocused) return false
    if (s.conversations.value.some(c => c.id === conversationId)) {
      incrementMentionCount(conversationId)
      return true
    }
    void fetchWorkspaceUnreadSummary()
    const id = activeId()
    if (id) void fetchConversations(id).catch(() => {})
    return false
  }

  /** After the realtime connection (re)opens: the list once (shared), then fresh counts. */
  function refreshAfterReconnect(): Promise<void> {
    if (reconnectRefresh) return reconnectRefresh
    const id = activeId()
    if (!id) return Promise.resolve()
    reconnectRefresh = (async () => {
      try {
        await fetchConversations(id).catch(() => {})
        await fetchUnreadCounts(id, true)
      }
      finally {
        reconnectRefresh = null
      }
    })()
    return reconnectRefresh
  }

  function toggleWorkspaceBar(): void {
    s.workspaceBarOpen.value = !s.workspaceBarOpen.value
  }

  return {
    fetchAllWorkspaces,
    fetchWorkspace,
    createWorkspace,
    updateWorkspace,
    uploadWorkspaceAvatar,
    deleteWorkspaceAvatar,
    reorderWorkspaces,
    setActiveWorkspace,
    switchWorkspace,
    activateWorkspace,
    fetchConversations,
    fetchUnreadCounts,
    fetchWorkspaceUnreadSummary,
    fetchMembers,
    fetchCurrentUserRole,
    fetchPeople,
    changeMemberRole,
    removeMember,
    createInviteLink,
    listInvites,
    revokeInvite,
    inviteGuest,
    updateUnreadCount,
    incrementMentionCount,
    clearMentionCount,
    setUnreadThreadCount,
    setUnreadThreadConversation,
    decrementUnreadThreadCount,
    getUnreadThreadCount,
    hasUnreadThreads,
    snapshotWorkspaceUnreadTotal,
    beginWorkspaceSwitch,
    endWorkspaceSwitch,
    hasWorkspaceSnapshot,
    updateMemberAvatar,
    updateWorkspaceAvatar,
    updateMemberPresence,
    handleOwnReadReceipt,
    handleMention,
    refreshAfterReconnect,
    toggleWorkspaceBar,
  }
}
