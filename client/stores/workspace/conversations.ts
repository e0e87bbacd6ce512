// Conversation operations: lookup, lifecycle, membership, flags, pictures and channel sheets.
// Records are changed in place, field by field, so a change to one conversation re-renders only
// the views that show that field of that conversation.
import { computed } from 'vue'
import type { ServerStoreContext } from '../server-store'
import type { WorkspaceState } from './state'
import {
  conversationsApi as rest,
  type BrowsableChannel,
  type ChannelMember,
  type ChannelPermissions,
  type Conversation,
  type ConversationUpdate,
  type CreateChannelInput,
  type LastMessage,
  type NotificationLevel,
  type PluginTypeSummary,
} from '../../api/conversations'
import { isNotificationLevel, notificationLevelOf } from '../../utils/conversations'

/** Fields every member sees alike; pushes may carry only these into the user's record. */
export const SHARED_FIELDS = [
  'workspaceId', 'type', 'name', 'slug', 'isPrivate', 'kind', 'topic', 'description', 'avatarUrl', 'accent',
  'accentHue', 'iconEmoji', 'isArchived', 'memberCount', 'groupMembers', 'createdAt', 'createdById', 'ownerId',
  'postingPermission', 'welcomeMessage', 'pluginType',
] as const satisfies readonly (keyof Conversation)[]

export interface ConversationHooks {
  /** The workspace family's list refresh; a plain reload of the active workspace's list otherwise. */
  refetchConversations?: () => Promise<unknown>
}

type FlagField = 'isMuted' | 'isUrgent'

const time = (iso: string | undefined | null) => {
  const t = iso ? Date.parse(iso) : Number.NaN
  return Number.isFinite(t) ? t : null
}

export function conversationOperations(ctx: ServerStoreContext, ws: WorkspaceState, hooks: ConversationHooks = {}) {
  const { conversations, activeConversationId, notificationPreferences, defaultNotificationLevel, channelSheetVersions, workspace } = ws.state
  // Each optimistic toggle takes a ticket; only the newest toggle of a field may roll it back.
  let ticketCounter = 0
  const tickets = new Map<string, number>()
  const confirmed = new Map<string, boolean | undefined>()
  const forcedLookups = new Set<string>()

  // Rows look their conversation up once each: a scan per lookup made a long sidebar quadratic.
  const byId = computed(() => new Map(conversations.value.map(c => [c.id, c])))
  const find = (id: string) => byId.value.get(id)
  const activeWorkspaceId = () => workspace.value?.id ?? null

  /** Writes only the fields that differ, so untouched fields trigger nothing. */
  function patch(entry: Conversation, changes: Partial<Conversation>): void {
    for (const [key, value] of Object.entries(changes)) {
      if (value === undefined) continue
      if (entry[key] !== value) entry[key] = value
    }
  }

  function mergeRecord(record: Conversation | null): Conversation | null {
    if (!record) return null
    const entry = find(record.id)
    if (entry) patch(entry, record)
    return entry ?? record
  }

  function removeEntry(id: string): void {
    conversations.value = conversations.value.filter(c => c.id !== id)
    if (activeConversationId.value === id) activeConversationId.value = null
  }

  async function refetchConversations(): Promise<void> {
    if (hooks.refetchConversations) {
      await hooks.refetchConversations()
      return
    }
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return
    const list = await rest.list(ctx.api(), workspaceId)
    // A late answer for a workspace the user has left must not replace the current list.
    if (activeWorkspaceId() === workspaceId) conversations.value = list
  }

  // ---- lookup --------------------------------------------------------------------------------

  function findConversationBySlug(slug: string): Conversation | null {
    return conversations.value.find(c => c.slug === slug) ?? conversations.value.find(c => c.id === slug) ?? null
  }

  function setActiveConversation(id: string | null): void {
    activeConversationId.value = id
  }

  // ---- creating --------------------------------------------------------------------------------

  async function createChannel(input: CreateChannelInput): Promise<Conversation | null> {
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return null
    const created = await rest.createChannel(ctx.api(), workspaceId, input)
    await refetchConversations().catch(() => {})
    return created
  }

  async function createDirectConversation(memberIds: string[]): Promise<Conversation | null> {
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return null
    const created = await rest.createDirect(ctx.api(), workspaceId, memberIds)
    await refetchConversations().catch(() => {})
    return created
  }

  function browseChannels(options: { limit: number, search?: string, ownerId?: string }): Promise<BrowsableChannel[]> {
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return Promise.resolve([])
    return rest.browse(ctx.api(), workspaceId, options)
  }

  /** The workspace's public channels (first 100), kept per workspace; `force` reloads. */
  async function loadChannelDirectory(force = false): Promise<BrowsableChannel[]> {
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return []
    const cached = ws.state.channelDirectoriesByWorkspace.value[workspaceId] as BrowsableChannel[] | undefined
    if (cached && !force) return cached
    const list = await rest.browse(ctx.api(), workspaceId, { limit: 100 })
    ws.state.channelDirectoriesByWorkspace.value = { ...ws.state.channelDirectoriesByWorkspace.value, [workspaceId]: list }
    return list
  }

  /**
   * The public channel a route names when the user is not in it: from the directory, reloaded
   * once per workspace and slug when it is missing (it may be older than the channel).
   */
  async function findPublicChannel(slug: string): Promise<BrowsableChannel | null> {
    const workspaceId = activeWorkspaceId()
    if (!workspaceId) return null
    const match = (list: BrowsableChannel[]) => list.find(c => c.slug === slug) ?? list.find(c => c.id === slug) ?? null
    const first = match(await loadChannelDirectory())
    if (first) return first
    const key = `${workspaceId}|${slug}`
    if (forcedLookups.has(key)) return null
    forcedLookups.add(key)
    return match(await loadChannelDirectory(true))
  }

  // ---- lifecycle ---------------------------------------------------------------------------------

  async function updateConversation(id: string, changes: ConversationUpdate): Promise<Conversation | null> {
    const record = await rest.update(ctx.api(), id, changes)
    return mergeRecord(record)
  }

  async function joinConversation(id: string): Promise<void> {
    await rest.join(ctx.api(), id)
    await refetchConversations().catch(() => {})
  }

  async function leaveConversation(id: string): Promise<void> {
    await rest.leave(ctx.api(), id)
    removeEntry(id)
  }

  async function setArchived(id: string, archived: boolean): Promise<Conversation | null> {
    const record = await rest.archive(ctx.api(), id, archived)
    if (record) return mergeRecord(record)
    const entry = find(id)
    if (entry) entry.isArchived = archived
    return entry ?? null
  }

  const archiveConversation = (id: string) => setArchived(id, true)
  const unarchiveConversation = (id: string) => setArchived(id, false)

  async function deleteConversation(id: string): Promise<void> {
    await rest.remove(ctx.api(), id)
    removeEntry(id)
  }

  /** The user's permissions in a channel, or null when the server could not be asked. */
  async function fetchConversationPermissions(id: string): Promise<ChannelPermissions | null> {
    try {
      const record = await rest.get(ctx.api(), id)
      return record?.myPermissions ?? null
    }
    catch {
      return null
    }
  }

  // ---- membership --------------------------------------------------------------------------------

  function shiftMemberCount(id: string, delta: number): void {
    const entry = find(id)
    // A record without a count keeps none: there is nothing true to add to.
    if (!entry || typeof entry.memberCount !== 'number') return
    entry.memberCount = Math.max(0, entry.memberCount + delta)
  }

  async function addMemberToConversation(id: string, userId: string): Promise<void> {
    await rest.addMember(ctx.api(), id, userId)
    shiftMemberCount(id, 1)
  }

  async function addMembersToConversation(id: string, userIds: string[]): Promise<{ added: string[], skipped: string[] }> {
    const answer = await rest.addMembers(ctx.api(), id, userIds)
    const added = Array.isArray(answer?.added) ? answer.added : []
    const skipped = Array.isArray(answer?.skipped) ? answer.skipped : []
    shiftMemberCount(id, added.length)
    return { added, skipped }
  }

  async function removeMemberFromConversation(id: string, userId: string): Promise<void> {
    await rest.removeMember(ctx.api(), id, userId)
    shiftMemberCount(id, -1)
  }

  const fetchConversationMemberList = (id: string): Promise<ChannelMember[]> => rest.members(ctx.api(), id)
  const changeConversationMemberRole = (id: string, userId: string, role: 'admin' | 'member') =>
    rest.changeRole(ctx.api(), id, userId, role)
  const fetchConversationMembers = (id: string) => rest.mentionable(ctx.api(), id)

  // ---- flags -------------------------------------------------------------------------------------

  /**
   * Changes the flag at once and asks the server. A failure brings back the last value the server
   * accepted, but only for the newest toggle of that flag, and only while the record is the one
   * the toggle changed (a fresh copy from the server is newer than any rollback).
   */
  async function setFlag(id: string, field: FlagField, value: boolean, send: () => Promise<unknown>): Promise<boolean> {
    const entry = find(id)
    if (!entry) return false
    const key = `${id}:${field}`
    if (!tickets.has(key)) confirmed.set(key, entry[field])
    const ticket = ++ticketCounter
    tickets.set(key, ticket)
    entry[field] = value
    try {
      await send()
      confirmed.set(key, value)
      return true
    }
    catch {
      if (tickets.get(key) === ticket && find(id) === entry) entry[field] = confirmed.get(key)
      return false
    }
    finally {
      if (tickets.get(key) === ticket) {
        tickets.delete(key)
        confirmed.delete(key)
      }
    }
  }

  const setMuted = (id: string, mute: boolean) => setFlag(id, 'isMuted', mute, () => rest.setMute(ctx.api(), id, mute))
  const setUrgent = (id: string, urgent: boolean) => setFlag(id, 'isUrgent', urgent, () => rest.setUrgent(ctx.api(), id, urgent))
  const isMuted = (id: string) => find(id)?.isMuted === true
  const isUrgent = (id: string) => find(id)?.isUrgent === true

  // ---- notification levels -------------------------------------------------------------------

  async function fetchNotificationPreferences(): Promise<void> {
    const workspaceId = activeWorkspaceId()
    try {
      const list = await rest.notificationPreferences(ctx.api())
      const map: Record<string, NotificationLevel> = {}
      for (const p of list) if (p && typeof p.conversationId === 'string' && isNotificationLevel(p.level)) map[p.conversationId] = p.level
      notificationPreferences.value = map
    }
    catch {
      // Levels stay as they were; the defaults still apply.
    }
    if (!workspaceId) return
    try {
      const level = await rest.defaultLevel(ctx.api(), workspaceId)
      if (isNotificationLevel(level) && activeWorkspaceId() === workspaceId) defaultNotificationLevel.value = level
    }
    catch {
      // As above.
    }
  }

  function getNotificationLevel(id: string): NotificationLevel {
    const entry = find(id)
    return notificationLevelOf(entry ?? { id, workspaceId: activeWorkspaceId() ?? undefined },
      notificationPreferences.value, defaultNotificationLevel.value)
  }

  function setNotificationPreference(id: string, level: NotificationLevel): void {
    notificationPreferences.value = { ...notificationPreferences.value, [id]: level }
  }

  function setDefaultNotificationLevel(level: NotificationLevel): void {
    defaultNotificationLevel.value = level
  }

  /** Sends the level, then records it; false (and nothing recorded) on failure. */
  async function changeNotificationLevel(id: string, level: NotificationLevel): Promise<boolean> {
    try {
      await rest.setLevel(ctx.api(), id, level)
      setNotificationPreference(id, level)
      return true
    }
    catch {
      return false
    }
  }

  // ---- pictures ----------------------------------------------------------------------------------

  async function uploadConversationAvatar(id: string, file: Blob, fileName?: string): Promise<Conversation | null> {
    const record = await rest.uploadAvatar(ctx.api(), id, file, fileName)
    const entry = find(id)
    if (entry) entry.avatarUrl = record?.avatarUrl ?? null
    return entry ?? record
  }

  async function deleteConversationAvatar(id: string): Promise<void> {
    const record = await rest.deleteAvatar(ctx.api(), id)
    const entry = find(id)
    if (entry) entry.avatarUrl = record?.avatarUrl ?? null
  }

  // ---- welcome and last message ------------------------------------------------------------------

  async function markWelcomeSeen(id: string): Promise<void> {
    const entry = find(id)
    if (entry) entry.welcomePending = false
    try {
      await rest.welcomeSeen(ctx.api(), id)
    }
    catch {
      // The dialog stays dismissed for this page's life; the server asks again next time.
    }
  }

  /** Zeroes the conversation's counters and tells the server; a refused mark is corrected by the next count. */
  // A busy open conversation reads on every message: one mark runs per conversation, and marks
  // asked for meanwhile become one more when it ends.
  const readFlights = new Map<string, { done: Promise<void>, again: boolean, threads: boolean }>()

  function markConversationRead(id: string, includeThreads = false): Promise<void> {
    const { unreadCounts, mentionCounts, unreadThreadCounts } = ws.state
    if (unreadCounts.value[id]) unreadCounts.value = { ...unreadCounts.value, [id]: 0 }
    if (mentionCounts.value[id]) mentionCounts.value = { ...mentionCounts.value, [id]: 0 }
    // Only the sidebar's "Mark as read" includes threads; it clears their counter too.
    if (includeThreads && id in unreadThreadCounts.value) {
      const { [id]: _, ...rest } = unreadThreadCounts.value
      unreadThreadCounts.value = rest
    }
    const running = readFlights.get(id)
    if (running) {
      running.again = true
      running.threads ||= includeThreads
      return running.done
    }
    const flight = { done: Promise.resolve(), again: false, threads: false }
    flight.done = (async () => {
      let threads = includeThreads
      for (;;) {
        try {
          await rest.markRead(ctx.api(), id, threads)
        }
        catch {
          // Nothing to undo: the counts come back with the next unread-count load.
        }
        if (!flight.again) break
        flight.again = false
        threads = flight.threads
        flight.threads = false
      }
      readFlights.delete(id)
    })()
    readFlights.set(id, flight)
    return flight.done
  }

  function noteLastMessage(id: string, message: LastMessage | Record<string, unknown>): void {
    const entry = find(id)
    if (!entry || typeof message?.id !== 'string') return
    const stored = time(entry.lastMessage?.createdAt)
    const incoming = time(typeof message.createdAt === 'string' ? message.createdAt : null)
    if (stored !== null && (incoming === null || stored > incoming)) return
    entry.lastMessage = { ...message } as LastMessage
  }

  // ---- realtime entry points ---------------------------------------------------------------------

  /**
   * A pushed conversation: only fields every member shares are taken. Whether the user may post,
   * their flags, permissions and the partner of their direct conversation stay the user's own.
   */
  function applyConversationUpdate(pushed: Partial<Conversation> | Record<string, unknown> | null | undefined): void {
    if (!pushed || typeof pushed.id !== 'string') return
    const entry = find(pushed.id)
    if (!entry) return
    const changes: Partial<Conversation> = {}
    for (const field of SHARED_FIELDS) if (field in pushed) changes[field] = (pushed as Partial<Conversation>)[field] as never
    // A value the server cleared arrives as null; undefined means "not sent".
    for (const [key, value] of Object.entries(changes)) {
      if (value === undefined) continue
      if (entry[key] !== value) entry[key] = value
    }
    const last = (pushed as Partial<Conversation>).lastMessage
    if (last) noteLastMessage(pushed.id, last)
  }

  function updateConversationAvatar(id: string, avatarUrl: string | null | undefined): void {
    const entry = find(id)
    if (entry) entry.avatarUrl = avatarUrl ?? null
  }

  function setConversationPluginType(id: string, summary: PluginTypeSummary | null): void {
    const entry = find(id)
    if (entry) entry.pluginType = summary
  }

  function bumpChannelSheet(id: string): void {
    channelSheetVersions.value = { ...channelSheetVersions.value, [id]: (channelSheetVersions.value[id] ?? 0) + 1 }
  }

  // ---- channel sheet and shared items ------------------------------------------------------------

  const fetchChannelSheet = (id: string) => rest.sheet(ctx.api(), id)
  const setChannelSheetType = (id: string, type: { pluginId: string, typeKey: string } | null) =>
    rest.setSheetType(ctx.api(), id, type)
  const uploadChannelSheetImage = (id: string, file: Blob, fileName?: string) => rest.uploadSheetImage(ctx.api(), id, file, fileName)
  const saveChannelSheetValues = (id: string, values: Record<string, unknown>) => rest.saveSheetValues(ctx.api(), id, values)
  const fetchSharedFiles = (id: string, offset: number) => {
    const workspaceId = activeWorkspaceId()
    return workspaceId ? rest.files(ctx.api(), workspaceId, id, offset) : Promise.resolve([])
  }
  const fetchSharedLinks = (id: string, offset: number) => rest.links(ctx.api(), id, offset)

  return {
    findConversationBySlug,
    setActiveConversation,
    createChannel,
    createDirectConversation,
    browseChannels,
    loadChannelDirectory,
    findPublicChannel,
    refetchConversations,
    updateConversation,
    joinConversation,
    leaveConversation,
    archiveConversation,
    unarchiveConversation,
    deleteConversation,
    fetchConversationPermissions,
    addMemberToConversation,
    addMembersToConversation,
    removeMemberFromConversation,
    fetchConversationMemberList,
    changeConversationMemberRole,
    fetchConversationMembers,
    setMuted,
    setUrgent,
    isMuted,
    isUrgent,
    fetchNotificationPreferences,
    getNotificationLevel,
    setNotificationPreference,
    setDefaultNotificationLevel,
    changeNotificationLevel,
    uploadConversationAvatar,
    deleteConversationAvatar,
    markWelcomeSeen,
    markConversationRead,
    noteLastMessage,
    applyConversationUpdate,
    updateConversationAvatar,
    setConversationPluginType,
    bumpChannelSheet,
    fetchChannelSheet,
    setChannelSheetType,
    uploadChannelSheetImage,
    saveChannelSheetValues,
    fetchSharedFiles,
    fetchSharedLinks,
  }
}
