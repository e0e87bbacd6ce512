import type { Store } from './store.ts'
import type { Conversation, Id } from './types.ts'

// Who may see a conversation and its events: its members, and for public
// channels every non-guest member of the workspace (guests only see the
// channels they were let into).
export function canReadConversation(store: Store, userId: Id, conversation: Conversation): boolean {
  const wsMember = store.workspaceMember(conversation.workspaceId, userId)
  if (!wsMember) return false
  if (store.conversationMember(conversation.id, userId)) return true
  return conversation.type === 'channel' && !conversation.isPrivate && wsMember.role !== 'guest'
}
