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
