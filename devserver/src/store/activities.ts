// Activities: what happened to a user's messages or to them (mentions,
// quotes, replies in followed threads), kept per recipient with a read flag.
import type { Store } from './store.ts'
import { canReadConversation } from './access.ts'
import type { Activity, Id } from './types.ts'

// The user's activities in a workspace that they can still see (access to a
// conversation can end after the fact), newest first.
export function visibleActivities(store: Store, userId: Id, workspaceId: Id): Activity[] {
  return [...store.activities.values()]
    .filter((a) => {
      if (a.userId !== userId || a.workspaceId !== workspaceId) return false
      if (a.conversationId === null) return true
      const conversation = store.conversations.get(a.conversationId)
      return conversation !== undefined && canReadConversation(store, userId, conversation)
    })
    .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : -1))
}

const THREAD_TYPES = new Set(['thread_reply', 'mention', 'quote'])
const CONVERSATION_TYPES = new Set(['mention', 'quote'])

// Reading a thread reads its replies, mentions and quotes.
export function markThreadActivitiesRead(store: Store, userId: Id, parentId: Id): number {
  return markRead(store, a => a.userId === userId && THREAD_TYPES.has(a.type) && a.metadata['parent_id'] === parentId)
}

// Reading a conversation reads its mentions and quotes outside threads.
export function markConversationActivitiesRead(store: Store, userId: Id, conversationId: Id): number {
  return markRead(store, a => a.userId === userId && a.conversationId === conversationId
    && CONVERSATION_TYPES.has(a.type) && a.metadata['parent_id'] === undefined)
}

export function markRead(store: Store, which: (a: Activity) => boolean): number {
  let changed = 0
  for (const a of store.activities.values()) {
    if (!a.isRead && which(a)) {
      a.isRead = true
      changed++
    }
  }
  return changed
}
