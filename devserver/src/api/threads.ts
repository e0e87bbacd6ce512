// Threads: reading one, replying, following and read marks. `:id` is the
// top-level message; a reply's id stands for its thread.
import { badRequest, created, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { markThreadActivitiesRead, preview } from '../store/activities.ts'
import { canReadConversation } from '../store/access.ts'
import { follow, followOf, repliesOf, threadParent, unfollow } from '../store/threads.ts'
import type { Conversation, Message } from '../store/types.ts'
import { conversationCounts, countedConversations } from '../store/unread.ts'
import { readMessageBody, refusePosting, repeatedSend, storeMessage } from './messages.ts'
import { conversationName, messageRecord } from './views.ts'
import { membership } from './workspaces.ts'

const PAGE_DEFAULT = 50
const PAGE_MAX = 100

// The thread of the path's message, if the user may read its conversation;
// anything else is the same 404 as an unknown message.
export function readableThread({ app, auth, params }: AuthedContext): { conversation: Conversation, parent: Message } {
  const message = app.store.messages.get(params['id']!)
  const parent = message && message.deletedAt === null ? threadParent(app.store, message) : undefined
  const conversation = parent ? app.store.conversations.get(parent.conversationId) : undefined
  const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
  if (!parent || !conversation || !workspace || workspace.archivedAt !== null
    || !canReadConversation(app.store, auth.user.id, conversation)) {
    throw notFound('Message not found')
  }
  return { conversation, parent }
}

function pageSize(value: string | null, fallback = PAGE_DEFAULT): number {
  if (value === null || value === '') return fallback
  const n = Number(value)
  if (!Number.isInteger(n) || n < 1 || n > PAGE_MAX) throw badRequest(`limit must be a whole number from 1 to ${PAGE_MAX}`)
  return n
}

export const threadRoutes: Route[] = [
  // The parent and a page of replies, oldest first: the newest ones, or with
  // `before` (a reply id) the ones before it.
  authed('GET', '/messages/:id/thread', (ctx) => {
    const { app, auth, query } = ctx
    const { parent } = readableThread(ctx)
    const limit = pageSize(query.get('limit'))
    let replies = repliesOf(app.store, parent.id)
    const before = query.get('before')
    if (before) {
      const at = replies.findIndex(r => r.id === before)
      if (at < 0) throw badRequest('before must be the id of a reply in this thread')
      replies = replies.slice(0, at)
    }
    const page = replies.slice(-limit)
    return ok({
      parent: messageRecord(app, parent, auth.user.id),
      replies: page.map(r => messageRecord(app, r, auth.user.id)),
      hasMore: replies.length > page.length,
    })
  }),

  // The same rules as posting in the conversation; `alsoSendToConversation`
  // puts the reply in the timeline too (a broadcast).
  // A reply has no thread of its own: replying to one is refused rather than
  // moved, so that a client holding the wrong id learns it.
  authed('POST', '/messages/:id/replies', (ctx) => {
    const { app, auth } = ctx
    const { conversation, parent } = readableThread(ctx)
    if (parent.id !== ctx.params['id']) throw badRequest('Replies go to the first message of a thread, not to a reply')
    const repeated = repeatedSend(ctx, conversation, parent.id)
    if (repeated) return repeated
    refusePosting(app, auth.user.id, conversation)
    const body = readMessageBody(ctx, conversation)
    const f = new Fields(ctx.body)
    const broadcast = f.get('alsoSendToConversation') ?? false
    if (typeof broadcast !== 'boolean') f.add('alsoSendToConversation', 'alsoSendToConversation must be true or false')
    f.check()
    const reply = storeMessage(app, conversation, {
      conversationId: conversation.id, senderId: auth.user.id, createdAt: app.clock.now(), ...body,
      replyToId: parent.id, isBroadcast: broadcast as boolean,
    })
    return created({ message: messageRecord(app, reply, auth.user.id) })
  }),

  // The threads the user follows in a workspace that have replies, most
  // recently active first (ties by parent id, descending); `before` (an ISO
  // time, the last row's `lastReplyAt`) pages on, exclusive. Threads whose
  // last replies share a time would be skipped at a page edge, so `beforeId`
  // (the last row's `parentMessageId`) may go with it: then rows at that
  // very time with a smaller id follow. `conversationId` and `unreadOnly=1`
  // filter.
  authed('GET', '/workspaces/:ws/threads', (ctx) => {
    const { app, auth, query } = ctx
    const { workspace } = membership(ctx)
    const store = app.store
    const limit = pageSize(query.get('limit'), 30)
    const beforeText = query.get('before')
    const before = beforeText ? Date.parse(beforeText) : Infinity
    if (Number.isNaN(before)) throw badRequest('before must be an ISO 8601 time')
    const beforeId = query.get('beforeId') || null
    if (beforeId !== null && !beforeText) throw badRequest('beforeId goes with before')
    const after = (at: number, id: string) => at < before || (beforeId !== null && at === before && id < beforeId)
    const only = query.get('conversationId') || null
    const unreadOnly = query.get('unreadOnly') === '1' || query.get('unreadOnly') === 'true'
    const rows = []
    for (const record of store.threadFollows.values()) {
      if (record.userId !== auth.user.id || !record.following) continue
      const parent = store.messages.get(record.parentMessageId)
      const conversation = parent && parent.deletedAt === null ? store.conversations.get(parent.conversationId) : undefined
      if (!parent || !conversation || conversation.workspaceId !== workspace.id) continue
      if ((only !== null && conversation.id !== only) || !canReadConversation(store, auth.user.id, conversation)) continue
      const replies = repliesOf(store, parent.id)
      const last = replies.at(-1)
      if (!last || !after(last.createdAt, parent.id)) continue
      const readAt = record.lastReadAt ?? -Infinity
      const unread = replies.filter(r => r.senderId !== auth.user.id && r.createdAt > readAt).length
      if (unreadOnly && unread === 0) continue
      const sender = store.users.get(parent.senderId)
      rows.push({
        at: last.createdAt,
        row: {
          parentMessageId: parent.id,
          conversationId: conversation.id,
          conversationName: conversationName(conversation),
          sender: { id: parent.senderId, displayName: sender?.displayName ?? '', avatarUrl: sender?.avatarUrl ?? null },
          contentPreview: preview(parent.content),
          isUnread: unread > 0,
          unreadReplyCount: unread,
          replyCount: replies.length,
          lastReplier: { id: last.senderId, displayName: store.users.get(last.senderId)?.displayName ?? '' },
          lastReplyAt: app.clock.iso(last.createdAt),
        },
      })
    }
    rows.sort((a, b) => b.at - a.at || (a.row.parentMessageId < b.row.parentMessageId ? 1 : -1))
    return ok({ threads: rows.slice(0, limit).map(r => r.row), hasMore: rows.length > limit })
  }),

  // Followed threads with unread replies, over the conversations whose
  // counters the user sees (the sum of the unread-counts answer's
  // `unreadThreadCounts`).
  authed('GET', '/workspaces/:ws/threads/unread-count', (ctx) => {
    const { workspace } = membership(ctx)
    const store = ctx.app.store
    const unreadCount = countedConversations(store, workspace.id, ctx.auth.user.id)
      .reduce((sum, c) => sum + conversationCounts(store, c, ctx.auth.user.id).unreadThreads, 0)
    return ok({ unreadCount })
  }),

  authed('POST', '/messages/:id/follow', (ctx) => {
    const { parent } = readableThread(ctx)
    follow(ctx.app.store, parent.id, ctx.auth.user.id, ctx.app.clock.now())
    return noContent()
  }),

  authed('DELETE', '/messages/:id/follow', (ctx) => {
    const { parent } = readableThread(ctx)
    unfollow(ctx.app.store, parent.id, ctx.auth.user.id, ctx.app.clock.now())
    return noContent()
  }),

  // Moves the user's read mark of the thread to now (it stops counting as an
  // unread thread) and reads the activities that happened in it.
  authed('POST', '/threads/:id/read', (ctx) => {
    const { app, auth } = ctx
    const { parent } = readableThread(ctx)
    const record = followOf(app.store, parent.id, auth.user.id)
    if (record) record.lastReadAt = app.clock.now()
    markThreadActivitiesRead(app.store, auth.user.id, parent.id)
    return noContent()
  }),
]
