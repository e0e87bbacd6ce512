// Rules about single messages: where a page of a timeline starts and ends,
// who may edit or delete what, and what editing, deleting and reacting
// change in the store. The API layer adds the wire shapes and events.
import { channelPermissions } from './conversations.ts'
import { parseMentions } from './builders.ts'
import { newId } from './ids.ts'
import { byTime, pairKey, type Store } from './store.ts'
import type { Conversation, Id, Message, Millis } from './types.ts'

export interface PageRequest {
  before?: Message | undefined
  after?: Message | undefined
  limit: number
}

// A page of the timeline, newest first. `before` gives the `limit` messages
// right before the cursor, `after` the `limit` right after it (not the
// newest ones: a client catching up walks forward page by page), neither
// the newest. Cursors are exclusive.
export function timelinePage(store: Store, conversationId: Id, page: PageRequest): Message[] {
  const all = store.timeline(conversationId)
  if (page.after) {
    const cursor = page.after
    return all.filter(m => byTime(m, cursor) > 0).slice(0, page.limit).reverse()
  }
  const older = page.before ? all.filter(m => byTime(m, page.before!) < 0) : all
  return older.slice(-page.limit).reverse()
}

// A message that forwards another one; its text belongs to someone else.
export function isForwarded(message: Message): boolean {
  return message.metadata['forwarded_from'] !== undefined || message.metadata['forwardedFrom'] !== undefined
}

export type EditRefusal = 'not-author' | 'system' | 'forwarded' | 'archived' | null

export function editRefusal(userId: Id, message: Message, conversation: Conversation): EditRefusal {
  if (message.senderId !== userId) return 'not-author'
  if (message.type === 'system') return 'system'
  if (isForwarded(message)) return 'forwarded'
  if (conversation.archivedAt !== null) return 'archived'
  return null
}

export type DeleteRefusal = 'not-allowed' | 'system' | 'archived' | null

// Authors delete their own messages; people with `canDeleteMessages` also
// others' messages, except system messages, which record what happened.
export function deleteRefusal(store: Store, userId: Id, message: Message, conversation: Conversation): DeleteRefusal {
  if (conversation.archivedAt !== null) return 'archived'
  if (message.senderId === userId) return null
  if (!channelPermissions(store, userId, conversation).canDeleteMessages) return 'not-allowed'
  if (message.type === 'system') return 'system'
  return null
}

// Keeps the text it replaces as an edit history entry. Answers false when
// nothing changed (no history entry, no event).
export function editMessage(store: Store, message: Message, editorId: Id, content: string, format: Message['format'], now: Millis): boolean {
  if (message.content === content && message.format === format) return false
  if (message.content !== content) {
    const id = newId()
    store.messageEdits.set(id, {
      id, messageId: message.id, previousContent: message.content, editedById: editorId, editedAt: now,
    })
  }
  Object.assign(message, { content, format, editedAt: now }, parseMentions(content))
  return true
}

// The earlier versions of a message, the most recent first.
export function editsOf(store: Store, messageId: Id) {
  return [...store.messageEdits.values()]
    .filter(e => e.messageId === messageId)
    .sort((a, b) => b.editedAt - a.editedAt)
}

// Marks the message deleted; a thread parent takes its replies with it
// (nothing could reach them any more). Files, bookmarks, pins and the
// activities about those messages go too. Answers every message deleted,
// the given one first.
export function deleteMessage(store: Store, message: Message, now: Millis): Message[] {
  const gone = [message]
  if (message.replyToId === null) {
    for (const m of store.messages.values()) if (m.replyToId === message.id && m.deletedAt === null) gone.push(m)
  }
  const ids = new Set(gone.map(m => m.id))
  for (const m of gone) {
    m.deletedAt = now
    m.pinnedAt = null
    m.pinnedById = null
    for (const id of m.attachmentIds) store.attachments.delete(id)
  }
  for (const [id, b] of store.messageBookmarks) if (ids.has(b.messageId)) store.messageBookmarks.delete(id)
  for (const [id, a] of store.activities) if (a.messageId !== null && ids.has(a.messageId)) store.activities.delete(id)
  return gone
}

// One reaction per person and emoji: adding twice or removing what is not
// there changes nothing (answers false).
export function addReaction(message: Message, userId: Id, emoji: string, now: Millis): boolean {
  if (message.reactions.some(r => r.userId === userId && r.emoji === emoji)) return false
  message.reactions.push({ emoji, userId, createdAt: now })
  return true
}

export function removeReaction(message: Message, userId: Id, emoji: string): boolean {
  const at = message.reactions.findIndex(r => r.userId === userId && r.emoji === emoji)
  if (at < 0) return false
  message.reactions.splice(at, 1)
  return true
}

// Emoji in the order they were first used, each with its reactors in the
// order they reacted.
export function reactionGroups(message: Message): Array<{ emoji: string, userIds: Id[] }> {
  const groups = new Map<string, Id[]>()
  for (const r of [...message.reactions].sort((a, b) => a.createdAt - b.createdAt)) {
    const users = groups.get(r.emoji) ?? []
    users.push(r.userId)
    groups.set(r.emoji, users)
  }
  return [...groups].map(([emoji, userIds]) => ({ emoji, userIds }))
}

// The message a sender already sent with this client key, if any.
export function sentWithClientKey(store: Store, senderId: Id, clientKey: string): Message | undefined {
  const id = store.sentByClientKey.get(pairKey(senderId, clientKey))
  return id === undefined ? undefined : store.messages.get(id)
}
