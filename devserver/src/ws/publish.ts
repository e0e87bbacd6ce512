// Realtime consequences of new messages and read marks, shared by every
// path that creates or reads messages (the REST families and the test
// control API), so that counters and badges stay consistent however a
// message arrived.
import type { App } from '../app.ts'
import { conversationRecord } from '../api/conversation-views.ts'
import { messageRecord } from '../api/views.ts'
import { canReadConversation } from '../store/access.ts'
import type { Conversation, Id, Message, User } from '../store/types.ts'
import { mentionsUser } from '../store/unread.ts'

const PREVIEW_LENGTH = 100

function preview(content: string): string {
  const flat = content.replace(/\s+/g, ' ').trim()
  return [...flat].length > PREVIEW_LENGTH ? `${[...flat].slice(0, PREVIEW_LENGTH).join('')}…` : flat
}

// The realtime copy of a message: whole, or cut with `truncated` above the configured size.
function liveCopy(app: App, message: Message) {
  const record = messageRecord(app, message)
  const limit = app.config.truncateMessagesAbove
  if (limit === null || [...message.content].length <= limit) return record
  return { ...record, content: [...message.content].slice(0, limit).join(''), truncated: true }
}

// "message" to the conversation's subscribers, "mention" to every other
// reader the message calls on, whatever they subscribed to (it feeds badges
// of workspaces that are not open). Thread-only replies stay in the thread.
export function publishMessage(app: App, conversation: Conversation, message: Message): void {
  if (message.replyToId !== null && !message.isBroadcast) return
  app.hub.toConversation(conversation.id, 'message', liveCopy(app, message))
  const sender = app.store.users.get(message.senderId)
  for (const member of app.store.membersOfConversation(conversation.id)) {
    if (member.userId === message.senderId) continue
    if (!canReadConversation(app.store, member.userId, conversation)) continue
    if (!mentionsUser(app.store, message, member.userId, conversation.workspaceId)) continue
    app.hub.toUser(member.userId, 'mention', {
      conversationId: conversation.id,
      workspaceId: conversation.workspaceId,
      messageId: message.id,
      sender: { id: message.senderId, displayName: sender?.displayName ?? '' },
      senderName: sender?.displayName ?? '',
      contentPreview: preview(message.content),
    })
  }
}

// The reader's other devices clear their badges from it, other members
// update their "seen by".
export function publishReadReceipt(app: App, conversation: Conversation, reader: User, lastReadAt: number): void {
  const payload = {
    conversationId: conversation.id,
    user: { id: reader.id, displayName: reader.displayName, avatarUrl: reader.avatarUrl },
    userId: reader.id,
    lastReadAt: app.clock.iso(lastReadAt),
  }
  app.hub.toUser(reader.id, 'read_receipt', payload)
  app.hub.toConversation(conversation.id, 'read_receipt', payload, { exceptUserId: reader.id })
}

// "conversation_updated" to the subscribers, each with the record as they
// see it (their own mute, urgent, welcome and posting state).
export function publishConversationUpdate(app: App, conversation: Conversation): void {
  app.hub.toConversationEach(conversation.id, 'conversation_updated', userId => ({
    conversation: conversationRecord(app, conversation, userId),
  }))
}

// New members hear about the conversation on every socket, subscribed to it
// or not yet: their clients refetch the list and subscribe.
export function announceConversation(app: App, conversationId: Id, userIds: Iterable<Id>): void {
  for (const userId of new Set(userIds)) app.hub.toUser(userId, 'conversation_added', { conversationId })
}
