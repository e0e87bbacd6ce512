// Messages: the timeline, sending (idempotent with a client key), editing,
// deleting, reactions, edit history, read receipts, and the bytes of
// attachments.
import type { App } from '../app.ts'
import { isoOrNull } from '../clock.ts'
import { badRequest, created, fieldProblem, forbidden, noContent, notFound, ok, type Reply } from '../http/reply.ts'
import { authed, open, type AuthedContext, type Route } from '../http/router.ts'
import { Fields, jsonObject } from '../http/validate.ts'
import { isPlainObject } from '../lib/json.ts'
import { canReadConversation } from '../store/access.ts'
import type { NewMessage } from '../store/builders.ts'
import { postRefusal, type PostRefusal } from '../store/conversations.ts'
import { groupMentionsIn } from '../store/mention-groups.ts'
import {
  addReaction, deleteMessage, deleteRefusal, editMessage, editRefusal, editsOf, reactionGroups, removeReaction, sentWithClientKey,
  timelinePage, type DeleteRefusal, type EditRefusal,
} from '../store/messages.ts'
import type { Conversation, ConversationMember, Id, Message, MessageFormat, User } from '../store/types.ts'
import { publishMessagesDeleted, publishMessageUpdate, recordActOnMessage, sendMessage } from '../ws/publish.ts'
import { readable } from './conversations.ts'
import { messageRecord, statusRecord } from './views.ts'

export const MESSAGE_MAX = 16000
// Types a browser renders as a page that could run scripts.
const ACTIVE_TYPES = new Set(['text/html', 'application/xhtml+xml', 'image/svg+xml', 'text/xml', 'application/xml'])
const CLIENT_KEY_MAX = 128

const REFUSALS: Record<Exclude<PostRefusal, null>, string> = {
  'not-member': 'Join the conversation to post in it',
  'archived': 'This channel is archived',
  'admins-only': 'Only admins can post in this channel',
  'partner-deactivated': 'This account is deactivated and cannot receive messages',
}

// The text of a message as sent or edited: not blank (unless files go with
// it, which a message may carry alone), at most MESSAGE_MAX characters, kept
// as typed.
export function readContent(f: Fields, { blankAllowed = false } = {}): string {
  if (blankAllowed) {
    const value = f.get('content') ?? ''
    if (typeof value !== 'string') {
      f.add('content', 'Message must be text')
      return ''
    }
    if ([...value].length > MESSAGE_MAX) f.add('content', `Message must be at most ${MESSAGE_MAX} characters`)
    return value
  }
  const content = f.requiredString('content', 'Message', { trim: false })
  if (content.trim() === '' && content !== '') f.add('content', 'Message is required')
  else if ([...content].length > MESSAGE_MAX) f.add('content', `Message must be at most ${MESSAGE_MAX} characters`)
  return content
}

export function readFormat(f: Fields, fallback: MessageFormat): MessageFormat {
  const format = f.get('format') ?? fallback
  if (format !== 'markdown' && format !== 'plain') f.add('format', 'Format must be "markdown" or "plain"')
  return format as MessageFormat
}

// The body of a new message or reply, checked: content, format, a quote
// from the same conversation and the sender's own unused uploads.
export function readMessageBody(ctx: AuthedContext, conversation: Conversation): Pick<NewMessage, 'content' | 'format' | 'quotedMessageId' | 'attachmentIds' | 'clientKey'> {
  const { app, auth } = ctx
  const f = new Fields(ctx.body)
  const attachmentIds = f.get('attachmentIds') ?? []
  const idsOk = Array.isArray(attachmentIds) && attachmentIds.every(id => typeof id === 'string')
  const content = readContent(f, { blankAllowed: idsOk && attachmentIds.length > 0 })
  const format = readFormat(f, 'markdown')
  const quoted = f.get('quotedMessageId') ?? null
  if (quoted !== null && typeof quoted !== 'string') f.add('quotedMessageId', 'quotedMessageId must be a message id')
  if (!idsOk) f.add('attachmentIds', 'attachmentIds must be a list of upload ids')
  const clientKey = readClientKey(f)
  f.check()
  if (typeof quoted === 'string') {
    const target = app.store.messages.get(quoted)
    if (!target || target.conversationId !== conversation.id || target.deletedAt !== null) {
      throw fieldProblem(400, 'quotedMessageId', 'The quoted message is not in this conversation')
    }
  }
  // Only the sender's own finished uploads that no message carries yet.
  const ids = [...new Set(attachmentIds as Id[])]
  const unusable = ids.find((id) => {
    const a = app.store.attachments.get(id)
    return !a || a.uploaderId !== auth.user.id || a.messageId !== null || a.chunks.length < a.totalChunks
      || (a.conversationId !== null && a.conversationId !== conversation.id)
  })
  if (unusable !== undefined) throw fieldProblem(400, 'attachmentIds', `Unknown or unfinished upload: ${unusable}`)
  return { content, format, quotedMessageId: quoted as Id | null, attachmentIds: ids, clientKey }
}

function readClientKey(f: Fields): string | null {
  const key = f.get('clientKey') ?? null
  if (key === null) return null
  if (typeof key !== 'string' || key === '' || [...key].length > CLIENT_KEY_MAX) {
    f.add('clientKey', `clientKey must be text of 1 to ${CLIENT_KEY_MAX} characters`)
    return null
  }
  return key
}

// A send repeated with the client key of an earlier one (a retry after a
// lost answer) answers the message that one created instead of creating a
// second. The key names one send: reused for anything else it is refused.
export function repeatedSend(ctx: AuthedContext, conversation: Conversation, parentId: Id | null): Reply | null {
  const { app, auth } = ctx
  const body = jsonObject(ctx.body)
  const key = body['clientKey']
  if (typeof key !== 'string' || key === '') return null
  const earlier = sentWithClientKey(app.store, auth.user.id, key)
  if (!earlier) return null
  if (earlier.conversationId !== conversation.id || earlier.replyToId !== parentId || earlier.content !== body['content']) {
    throw fieldProblem(409, 'clientKey', 'This clientKey was already used for another message')
  }
  if (earlier.deletedAt !== null) throw fieldProblem(409, 'clientKey', 'The message sent with this clientKey has been deleted')
  return ok({ message: messageRecord(app, earlier, auth.user.id) })
}

export function refusePosting(app: App, userId: Id, conversation: Conversation): void {
  const refusal = postRefusal(app.store, userId, conversation)
  if (refusal) throw forbidden(REFUSALS[refusal])
}

// Stores and pushes the message, and hands its uploads over to it. Group
// mentions come from the text unless the caller names them.
export function storeMessage(app: App, conversation: Conversation, input: NewMessage): Message {
  const groupMentions = input.groupMentions ?? groupMentionsIn(app.store, conversation.workspaceId, input.content)
  const message = sendMessage(app, conversation, { ...input, groupMentions })
  for (const id of message.attachmentIds) {
    const a = app.store.attachments.get(id)!
    a.messageId = message.id
    a.conversationId = conversation.id
  }
  return message
}

const PAGE_DEFAULT = 50
const PAGE_MAX = 100
const BULK_MAX = 500
const EMOJI_MAX = 64

function pageLimit(value: string | null): number {
  if (value === null || value === '') return PAGE_DEFAULT
  const n = Number(value)
  if (!Number.isInteger(n) || n < 1 || n > PAGE_MAX) throw badRequest(`limit must be a whole number from 1 to ${PAGE_MAX}`)
  return n
}

// The path's message with its conversation, for a reader of it; anything
// else (unknown, deleted, unreadable, in an archived workspace) is the same 404.
export function readableMessage({ app, auth, params }: AuthedContext): { message: Message, conversation: Conversation } {
  const message = app.store.messages.get(params['id']!)
  const conversation = message ? app.store.conversations.get(message.conversationId) : undefined
  const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
  if (!message || message.deletedAt !== null || !conversation || !workspace || workspace.archivedAt !== null
    || !canReadConversation(app.store, auth.user.id, conversation)) {
    throw notFound('Message not found')
  }
  return { message, conversation }
}

const EDIT_REFUSALS: Record<Exclude<EditRefusal, null>, string> = {
  'not-author': 'Only the author can edit a message',
  'system': 'System messages cannot be edited',
  'forwarded': 'Forwarded messages cannot be edited',
  'archived': 'This channel is archived',
}

const DELETE_REFUSALS: Record<Exclude<DeleteRefusal, null>, string> = {
  'not-allowed': 'You can only delete your own messages',
  'system': 'System messages cannot be deleted',
  'archived': 'This channel is archived',
}

// Reacting is taking part: members only, and not in archived channels.
function refuseReacting(app: App, userId: Id, conversation: Conversation): void {
  if (!app.store.conversationMember(conversation.id, userId)) throw forbidden('Join the conversation to react')
  if (conversation.archivedAt !== null) throw forbidden('This channel is archived')
}

function readEmoji(value: unknown): string {
  const emoji = typeof value === 'string' ? value.trim() : ''
  if (emoji === '' || [...emoji].length > EMOJI_MAX || /\s/.test(emoji)) {
    throw fieldProblem(400, 'emoji', `Emoji must be 1 to ${EMOJI_MAX} characters without spaces`)
  }
  return emoji
}

function deleteAndPublish(app: App, message: Message): void {
  publishMessagesDeleted(app, deleteMessage(app.store, message, app.clock.now()))
}

export const messageRoutes: Route[] = [
  // A page of the timeline (top-level messages and broadcast replies),
  // newest first: the newest `limit`, or the ones right before `before` or
  // right after `after` (exclusive cursors, ids of messages of the
  // conversation).
  authed('GET', '/conversations/:id/messages', (ctx) => {
    const { app, auth, query } = ctx
    const conversation = readable(ctx)
    const limit = pageLimit(query.get('limit'))
    const before = query.get('before') || null
    const after = query.get('after') || null
    if (before !== null && after !== null) throw badRequest('Give before or after, not both')
    const cursor = (id: string | null) => {
      if (id === null) return undefined
      const m = app.store.messages.get(id)
      if (!m || m.conversationId !== conversation.id) throw notFound('Message not found')
      return m
    }
    const page = timelinePage(app.store, conversation.id, { before: cursor(before), after: cursor(after), limit })
    return ok({ messages: page.map(m => messageRecord(app, m, auth.user.id)) })
  }),

  authed('POST', '/conversations/:id/messages', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    const repeated = repeatedSend(ctx, conversation, null)
    if (repeated) return repeated
    refusePosting(app, auth.user.id, conversation)
    const body = readMessageBody(ctx, conversation)
    const message = storeMessage(app, conversation, {
      conversationId: conversation.id, senderId: auth.user.id, createdAt: app.clock.now(), ...body,
    })
    return created({ message: messageRecord(app, message, auth.user.id) })
  }),

  // One message, for readers of its conversation (clients complete truncated realtime copies
  // and jump to messages with it).
  authed('GET', '/messages/:id', (ctx) => {
    const { message } = readableMessage(ctx)
    return ok({ message: messageRecord(ctx.app, message, ctx.auth.user.id) })
  }),

  // The author changes the text; the replaced text goes to the history.
  authed('PUT', '/messages/:id', (ctx) => {
    const { app, auth } = ctx
    const { message, conversation } = readableMessage(ctx)
    const refusal = editRefusal(auth.user.id, message, conversation)
    if (refusal) throw forbidden(EDIT_REFUSALS[refusal])
    const f = new Fields(ctx.body)
    const content = readContent(f)
    const format = readFormat(f, message.format)
    f.check()
    if (editMessage(app.store, message, auth.user.id, content, format, app.clock.now())) {
      message.groupMentions = groupMentionsIn(app.store, conversation.workspaceId, content)
      publishMessageUpdate(app, message)
    }
    return ok({ message: messageRecord(app, message, auth.user.id) })
  }),

  authed('DELETE', '/messages/:id', (ctx) => {
    const { app, auth } = ctx
    const { message, conversation } = readableMessage(ctx)
    const refusal = deleteRefusal(app.store, auth.user.id, message, conversation)
    if (refusal) throw forbidden(DELETE_REFUSALS[refusal])
    deleteAndPublish(app, message)
    return noContent()
  }),

  // Deletes what the user may delete and names the rest as skipped: ids
  // of others' messages without the permission, of system messages, of
  // other conversations or unknown ones. Ids already deleted in this
  // conversation count as deleted: they are gone, as asked.
  authed('POST', '/conversations/:id/messages/bulk-delete', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    const ids = jsonObject(ctx.body)['messageIds']
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > BULK_MAX || !ids.every(id => typeof id === 'string')) {
      throw fieldProblem(400, 'messageIds', `messageIds must be a list of 1 to ${BULK_MAX} message ids`)
    }
    const deletedIds: Id[] = []
    const skippedIds: Id[] = []
    for (const id of new Set(ids as Id[])) {
      const message = app.store.messages.get(id)
      if (!message || message.conversationId !== conversation.id) skippedIds.push(id)
      else if (message.deletedAt !== null) deletedIds.push(id)
      else if (deleteRefusal(app.store, auth.user.id, message, conversation)) skippedIds.push(id)
      else {
        deleteAndPublish(app, message)
        deletedIds.push(id)
      }
    }
    return ok({ deletedIds, skippedIds })
  }),

  // Reactions are per person and emoji; adding one twice or removing one
  // that is not there answers the message unchanged and sends nothing.
  authed('POST', '/messages/:id/reactions', (ctx) => {
    const { app, auth } = ctx
    const { message, conversation } = readableMessage(ctx)
    refuseReacting(app, auth.user.id, conversation)
    const emoji = readEmoji(jsonObject(ctx.body)['emoji'])
    if (addReaction(message, auth.user.id, emoji, app.clock.now())) {
      publishMessageUpdate(app, message)
      recordActOnMessage(app, 'reaction', auth.user.id, message, { emoji })
    }
    return ok({ message: messageRecord(app, message, auth.user.id) })
  }),

  authed('DELETE', '/messages/:id/reactions', (ctx) => {
    const { app, auth, query } = ctx
    const { message, conversation } = readableMessage(ctx)
    refuseReacting(app, auth.user.id, conversation)
    const emoji = readEmoji(query.get('emoji'))
    if (removeReaction(message, auth.user.id, emoji)) publishMessageUpdate(app, message)
    return ok({ message: messageRecord(app, message, auth.user.id) })
  }),

  // Who reacted with what, for the hover card.
  authed('GET', '/messages/:id/reactions', (ctx) => {
    const { app } = ctx
    const { message } = readableMessage(ctx)
    const reactions = reactionGroups(message).map(({ emoji, userIds }) => ({
      emoji,
      count: userIds.length,
      users: userIds.map((id) => {
        const user = app.store.users.get(id)
        const status = user ? statusRecord(app, user) : undefined
        return { id, displayName: user?.displayName ?? '', avatarUrl: user?.avatarUrl ?? null, statusEmoji: status?.statusEmoji ?? null }
      }),
    }))
    return ok({ reactions })
  }),

  // Earlier versions, the most recent first.
  authed('GET', '/messages/:id/history', (ctx) => {
    const { app } = ctx
    const { message } = readableMessage(ctx)
    const history = editsOf(app.store, message.id).map(e => ({
      id: e.id,
      editedById: e.editedById,
      editedByName: app.store.users.get(e.editedById)?.displayName ?? null,
      editedAt: app.clock.iso(e.editedAt),
      previousContent: e.previousContent,
    }))
    return ok({ history })
  }),

  // Removes a link preview for everyone: its author may, and whoever may
  // delete the message.
  authed('DELETE', '/messages/:id/link-previews/:previewId', (ctx) => {
    const { app, auth, params } = ctx
    const { message, conversation } = readableMessage(ctx)
    const key = Array.isArray(message.metadata['link_previews']) ? 'link_previews' : 'linkPreviews'
    const previews = Array.isArray(message.metadata[key]) ? message.metadata[key] as unknown[] : []
    const at = previews.findIndex(p => isPlainObject(p) && p['id'] === params['previewId'])
    if (at < 0) throw notFound('Link preview not found')
    if (deleteRefusal(app.store, auth.user.id, message, conversation)) throw forbidden('You cannot remove previews from this message')
    message.metadata = { ...message.metadata, [key]: previews.filter((_, i) => i !== at) }
    publishMessageUpdate(app, message)
    return noContent()
  }),

  // How far each member has read: one receipt per member (bots read nothing).
  authed('GET', '/conversations/:id/read-receipts', (ctx) => {
    const { app } = ctx
    const conversation = readable(ctx)
    const readReceipts = app.store.membersOfConversation(conversation.id)
      .map(m => ({ member: m, user: app.store.users.get(m.userId) }))
      .filter((r): r is { member: ConversationMember, user: User } => r.user !== undefined && !r.user.isBot)
      .sort((a, b) => (b.member.lastReadAt ?? -Infinity) - (a.member.lastReadAt ?? -Infinity))
      .map(({ member, user }) => ({
        userId: user.id, displayName: user.displayName, avatarUrl: user.avatarUrl, lastReadAt: isoOrNull(member.lastReadAt),
      }))
    return ok({ readReceipts })
  }),

  // Served by unguessable id, without a token, like pictures: the app uses
  // these addresses directly as image, media and download sources, which
  // carry no credentials. The pieces of a chunked upload go out as stored.
  open('GET', '/attachments/:id', ({ app, params, query }): Reply => {
    const attachment = app.store.attachments.get(params['id']!)
    if (!attachment || attachment.chunks.length < attachment.totalChunks) throw notFound('Attachment not found')
    const name = encodeURIComponent(attachment.filename)
    const disposition = query.get('download') === '1' ? 'attachment' : 'inline'
    if (!/^[\w.+-]+\/[\w.+-]+$/.test(attachment.mimeType)) throw badRequest('Stored file type is malformed')
    return {
      status: 200,
      body: attachment.chunks.length === 1 ? attachment.chunks[0] : attachment.chunks,
      headers: {
        'Content-Type': attachment.mimeType,
        'Content-Disposition': `${disposition}; filename*=UTF-8''${name}`,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'private, max-age=31536000, immutable',
        // An uploaded page or drawing opened from here must not run scripts on the API's origin.
        ...(ACTIVE_TYPES.has(attachment.mimeType) ? { 'Content-Security-Policy': 'default-src \'none\'; style-src \'unsafe-inline\'; img-src data:; sandbox' } : {}),
      },
    }
  }),
]
