// Rules about conversations that more than one place needs: what a user may
// do in one, whether they may post, and finding existing direct ones.
import { pairKey, type Store } from './store.ts'
import type { Conversation, Id } from './types.ts'

export interface ChannelPermissions {
  canManage: boolean
  canDeleteMessages: boolean
  canAddMembers: boolean
  canRemoveMembers: boolean
  canChangeRoles: boolean
  canArchive: boolean
}

const NONE: ChannelPermissions = {
  canManage: false, canDeleteMessages: false, canAddMembers: false, canRemoveMembers: false, canChangeRoles: false, canArchive: false,
}
const ALL: ChannelPermissions = {
  canManage: true, canDeleteMessages: true, canAddMembers: true, canRemoveMembers: true, canChangeRoles: true, canArchive: true,
}

export function isWorkspaceAdminOf(store: Store, workspaceId: Id, userId: Id): boolean {
  const role = store.workspaceMember(workspaceId, userId)?.role
  return role === 'owner' || role === 'admin'
}

// Workspace admins and owners may do everything, channel admins everything
// in their channel. Ordinary members of a public channel may bring others in
// (anyone could join it anyway), members of a group conversation too; a
// private channel is closed to all but its admins. Direct conversations
// have a fixed pair: nobody adds, removes or archives there.
export function channelPermissions(store: Store, userId: Id, conversation: Conversation): ChannelPermissions {
  const wsMember = store.workspaceMember(conversation.workspaceId, userId)
  if (!wsMember) return NONE
  if (conversation.type === 'direct') return NONE
  if (wsMember.role === 'owner' || wsMember.role === 'admin') return ALL
  const member = store.conversationMember(conversation.id, userId)
  if (!member) return NONE
  if (conversation.type === 'channel' && member.role === 'admin') return ALL
  const opensDoors = wsMember.role !== 'guest'
    && ((conversation.type === 'channel' && !conversation.isPrivate) || conversation.type === 'group')
  return { ...NONE, canAddMembers: opensDoors }
}

export type PostRefusal = 'not-member' | 'archived' | 'admins-only' | 'partner-deactivated' | null

// Why the user may not post in the conversation, or null when they may.
export function postRefusal(store: Store, userId: Id, conversation: Conversation): PostRefusal {
  const member = store.conversationMember(conversation.id, userId)
  if (!member) return 'not-member'
  if (conversation.archivedAt !== null) return 'archived'
  if (conversation.postingPermission === 'admins_only' && member.role !== 'admin'
    && !isWorkspaceAdminOf(store, conversation.workspaceId, userId)) return 'admins-only'
  if (conversation.type === 'direct') {
    const partner = store.membersOfConversation(conversation.id).find(m => m.userId !== userId)
    if (partner && store.users.get(partner.userId)?.deactivatedAt != null) return 'partner-deactivated'
  }
  return null
}

// The direct conversation of exactly these people (one person: with
// themself), if there is one.
export function findDirect(store: Store, workspaceId: Id, userIds: readonly Id[]): Conversation | undefined {
  const wanted = new Set(userIds)
  return store.conversationsOfWorkspace(workspaceId).find((c) => {
    if (c.type !== 'direct') return false
    const members = store.membersOfConversation(c.id)
    return members.length === wanted.size && members.every(m => wanted.has(m.userId))
  })
}

// Everything that belongs to the conversation goes with it.
export function deleteConversation(store: Store, conversation: Conversation): void {
  store.conversations.delete(conversation.id)
  for (const m of store.membersOfConversation(conversation.id)) {
    store.conversationMembers.delete(pairKey(m.conversationId, m.userId))
  }
  for (const msg of [...store.messages.values()]) {
    if (msg.conversationId !== conversation.id) continue
    store.messages.delete(msg.id)
    for (const id of msg.attachmentIds) store.attachments.delete(id)
  }
  for (const [key, follow] of store.threadFollows) {
    if (!store.messages.has(follow.parentMessageId)) store.threadFollows.delete(key)
  }
  for (const [id, b] of store.channelBookmarks) if (b.conversationId === conversation.id) store.channelBookmarks.delete(id)
  for (const [id, s] of store.scheduledMessages) if (s.conversationId === conversation.id) store.scheduledMessages.delete(id)
  for (const [id, a] of store.attachments) if (a.conversationId === conversation.id && a.messageId === null) store.attachments.delete(id)
  for (const [key, p] of store.sidebarPreferences) if (p.conversationId === conversation.id) store.sidebarPreferences.delete(key)
}
