// Conversation family: conversations, their members, flags, pictures and channel sheets.
import type { ApiClient } from './client'
import type { PresenceFields } from './workspaces'

export type ConversationType = 'channel' | 'direct' | 'group'
export type NotificationLevel = 'all' | 'mentions' | 'nothing'

export interface ChannelPermissions {
  canManage?: boolean
  canDeleteMessages?: boolean
  canAddMembers?: boolean
  canRemoveMembers?: boolean
  canChangeRoles?: boolean
  canArchive?: boolean
}

export interface DmPartner extends PresenceFields {
  id: string
  displayName: string
  avatarUrl?: string | null
  type?: string
  isDeactivated?: boolean
}

export interface GroupMember extends PresenceFields {
  id: string
  displayName: string
  avatarUrl?: string | null
}

export interface LastMessage {
  id: string
  content: string
  type?: string
  createdAt: string
  senderId?: string
  senderName?: string
}

export interface PluginTypeSummary {
  pluginId: string
  typeKey: string
  tabLabel?: string
  icon?: string
  badge?: { label: string } | null
}

export interface Conversation {
  id: string
  workspaceId?: string
  type: ConversationType
  name?: string | null
  slug?: string | null
  isPrivate?: boolean
  kind?: 'chat' | 'feed' | string
  topic?: string | null
  description?: string | null
  avatarUrl?: string | null
  accent?: { hue: number, source?: string } | null
  accentHue?: number | null
  iconEmoji?: string | null
  isArchived?: boolean
  isMuted?: boolean
  isUrgent?: boolean
  memberCount?: number
  dmPartner?: DmPartner | null
  groupMembers?: GroupMember[]
  lastMessage?: LastMessage | null
  createdAt?: string
  createdById?: string
  ownerId?: string | null
  postingPermission?: 'everyone' | 'admins_only' | string
  canPost?: boolean
  welcomeMessage?: string | null
  welcomePending?: boolean
  pluginType?: PluginTypeSummary | null
  myPermissions?: ChannelPermissions
  [key: string]: unknown
}

export interface ChannelMember {
  userId: string
  displayName: string
  avatarUrl?: string | null
  role: 'admin' | 'member' | string
  workspaceRole?: string
}

export interface BrowsableChannel {
  id: string
  name: string
  slug: string
  topic?: string | null
  memberCount: number
  isMember: boolean
}

export interface MentionableUser {
  id: string
  displayName: string
  username?: string
  avatarUrl?: string | null
}

export interface SheetFieldDefinition {
  key: string
  label: string
  type: string
  icon?: string
  required?: boolean
  description?: string
  placeholder?: string
  maxLength?: number
  maxItems?: number
  options?: (string | { value: string, label?: string })[]
  currency?: string
  fields?: SheetFieldDefinition[]
}

export interface SheetDisplayField {
  key: string
  label: string
  type: string
  value: unknown
  display?: Record<string, unknown> & {
    collapse?: number | boolean
    hiddenField?: string
    copyField?: string
    titleField?: string
    expiresField?: string
  }
  fields?: SheetDisplayField[]
}

export interface ChannelSheet {
  pluginType: (PluginTypeSummary & { label?: string }) | null
  fields: SheetDisplayField[]
  availableTypes: { pluginId: string, typeKey: string, label: string }[]
  canEdit: boolean
  editor: { schema: SheetFieldDefinition[], values: Record<string, unknown> } | null
  summary: PluginTypeSummary | null
}

export interface SharedFile {
  id: string
  filename?: string
  originalName?: string
  size?: number
  mimeType?: string
  url?: string
  messageId?: string
  createdAt?: string
  [key: string]: unknown
}

export interface SharedLink {
  id?: string
  url: string
  title?: string | null
  messageId?: string
  createdAt?: string
  [key: string]: unknown
}

export interface CreateChannelInput {
  name: string
  kind: 'chat' | 'feed'
  accentHue?: number
  iconEmoji?: string
}

export type ConversationUpdate = Partial<Pick<Conversation,
  'name' | 'topic' | 'description' | 'isPrivate' | 'kind' | 'postingPermission' | 'accentHue' | 'iconEmoji'
  | 'welcomeMessage' | 'ownerId'>>

const id = (value: string) => encodeURIComponent(value)
const conv = (conversationId: string) => `/api/v1/conversations/${id(conversationId)}`

/** Single-conversation answers come as `{ conversation }`; some servers send the record bare. */
export function unwrapConversation(answer: unknown): Conversation | null {
  if (!answer || typeof answer !== 'object') return null
  const inner = (answer as { conversation?: unknown }).conversation
  const record = (inner && typeof inner === 'object' ? inner : answer) as Partial<Conversation>
  return typeof record.id === 'string' ? record as Conversation : null
}

export const conversationsApi = {
  list: (api: ApiClient, workspaceId: string) =>
    api.get<{ conversations?: Conversation[] }>(`/api/v1/workspaces/${id(workspaceId)}/conversations`)
      .then(a => (Array.isArray(a?.conversations) ? a.conversations : [])),
  get: (api: ApiClient, conversationId: string) => api.get<unknown>(conv(conversationId)).then(unwrapConversation),
  markRead: (api: ApiClient, conversationId: string, includeThreads = false) =>
    api.post<unknown>(`${conv(conversationId)}/read${includeThreads ? '?includeThreads=true' : ''}`),
  createChannel: (api: ApiClient, workspaceId: string, input: CreateChannelInput) => {
    const body: Record<string, unknown> = { name: input.name, type: 'channel', isPrivate: false, kind: input.kind }
    if (input.accentHue !== undefined) body.accentHue = input.accentHue
    if (input.iconEmoji) body.iconEmoji = input.iconEmoji
    return api.post<unknown>(`/api/v1/workspaces/${id(workspaceId)}/conversations`, body).then(unwrapConversation)
  },
  createDirect: (api: ApiClient, workspaceId: string, memberIds: string[]) =>
    api.post<unknown>(`/api/v1/workspaces/${id(workspaceId)}/conversations`,
      { type: memberIds.length > 1 ? 'group' : 'direct', memberIds }).then(unwrapConversation),
  update: (api: ApiClient, conversationId: string, changes: ConversationUpdate) =>
    api.put<unknown>(conv(conversationId), changes).then(unwrapConversation),
  remove: (api: ApiClient, conversationId: string) => api.delete<unknown>(conv(conversationId)),
  join: (api: ApiClient, conversationId: string) => api.post<unknown>(`${conv(conversationId)}/join`, {}),
  leave: (api: ApiClient, conversationId: string) => api.post<unknown>(`${conv(conversationId)}/leave`, {}),
  archive: (api: ApiClient, conversationId: string, archived: boolean) =>
    api.post<unknown>(`${conv(conversationId)}/${archived ? 'archive' : 'unarchive'}`, {}).then(unwrapConversation),
  members: (api: ApiClient, conversationId: string) =>
    api.get<{ members?: ChannelMember[] }>(`${conv(conversationId)}/members`)
      .then(a => (Array.isArray(a?.members) ? a.members : [])),
  addMember: (api: ApiClient, conversationId: string, userId: string) =>
    api.post<unknown>(`${conv(conversationId)}/members`, { userId }),
  addMembers: (api: ApiClient, conversationId: string, userIds: string[]) =>
    api.post<{ added?: string[], skipped?: string[] }>(`${conv(conversationId)}/members`, { userIds }),
  removeMember: (api: ApiClient, conversationId: string, userId: string) =>
    api.delete<unknown>(`${conv(conversationId)}/members/${id(userId)}`),
  changeRole: (api: ApiClient, conversationId: string, userId: string, role: 'admin' | 'member') =>
    api.put<{ member?: ChannelMember }>(`${conv(conversationId)}/members/${id(userId)}/role`, { role })
      .then(a => a?.member ?? null),
  mentionable: (api: ApiClient, conversationId: string) =>
    api.get<{ users?: MentionableUser[] }>(`${conv(conversationId)}/members/mentionable`)
      .then(a => (Array.isArray(a?.users) ? a.users : [])),
  setLevel: (api: ApiClient, conversationId: string, level: NotificationLevel) =>
    api.put<unknown>(`${conv(conversationId)}/notification-preference`, { level }),
  setMute: (api: ApiClient, conversationId: string, mute: boolean) => api.put<unknown>(`${conv(conversationId)}/mute`, { mute }),
  setUrgent: (api: ApiClient, conversationId: string, urgent: boolean) =>
    api.put<unknown>(`${conv(conversationId)}/urgent`, { urgent }),
  notificationPreferences: (api: ApiClient) =>
    api.get<{ preferences?: { conversationId: string, level: NotificationLevel }[] }>('/api/v1/notification-preferences')
      .then(a => (Array.isArray(a?.preferences) ? a.preferences : [])),
  defaultLevel: (api: ApiClient, workspaceId: string) =>
    api.get<{ defaultNotificationLevel?: NotificationLevel }>(`/api/v1/workspaces/${id(workspaceId)}/default-notification`)
      .then(a => a?.defaultNotificationLevel ?? null),
  uploadAvatar: (api: ApiClient, conversationId: string, file: Blob, fileName = 'avatar') => {
    const form = new FormData()
    form.append('file', file, fileName)
    return api.upload<unknown>(`${conv(conversationId)}/avatar`, form).then(unwrapConversation)
  },
  deleteAvatar: (api: ApiClient, conversationId: string) =>
    api.delete<unknown>(`${conv(conversationId)}/avatar`).then(unwrapConversation),
  welcomeSeen: (api: ApiClient, conversationId: string) => api.post<unknown>(`${conv(conversationId)}/welcome/seen`, {}),
  browse: (api: ApiClient, workspaceId: string, options: { limit: number, search?: string, ownerId?: string }) => {
    const query = new URLSearchParams({ limit: String(options.limit) })
    const search = options.search?.trim()
    if (search) query.set('search', search)
    if (options.ownerId) query.set('ownerId', options.ownerId)
    return api.get<{ channels?: BrowsableChannel[] }>(`/api/v1/workspaces/${id(workspaceId)}/channels/browse?${query}`)
      .then(a => (Array.isArray(a?.channels) ? a.channels : []))
  },
  sheet: (api: ApiClient, conversationId: string) => api.get<Partial<ChannelSheet>>(`${conv(conversationId)}/plugin-type`)
    .then((a): ChannelSheet => ({
      pluginType: a?.pluginType ?? null,
      fields: Array.isArray(a?.fields) ? a.fields : [],
      availableTypes: Array.isArray(a?.availableTypes) ? a.availableTypes : [],
      canEdit: a?.canEdit === true,
      editor: a?.editor ?? null,
      summary: a?.summary ?? null,
    })),
  setSheetType: (api: ApiClient, conversationId: string, type: { pluginId: string, typeKey: string } | null) =>
    api.put<unknown>(`${conv(conversationId)}/plugin-type`, type ?? { pluginId: null }),
  uploadSheetImage: (api: ApiClient, conversationId: string, file: Blob, fileName = 'image') => {
    const form = new FormData()
    form.append('file', file, fileName)
    return api.upload<Record<string, unknown>>(`${conv(conversationId)}/plugin-type/images`, form)
  },
  saveSheetValues: (api: ApiClient, conversationId: string, values: Record<string, unknown>) =>
    api.put<unknown>(`${conv(conversationId)}/plugin-type/values`, { values }),
  files: (api: ApiClient, workspaceId: string, conversationId: string, offset: number, limit = 20) =>
    api.get<{ files?: SharedFile[] }>(`/api/v1/workspaces/${id(workspaceId)}/files?${new URLSearchParams(
      { conversationId, limit: String(limit), offset: String(offset) })}`).then(a => (Array.isArray(a?.files) ? a.files : [])),
  links: (api: ApiClient, conversationId: string, offset: number, limit = 20) =>
    api.get<{ links?: SharedLink[] }>(`${conv(conversationId)}/links?${new URLSearchParams(
      { limit: String(limit), offset: String(offset) })}`).then(a => (Array.isArray(a?.links) ? a.links : [])),
}

export type { ApiClient }
