// Message family: timeline pages, sending, edits, deletes, reactions, receipts and history.
// Records travel in camelCase; metadata keys may come in snake_case or camelCase.
import type { ApiClient } from './client'

export type MessageFormat = 'markdown' | 'plain'
export type MessageType = 'text' | 'system' | 'bot' | 'file'
export type LocalState = 'sending' | 'failed'

export interface MessageSender {
  id: string
  displayName: string
  avatarUrl?: string | null
  status?: string | null
  statusEmoji?: string | null
  statusText?: string | null
  statusExpiresAt?: string | null
  isDeactivated?: boolean
}

export interface Attachment {
  id: string
  filename: string
  mimeType: string
  sizeBytes: number
  /** Absolute, or a path relative to the server URL. */
  downloadUrl: string
}

export interface QuotedMessage {
  id: string
  senderName: string
  contentPreview: string
  attachments?: Attachment[]
  type?: MessageType
}

export interface ThreadParticipant {
  id: string
  displayName: string
  avatarUrl?: string | null
}

export interface Message {
  id: string
  /** Rendering key: a local row's id, inherited by the server copy that replaces it. */
  clientKey?: string
  conversationId: string
  senderId: string
  sender: MessageSender
  content: string
  format: MessageFormat
  type: MessageType
  metadata: Record<string, unknown> | null
  replyToId: string | null
  isBroadcast?: boolean
  quotedMessageId: string | null
  quotedMessage: QuotedMessage | null
  replyCount: number
  threadParticipants?: ThreadParticipant[]
  hasUnreadReplies?: boolean
  isFollowing?: boolean
  isBookmarked?: boolean
  isPinned?: boolean
  isEdited: boolean
  editedAt: string | null
  createdAt: string
  /** Emoji → count. */
  reactions: Record<string, number> | null
  myReactions: string[] | null
  mentions: string[] | null
  specialMentions: string[] | null
  groupMentions: string[] | null
  attachments: Attachment[]
  /** Only on rows the server has not acknowledged yet. */
  localState?: LocalState
}

export interface ReadReceipt {
  userId: string
  displayName: string
  avatarUrl?: string | null
  lastReadAt: string | null
}

export interface ReactionUser {
  id: string
  displayName: string
  avatarUrl?: string | null
  statusEmoji?: string | null
}

export interface ReactionDetail {
  emoji: string
  count: number
  users: ReactionUser[]
}

export interface EditHistoryEntry {
  id: string
  editedByName?: string | null
  editedAt: string
  previousContent: string
}

/** A metadata value under its snake_case or camelCase key (snake_case wins). */
export function metaValue<T = unknown>(message: Pick<Message, 'metadata'>, snake: string, camel: string): T | undefined {
  const meta = message.metadata
  if (!meta) return undefined
  if (snake in meta && meta[snake] !== undefined) return meta[snake] as T
  return meta[camel] as T | undefined
}

export type { ApiClient }

export interface SendBody {
  content: string
  format?: MessageFormat
  quotedMessageId?: string
  attachmentIds?: string[]
  /** Lets the server answer a repeated send with the message the first one created. */
  clientKey?: string
}

export interface BulkDeleteResult {
  deletedIds: string[]
  skippedIds: string[]
}

export interface PageQuery {
  before?: string
  after?: string
  limit?: number
}

const enc = (value: string) => encodeURIComponent(value)
const convPath = (conversationId: string) => `/api/v1/conversations/${enc(conversationId)}`
const msgPath = (messageId: string) => `/api/v1/messages/${enc(messageId)}`

function unwrapMessage(answer: unknown): Message {
  const inner = (answer as { message?: unknown } | null)?.message
  if (!inner || typeof inner !== 'object') throw new Error('no message in the answer')
  return inner as Message
}

const listOf = <T>(answer: unknown, member: string): T[] => {
  const value = (answer as Record<string, unknown> | null)?.[member]
  return Array.isArray(value) ? value as T[] : []
}

export const messagesApi = {
  /** Newest first, as the server sends it. */
  page: (api: ApiClient, conversationId: string, query: PageQuery = {}) => {
    const params = new URLSearchParams({ limit: String(query.limit ?? 50) })
    if (query.before) params.set('before', query.before)
    if (query.after) params.set('after', query.after)
    return api.get<unknown>(`${convPath(conversationId)}/messages?${params.toString()}`)
      .then(a => listOf<Message>(a, 'messages'))
  },
  get: (api: ApiClient, messageId: string) => api.get<unknown>(msgPath(messageId)).then(unwrapMessage),
  send: (api: ApiClient, conversationId: string, body: SendBody) =>
    api.post<unknown>(`${convPath(conversationId)}/messages`, body).then(unwrapMessage),
  edit: (api: ApiClient, messageId: string, content: string, format?: MessageFormat) =>
    api.put<unknown>(msgPath(messageId), format ? { content, format } : { content }).then(unwrapMessage),
  remove: (api: ApiClient, messageId: string) => api.delete<unknown>(msgPath(messageId)).then(() => undefined),
  bulkDelete: (api: ApiClient, conversationId: string, messageIds: string[]) =>
    api.post<unknown>(`${convPath(conversationId)}/messages/bulk-delete`, { messageIds }).then((a): BulkDeleteResult => ({
      deletedIds: listOf<string>(a, 'deletedIds'),
      skippedIds: listOf<string>(a, 'skippedIds'),
    })),
  addReaction: (api: ApiClient, messageId: string, emoji: string) =>
    api.post<unknown>(`${msgPath(messageId)}/reactions`, { emoji }).then(unwrapMessage),
  removeReaction: (api: ApiClient, messageId: string, emoji: string) =>
    api.delete<unknown>(`${msgPath(messageId)}/reactions?emoji=${enc(emoji)}`).then(unwrapMessage),
  reactionDetails: (api: ApiClient, messageId: string) =>
    api.get<unknown>(`${msgPath(messageId)}/reactions`).then(a => listOf<ReactionDetail>(a, 'reactions')),
  markRead: (api: ApiClient, conversationId: string) => api.post<unknown>(`${convPath(conversationId)}/read`).then(() => undefined),
  readReceipts: (api: ApiClient, conversationId: string) =>
    api.get<unknown>(`${convPath(conversationId)}/read-receipts`).then(a => listOf<ReadReceipt>(a, 'readReceipts')),
  history: (api: ApiClient, messageId: string) =>
    api.get<unknown>(`${msgPath(messageId)}/history`).then(a => listOf<EditHistoryEntry>(a, 'history')),
  removeLinkPreview: (api: ApiClient, messageId: string, previewId: string) =>
    api.delete<unknown>(`${msgPath(messageId)}/link-previews/${enc(previewId)}`).then(() => undefined),
}
