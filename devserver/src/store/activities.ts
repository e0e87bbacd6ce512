// Activities: what happened to a user's messages or to them (mentions,
// quotes, replies in followed threads), kept per recipient with a read flag.
import { canReadConversation } from './access.ts'
import type { NewActivity } from './builders.ts'
import type { Store } from './store.ts'
import type { Activity, ActivityType, Conversation, Id, Message } from './types.ts'
import { followers } from './threads.ts'
import { mentionsUser } from './unread.ts'

const PREVIEW_LENGTH = 100

// The start of a text on one line, as notifications and activities show it.
export function preview(content: string): string {
  const flat = content.replace(/\s+/g, ' ').trim()
  return [...flat].length > PREVIEW_LENGTH ? `${[...flat].slice(0, PREVIEW_LENGTH).join('')}…` : flat
}

// The activities a new message gives the people it concerns, at most one
// per person (a mention outweighs a quote, which outweighs a thread reply):
// mentions for the members it calls on, a quote for the author of the quoted
// message, a thread reply for the thread's followers. Nobody gets one for
// their own message, nor for a conversation they cannot read; deactivated
// accounts and bots get none.
export function activitiesFor(store: Store, conversation: Conversation, message: Message, parent: Message | undefined): NewActivity[] {
  const wanted = new Map<Id, ActivityType>()
  const offer = (userId: Id, type: ActivityType) => {
    if (!wanted.has(userId)) wanted.set(userId, type)
  }
  for (const member of store.membersOfConversation(conversation.id)) {
    if (mentionsUser(store, message, member.userId, conversation.workspaceId)) offer(member.userId, 'mention')
  }
  const quoted = message.quotedMessageId === null ? undefined : store.messages.get(message.quotedMessageId)
  if (quoted) offer(quoted.senderId, 'quote')
  if (parent) for (const userId of followers(store, parent.id)) offer(userId, 'thread_reply')

  const metadata: Record<string, unknown> = { content_preview: preview(message.content) }
  if (parent) metadata['parent_id'] = parent.id
  if (quoted) metadata['quoted_message_id'] = quoted.id
  const out: NewActivity[] = []
  for (const [userId, type] of wanted) {
    const recipient = store.users.get(userId)
    if (userId === message.senderId || !recipient || recipient.deactivatedAt !== null || recipient.isBot) continue
    if (!canReadConversation(store, userId, conversation)) continue
    out.push({
      userId, workspaceId: conversation.workspaceId, type, actorId: message.senderId,
      conversationId: conversation.id, messageId: message.id, metadata: { ...metadata }, createdAt: message.createdAt,
    })
  }
  return out
}

// The activity an act on someone's message (a reaction, a pin or unpin, a
// forward) gives its author: none for one's own message, none for a
// conversation the author can no longer read, none for bots and
// deactivated accounts.
export function actOnMessageActivity(
  store: Store, type: 'reaction' | 'pin' | 'unpin' | 'forward', actorId: Id, message: Message,
  at: number, extra: Record<string, unknown> = {},
): NewActivity | undefined {
  const recipient = store.users.get(message.senderId)
  const conversation = store.conversations.get(message.conversationId)
  if (message.senderId === actorId || !recipient || recipient.deactivatedAt !== null || recipient.isBot) return undefined
  if (!conversation || !canReadConversation(store, recipient.id, conversation)) return undefined
  const metadata: Record<string, unknown> = { content_preview: preview(message.content), ...extra }
  if (message.replyToId !== null) metadata['parent_id'] = message.replyToId
  return {
    userId: recipient.id, workspaceId: conversation.workspaceId, type, actorId,
    conversationId: conversation.id, messageId: message.id, metadata, createdAt: at,
  }
}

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
