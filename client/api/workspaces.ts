// Workspace family: workspaces, their members, people and invites, and the counters and
// conversation list of one workspace. The records are shared by every view.
import type { ApiClient } from './client'
import type { Conversation } from './conversations'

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

const seg = (value: string) => encodeURIComponent(value)
const base = (ws: string) => `/api/v1/workspaces/${seg(ws)}`

export interface UnreadCountsAnswer {
  unreadCounts?: Record<string, number>
  mentionCounts?: Record<string, number>
  unreadThreadCounts?: Record<string, number>
  /** Older servers list the conversations with unread threads instead of counting them. */
  unreadThreadConversations?: string[]
}

export interface UnreadSummaryAnswer {
  summaries?: Record<string, number>
  mentions?: Record<string, number>
}

export interface PeopleFilters {
  search?: string
  role?: string
  timezone?: string
}

export interface InviteOptions {
  maxUses?: number
  expiresInHours?: number | null
}

export interface GuestInviteAnswer {
  emailSent?: boolean
  invite?: Invite
}

/** Query text of the people filters: only non-empty ones, and no "?" when there are none. */
export function peopleQuery(filters: PeopleFilters = {}): string {
  const entries = (['search', 'role', 'timezone'] as const)
    .map(name => [name, (filters[name] ?? '').trim()] as const)
    .filter(([, value]) => value !== '')
  return entries.length ? `?${new URLSearchParams(entries as [string, string][]).toString()}` : ''
}

export const workspaceApi = {
  list: async (api: ApiClient) =>
    (await api.get<{ workspaces?: Workspace[] }>('/api/v1/workspaces'))?.workspaces ?? [],
  get: async (api: ApiClient, ws: string) =>
    (await api.get<{ workspace: Workspace }>(base(ws))).workspace,
  create: async (api: ApiClient, name: string) =>
    (await api.post<{ workspace: Workspace }>('/api/v1/workspaces', { name })).workspace,
  update: async (api: ApiClient, ws: string, body: Record<string, unknown>) =>
    (await api.put<{ workspace: Workspace }>(base(ws), body)).workspace,
  uploadAvatar: async (api: ApiClient, ws: string, file: Blob) => {
    const form = new FormData()
    form.append('file', file)
    return (await api.upload<{ workspace: Workspace }>(`${base(ws)}/avatar`, form)).workspace
  },
  deleteAvatar: (api: ApiClient, ws: string) => api.delete(`${base(ws)}/avatar`),
  reorder: (api: ApiClient, orderedIds: string[]) => api.put('/api/v1/workspaces/order', { orderedIds }),
  unreadSummary: (api: ApiClient) => api.get<UnreadSummaryAnswer>('/api/v1/workspaces/unread-summary'),
  unreadCounts: (api: ApiClient, ws: string) => api.get<UnreadCountsAnswer>(`${base(ws)}/unread-counts`),
  // Entries that name another workspace are not this workspace's.
  conversations: async (api: ApiClient, ws: string) =>
    ((await api.get<{ conversations?: Conversation[] }>(`${base(ws)}/conversations`))?.conversations ?? [])
      .filter(c => !c.workspaceId || c.workspaceId === ws),
  members: async (api: ApiClient, ws: string) =>
    (await api.get<{ members?: WorkspaceMember[] }>(`${base(ws)}/members`))?.members ?? [],
  people: async (api: ApiClient, ws: string, filters?: PeopleFilters) =>
    (await api.get<{ people?: Person[] }>(`${base(ws)}/people${peopleQuery(filters)}`))?.people ?? [],
  changeRole: (api: ApiClient, ws: string, userId: string, role: string) =>
    api.put(`${base(ws)}/members/${seg(userId)}/role`, { role }),
  removeMember: (api: ApiClient, ws: string, userId: string) =>
    api.delete(`${base(ws)}/members/${seg(userId)}`),
  createInvite: (api: ApiClient, ws: string, options: InviteOptions = {}) =>
    api.post<{ invite: Invite }>(`${base(ws)}/invite`, {
      maxUses: options.maxUses ?? 0,
      expiresInHours: options.expiresInHours ?? null,
    }),
  invites: async (api: ApiClient, ws: string) =>
    (await api.get<{ invites?: Invite[] }>(`${base(ws)}/invites`))?.invites ?? [],
  revokeInvite: async (api: ApiClient, ws: string, inviteId: string) =>
    (await api.post<{ invite: Invite }>(`${base(ws)}/invites/${seg(inviteId)}/revoke`)).invite,
  inviteGuest: (api: ApiClient, ws: string, email: string, channelIds: string[]) =>
    api.post<GuestInviteAnswer>(`${base(ws)}/guests`, { email: email.trim(), channelIds }),
}

export type { ApiClient }
