// Invite links: their state and what redeeming one does. Shared by invite
// acceptance and by registration with an invite.
import { joinConversation, joinWorkspace } from './builders.ts'
import type { Store } from './store.ts'
import type { Invite, Millis, User, Workspace, WorkspaceRole } from './types.ts'

export type InviteStatus = 'active' | 'expired' | 'used_up' | 'revoked'

export function inviteStatus(invite: Invite, now: Millis): InviteStatus {
  if (invite.revokedAt !== null) return 'revoked'
  if (invite.expiresAt !== null && invite.expiresAt <= now) return 'expired'
  if (invite.maxUses > 0 && invite.usedCount >= invite.maxUses) return 'used_up'
  return 'active'
}

export type InviteCheck
  = | { ok: true, invite: Invite, workspace: Workspace }
    | { ok: false, status: 400 | 409, error: string }

const REFUSALS: Record<Exclude<InviteStatus, 'active'>, string> = {
  revoked: 'This invite has been revoked',
  expired: 'This invite has expired',
  used_up: 'This invite has reached its usage limit',
}

// Whether this invite would let the user (or, before registration, the
// e-mail address) in. Someone already in the workspace hears so whatever
// state the link is in, since there is nothing left for the link to do.
export function checkInvite(store: Store, now: Millis, token: string, who: { userId: string | null, email: string }): InviteCheck {
  const invite = token === '' ? undefined : store.inviteByToken(token)
  const workspace = invite ? store.workspaces.get(invite.workspaceId) : undefined
  if (!invite || !workspace) return { ok: false, status: 400, error: 'Invalid invite token' }
  if (workspace.archivedAt !== null) return { ok: false, status: 400, error: 'This workspace is archived' }
  if (who.userId !== null && store.workspaceMember(workspace.id, who.userId)) {
    return { ok: false, status: 409, error: 'You are already a member of this workspace' }
  }
  const status = inviteStatus(invite, now)
  if (status !== 'active') return { ok: false, status: 400, error: REFUSALS[status] }
  if (invite.email !== null && invite.email.toLowerCase() !== who.email.trim().toLowerCase()) {
    return { ok: false, status: 400, error: 'This invite was sent to another email address' }
  }
  return { ok: true, invite, workspace }
}

// Puts the user into the invite's workspace: guests into the invite's
// channels, members into the workspace's default channels.
export function redeemInvite(store: Store, now: Millis, invite: Invite, user: User): WorkspaceRole {
  const role: WorkspaceRole = invite.isGuest ? 'guest' : 'member'
  joinWorkspace(store, now, invite.workspaceId, user.id, role)
  const workspace = store.workspaces.get(invite.workspaceId)
  const channelIds = invite.isGuest ? invite.channelIds : (workspace?.defaultChannelIds ?? [])
  for (const id of channelIds) {
    const c = store.conversations.get(id)
    if (c && c.workspaceId === invite.workspaceId && c.archivedAt === null && !store.conversationMember(id, user.id)) {
      joinConversation(store, now, id, user.id, 'member')
    }
  }
  invite.usedCount += 1
  invite.joinedUserIds.push(user.id)
  return role
}
