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

export interface GroupMember {
  id: string
  displayName: string
  avatarUrl?: string | null
  status?: string | null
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

export type { ApiClient }
