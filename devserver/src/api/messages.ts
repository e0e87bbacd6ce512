// Sending a message to a conversation, and the bytes of attachments.
import type { App } from '../app.ts'
import { badRequest, created, fieldProblem, forbidden, notFound, ok, type Reply } from '../http/reply.ts'
import { canReadConversation } from '../store/access.ts'
import { authed, open, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import type { NewMessage } from '../store/builders.ts'
import { postRefusal, type PostRefusal } from '../store/conversations.ts'
import type { Conversation, Id, Message, MessageFormat } from '../store/types.ts'
import { sendMessage } from '../ws/publish.ts'
import { readable } from './conversations.ts'
import { messageRecord } from './views.ts'

export const MESSAGE_MAX = 16000

const REFUSALS: Record<Exclude<PostRefusal, null>, string> = {
  'not-member': 'Join the conversation to post in it',
  'archived': 'This channel is archived',
  'admins-only': 'Only admins can post in this channel',
  'partner-deactivated': 'This account is deactivated and cannot receive messages',
}

// The body of a new message or reply, checked: content, format, a quote
// from the same conversation and the sender's own unused uploads.
export function readMessageBody(ctx: AuthedContext, conversation: Conversation): Pick<NewMessage, 'content' | 'format' | 'quotedMessageId' | 'attachmentIds'> {
  const { app, auth } = ctx
  const f = new Fields(ctx.body)
  const content = f.requiredString('content', 'Message', { trim: false })
  if (content.trim() === '' && content !== '') f.add('content', 'Message is required')
  else if ([...content].length > MESSAGE_MAX) f.add('content', `Message must be at most ${MESSAGE_MAX} characters`)
  const format = f.get('format') ?? 'markdown'
  if (format !== 'markdown' && format !== 'plain') f.add('format', 'Format must be "markdown" or "plain"')
  const quoted = f.get('quotedMessageId') ?? null
  if (quoted !== null && typeof quoted !== 'string') f.add('quotedMessageId', 'quotedMessageId must be a message id')
  const attachmentIds = f.get('attachmentIds') ?? []
  if (!Array.isArray(attachmentIds) || !attachmentIds.every(id => typeof id === 'string')) {
    f.add('attachmentIds', 'attachmentIds must be a list of upload ids')
  }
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
  return { content, format: format as MessageFormat, quotedMessageId: quoted as Id | null, attachmentIds: ids }
}

export function refusePosting(app: App, userId: Id, conversation: Conversation): void {
  const refusal = postRefusal(app.store, userId, conversation)
  if (refusal) throw forbidden(REFUSALS[refusal])
}

// Stores and pushes the message, and hands its uploads over to it.
export function storeMessage(app: App, conversation: Conversation, input: NewMessage): Message {
  const message = sendMessage(app, conversation, input)
  for (const id of message.attachmentIds) {
    const a = app.store.attachments.get(id)!
    a.messageId = message.id
    a.conversationId = conversation.id
  }
  return message
}

export const messageRoutes: Route[] = [
  authed('POST', '/conversations/:id/messages', (ctx) => {
    const { app, auth } = ctx
    const conversation = readable(ctx)
    refusePosting(app, auth.user.id, conversation)
    const body = readMessageBody(ctx, conversation)
    const message = storeMessage(app, conversation, {
      conversationId: conversation.id, senderId: auth.user.id, createdAt: app.clock.now(), ...body,
    })
    return created({ message: messageRecord(app, message, auth.user.id) })
  }),

  // One message, for readers of its conversation (clients complete truncated realtime copies
  // and jump to messages with it).
  authed('GET', '/messages/:id', ({ app, auth, params }) => {
    const message = app.store.messages.get(params['id']!)
    const conversation = message ? app.store.conversations.get(message.conversationId) : undefined
    if (!message || message.deletedAt !== null || !conversation || !canReadConversation(app.store, auth.user.id, conversation)) {
      throw notFound('Message not found')
    }
    return ok({ message: messageRecord(app, message, auth.user.id) })
  }),

  // Served by unguessable id, without a token, like pictures.
  open('GET', '/attachments/:id', ({ app, params, query }): Reply => {
    const attachment = app.store.attachments.get(params['id']!)
    if (!attachment || attachment.chunks.length < attachment.totalChunks) throw notFound('Attachment not found')
    const name = encodeURIComponent(attachment.filename)
    const disposition = query.get('download') === '1' ? 'attachment' : 'inline'
    if (!/^[\w.+-]+\/[\w.+-]+$/.test(attachment.mimeType)) throw badRequest('Stored file type is malformed')
    return {
      status: 200,
      body: Buffer.concat(attachment.chunks),
      headers: {
        'Content-Type': attachment.mimeType,
        'Content-Disposition': `${disposition}; filename*=UTF-8''${name}`,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'private, max-age=31536000, immutable',
      },
    }
  }),
]
