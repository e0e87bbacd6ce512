// Threads: the replies to a top-level message, who follows them and how far
// each follower has read them.
import { pairKey, type Store } from './store.ts'
import type { Id, Message, Millis, ThreadFollow } from './types.ts'

// The top-level message whose thread the message belongs to (itself when it
// is top-level). A reply's id stands for its thread, so a client that only
// has a reply at hand still reaches the right thread.
export function threadParent(store: Store, message: Message): Message | undefined {
  if (message.replyToId === null) return message
  const parent = store.messages.get(message.replyToId)
  return parent && parent.deletedAt === null ? parent : undefined
}

// Live replies of a thread, oldest first.
export function repliesOf(store: Store, parentId: Id): Message[] {
  return [...store.messages.values()]
    .filter(m => m.replyToId === parentId && m.deletedAt === null)
    .sort((a, b) => a.createdAt - b.createdAt)
}

export function followOf(store: Store, parentId: Id, userId: Id): ThreadFollow | undefined {
  return store.threadFollows.get(pairKey(parentId, userId))
}

// Starts following, by choice or by taking part. Someone who starts (again)
// has read everything so far: older replies are not news to them.
export function follow(store: Store, parentId: Id, userId: Id, now: Millis): ThreadFollow {
  const existing = followOf(store, parentId, userId)
  if (existing?.following) return existing
  const record: ThreadFollow = { parentMessageId: parentId, userId, following: true, lastReadAt: now }
  store.threadFollows.set(pairKey(parentId, userId), record)
  return record
}

// An explicit unfollow is kept (following false), so that the thread does
// not follow its author back on the next reply.
export function unfollow(store: Store, parentId: Id, userId: Id, now: Millis): void {
  const existing = followOf(store, parentId, userId)
  store.threadFollows.set(pairKey(parentId, userId), {
    parentMessageId: parentId, userId, following: false, lastReadAt: existing?.lastReadAt ?? now,
  })
}

export function followers(store: Store, parentId: Id): Id[] {
  return [...store.threadFollows.values()].filter(f => f.parentMessageId === parentId && f.following).map(f => f.userId)
}

// Whether someone else replied after the user's read mark of a followed thread.
export function hasUnreadReplies(store: Store, parentId: Id, userId: Id): boolean {
  const record = followOf(store, parentId, userId)
  if (!record?.following) return false
  const readAt = record.lastReadAt ?? -Infinity
  return repliesOf(store, parentId).some(r => r.senderId !== userId && r.createdAt > readAt)
}

// What a new reply changes in the follow records: its author follows the
// thread (replying is taking part, even after an unfollow) and has read it
// up to their own reply; the parent's author follows from the first reply
// on, unless they chose to unfollow.
export function noteReply(store: Store, reply: Message, parent: Message): void {
  const mine = follow(store, parent.id, reply.senderId, reply.createdAt)
  mine.lastReadAt = Math.max(mine.lastReadAt ?? -Infinity, reply.createdAt)
  if (parent.senderId !== reply.senderId && followOf(store, parent.id, parent.senderId) === undefined) {
    // From before the reply, so the reply itself is unread for them.
    follow(store, parent.id, parent.senderId, reply.createdAt - 1)
  }
}
