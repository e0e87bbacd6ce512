// The event router's view of the messages store: the router passes events as they come
// (its own argument orders and payloads), the store takes typed arguments.
import type { Message } from '../api/messages'
import type { RouterMessageStore, RoutedMessage } from './router'

type Dict = Record<string, unknown>

/** The store members the router reaches (a subset of the messages store). */
export interface GlueMessageStore {
  receiveLiveMessage: (m: Message, currentUserId: string | null) => void
  updateMessage: (m: Message) => void
  removeMessage: (id: string, conversationId: string) => void
  getHasNewer: (conversationId: string) => boolean
  markAsRead: (conversationId: string) => Promise<void>
  handleReadReceiptEvent: (conversationId: string, user: { id: string, displayName: string, avatarUrl?: string | null }, lastReadAt: string | null) => void
  updateSenderStatus: (userId: string, status: string | null, emoji?: string | null, text?: string | null, conversationId?: string, expiresAt?: string | null) => void
  updateSenderAvatar: (userId: string, url: string | null, conversationId?: string) => void
  addThreadReply: (parentId: string, reply: Message) => unknown
  setParentThreadInfo: (parentId: string, replyCount: unknown, participants?: unknown) => void
  markThreadAsUnread: (parentId: string, conversationId?: string | null) => void
}

const str = (v: unknown): string | null => (typeof v === 'string' && v ? v : null)
// Absent keeps the stored value; present (null included) replaces it.
const field = (fields: Dict, key: string): string | null | undefined =>
  (key in fields ? (str(fields[key]) ?? null) : undefined)

// An event goes to every subscriber alike, so it cannot say what one reader follows, bookmarked
// or has yet to read; the cached copy knows (reactions are the exception: the router works the
// reader's own out of the id lists).
const PER_READER = new Set(['isFollowing', 'isBookmarked', 'hasUnreadReplies'])

export function routerMessageStore(store: GlueMessageStore, currentUserId: () => string | null): RouterMessageStore {
  const asMessage = (m: RoutedMessage) => m as unknown as Message
  return {
    receiveLiveMessage: m => store.receiveLiveMessage(asMessage(m), currentUserId()),
    updateMessage: (m) => {
      const copy = Object.fromEntries(Object.entries(m).filter(([key]) => !PER_READER.has(key))) as RoutedMessage
      store.updateMessage(asMessage(copy))
    },
    removeMessage: (conversationId, messageId) => store.removeMessage(messageId, conversationId),
    getHasNewer: conversationId => store.getHasNewer(conversationId),
    markAsRead: conversationId => store.markAsRead(conversationId),
    handleReadReceiptEvent: (payload) => {
      const conversationId = str(payload.conversationId)
      const user = (payload.user && typeof payload.user === 'object' ? payload.user : {}) as Dict
      const id = str(user.id) ?? str(payload.userId)
      if (!conversationId || !id) return
      store.handleReadReceiptEvent(conversationId,
        { id, displayName: str(user.displayName) ?? str(payload.displayName) ?? '', avatarUrl: str(user.avatarUrl) ?? str(payload.avatarUrl) },
        str(payload.lastReadAt))
    },
    updateSenderStatus: (userId, fields) => store.updateSenderStatus(userId, str(fields.status),
      field(fields, 'statusEmoji'), field(fields, 'statusText'), undefined, field(fields, 'statusExpiresAt')),
    updateSenderAvatar: (userId, avatarUrl) => store.updateSenderAvatar(userId, avatarUrl),
    addThreadReply: (parentId, reply) => void store.addThreadReply(parentId, asMessage(reply)),
    setParentThreadInfo: (parentId, replyCount, participants) => store.setParentThreadInfo(parentId, replyCount, participants),
    markThreadAsUnread: (parentId, conversationId) => store.markThreadAsUnread(parentId, conversationId),
  }
}

/**
 * Follows the signed-in user of a server and says when the cached timelines must go: on a
 * sign-out (user gone with the stored token) and when someone else signs in. A session that
 * lapsed and comes back (the refresh token stayed) keeps them.
 */
export function createSessionFollower() {
  let signedInAs: string | null = null
  return (userId: string | null, hasToken: boolean): boolean => {
    const previous = signedInAs
    if (userId) signedInAs = userId
    else if (!hasToken) signedInAs = null
    return previous !== null && previous !== signedInAs
  }
}
