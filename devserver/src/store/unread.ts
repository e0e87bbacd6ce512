// Unread and mention counters of a user, derived from read marks: nothing is
// stored, so they can never drift from the messages and marks they count.
import type { Store } from './store.ts'
import type { Conversation, Id, Message } from './types.ts'

export interface ConversationCounts {
  unread: number
  mentions: number
  unreadThreads: number
}

// Whether the message calls on the user: by name, through @channel/@here/
// @all, or through a mention group the user belongs to.
export function mentionsUser(store: Store, message: Message, userId: Id, workspaceId: Id): boolean {
  if (message.mentions.includes(userId) || message.specialMentions.length > 0) return true
  if (message.groupMentions.length === 0) return false
  const groups = [...store.mentionGroups.values()]
    .filter(g => g.workspaceId === workspaceId && message.groupMentions.includes(g.handle))
    .map(g => g.id)
  return [...store.mentionGroupMembers.values()].some(m => m.userId === userId && groups.includes(m.groupId))
}

// Counts for one conversation the user belongs to. Messages count when they
// are newer than the user's read mark, not the user's own, and in the
// conversation itself (thread replies count only if also sent to it).
export function conversationCounts(store: Store, conversation: Conversation, userId: Id): ConversationCounts {
  const member = store.conversationMember(conversation.id, userId)
  const counts: ConversationCounts = { unread: 0, mentions: 0, unreadThreads: 0 }
  if (!member) return counts
  const readAt = member.lastReadAt ?? -Infinity
  for (const m of store.timeline(conversation.id)) {
    if (m.createdAt <= readAt || m.senderId === userId) continue
    counts.unread++
    if (mentionsUser(store, m, userId, conversation.workspaceId)) counts.mentions++
  }
  for (const follow of store.threadFollows.values()) {
    if (follow.userId !== userId || !follow.following) continue
    const parent = store.messages.get(follow.parentMessageId)
    if (!parent || parent.conversationId !== conversation.id || parent.deletedAt !== null) continue
    const threadReadAt = follow.lastReadAt ?? -Infinity
    const fresh = [...store.messages.values()].some(r =>
      r.replyToId === parent.id && r.deletedAt === null && r.senderId !== userId && r.createdAt > threadReadAt)
    if (fresh) counts.unreadThreads++
  }
  return counts
}

// The conversations of a workspace whose counters the user sees: the ones
// they belong to and that still take messages.
export function countedConversations(store: Store, workspaceId: Id, userId: Id): Conversation[] {
  return store.conversationsOfWorkspace(workspaceId)
    .filter(c => c.archivedAt === null && store.conversationMember(c.id, userId) !== undefined)
}
