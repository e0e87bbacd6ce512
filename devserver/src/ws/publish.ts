// Realtime consequences of new messages and read marks, shared by every
// path that creates or reads messages (the REST families and the test
// control API), so that counters and badges stay consistent however a
// message arrived.
import type { App } from '../app.ts'
import { conversationRecord } from '../api/conversation-views.ts'
import { activityRecord, conversationName, liveMessageRecord, threadParticipants } from '../api/views.ts'
import { canReadConversation } from '../store/access.ts'
import { actOnMessageActivity, activitiesFor, preview } from '../store/activities.ts'
import { addActivity, addMessage, type NewMessage } from '../store/builders.ts'
import { followers, noteReply, repliesOf } from '../store/threads.ts'
import type { Activity, Conversation, Id, Message, User } from '../store/types.ts'
import { mentionsUser } from '../store/unread.ts'

// Stores a new message (a reply when `replyToId` names a top-level message
// of the conversation) with everything that follows from it: follow records,
// realtime events and activities. Every path that creates messages (REST,
// test control) goes through here, so they all behave alike.
export function sendMessage(app: App, conversation: Conversation, input: NewMessage): Message {
  const message = addMessage(app.store, input)
  const parent = message.replyToId === null ? undefined : app.store.messages.get(message.replyToId)
  if (parent) noteReply(app.store, message, parent)
  publishMessage(app, conversation, message)
  if (parent) publishThreadReply(app, conversation, parent, message)
  recordActivities(app, conversation, message, parent)
  return message
}

// "message" to the conversation's subscribers, "mention" to every other
// reader the message calls on, whatever they subscribed to (it feeds badges
// of workspaces that are not open). Thread-only replies stay in the thread.
export function publishMessage(app: App, conversation: Conversation, message: Message): void {
  if (message.replyToId !== null && !message.isBroadcast) return
  app.hub.toConversation(conversation.id, 'message', liveMessageRecord(app, message))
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

// "thread_reply" to the conversation's subscribers (the author's other
// devices included: open thread panels append it), and
// "thread_reply_notification" to every socket of each other follower who may
// still read the conversation.
export function publishThreadReply(app: App, conversation: Conversation, parent: Message, reply: Message): void {
  const replies = repliesOf(app.store, parent.id)
  const copy = liveMessageRecord(app, reply)
  app.hub.toConversation(conversation.id, 'thread_reply', {
    parentId: parent.id,
    conversationId: conversation.id,
    reply: copy,
    parentReplyCount: replies.length,
    threadParticipants: threadParticipants(app, replies),
    ...('truncated' in copy ? { truncated: true, replyId: reply.id } : {}),
  })
  const sender = app.store.users.get(reply.senderId)
  const notification = {
    parentId: parent.id,
    conversationId: conversation.id,
    workspaceId: conversation.workspaceId,
    messageId: reply.id,
    isFollowing: true,
    conversationName: conversationName(conversation),
    senderName: sender?.displayName ?? '',
    contentPreview: preview(reply.content),
  }
  for (const userId of followers(app.store, parent.id)) {
    if (userId === reply.senderId || !canReadConversation(app.store, userId, conversation)) continue
    app.hub.toUser(userId, 'thread_reply_notification', notification)
  }
}

// Activities for the people the message concerns (see activitiesFor), each
// pushed to its recipient.
export function recordActivities(app: App, conversation: Conversation, message: Message, parent: Message | undefined): void {
  for (const input of activitiesFor(app.store, conversation, message, parent)) publishActivity(app, addActivity(app.store, input))
}

// The activity (if any) someone's reaction, pin, unpin or forward gives the
// message's author, pushed to them. Pin and forward routes call it too.
export function recordActOnMessage(
  app: App, type: 'reaction' | 'pin' | 'unpin' | 'forward', actorId: Id, message: Message, extra: Record<string, unknown> = {},
): Activity | undefined {
  const input = actOnMessageActivity(app.store, type, actorId, message, app.clock.now(), extra)
  if (!input) return undefined
  const activity = addActivity(app.store, input)
  publishActivity(app, activity)
  return activity
}

// "message_updated" to the subscribers after an edit, a reaction or a
// removed preview: the whole record, reactions in their realtime form.
export function publishMessageUpdate(app: App, message: Message): void {
  app.hub.toConversation(message.conversationId, 'message_updated', liveMessageRecord(app, message))
}

// "message_deleted" to the subscribers for each message that went (a
// thread parent's replies with it). A deleted reply changes its parent's
// reply count, so the parent follows as "message_updated".
export function publishMessagesDeleted(app: App, deleted: readonly Message[]): void {
  const parents = new Set<Id>()
  for (const m of deleted) {
    app.hub.toConversation(m.conversationId, 'message_deleted', {
      id: m.id, messageId: m.id, conversationId: m.conversationId, replyToId: m.replyToId,
    })
    if (m.replyToId !== null) parents.add(m.replyToId)
  }
  for (const id of parents) {
    const parent = app.store.messages.get(id)
    if (parent && parent.deletedAt === null) publishMessageUpdate(app, parent)
  }
}

// "activity" to every socket of its recipient.
export function publishActivity(app: App, activity: Activity): void {
  app.hub.toUser(activity.userId, 'activity', activityRecord(app, activity))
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
