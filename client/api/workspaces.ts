// Workspace family: workspaces, their members, people and invites. Calls are filled in as the
// screens that use them land; the records are shared by every view.
import type { ApiClient } from './client'

export interface Workspace {
  id: string
  name: string
  slug: string
  avatarUrl: string | null
  settings?: Record<string, unknown> & { welcomeMessage?: string }
  [key: string]: unknown
}

export interface PresenceFields {
  status?: string | null
  statusEmoji?: string | null
  statusText?: string | null
  statusExpiresAt?: string | null
}

export interface MemberUser extends PresenceFields {
  id: string
  displayName: string
  avatarUrl?: string | null
  email?: string | null
  isDeactivated?: boolean
}

export interface WorkspaceMember {
  userId: string
  role: string
  user?: MemberUser
}

export interface SocialLink {
  type: string
  url: string
}

export interface Person extends PresenceFields {
  id: string
  displayName: string
  avatarUrl?: string | null
  email?: string | null
  title?: string | null
  phone?: string | null
  timezone?: string | null
  bio?: string | null
  socialLinks?: SocialLink[]
  role: string
  joinedAt?: string | null
}

export type InviteStatus = 'active' | 'expired' | 'used_up' | 'revoked'

export interface Invite {
  id: string
  token: string
  status: InviteStatus
  isGuest?: boolean
  usedCount: number
  maxUses: number
  expiresAt: string | null
  revokedAt: string | null
  createdAt: string
  createdBy?: { displayName: string } | null
  referredBy?: { displayName: string } | null
  joined?: { displayName: string }[]
}

export type WorkspaceRole = 'owner' | 'admin' | 'member' | 'guest'

/** "user" is an older spelling of "member". */
export function normaliseRole(role: string | null | undefined): string | null {
  if (!role) return null
  return role === 'user' ? 'member' : role
}

export type { ApiClient }
