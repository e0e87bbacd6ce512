// Forwarding: a copy of a message the user can read, posted by them in
// another conversation of the same workspace, optionally with a comment.
import type { App } from '../app.ts'
import { created, fieldProblem, notFound } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { canReadConversation } from '../store/access.ts'
import { groupMentionsIn } from '../store/mention-groups.ts'
import { addAttachment } from '../store/builders.ts'
import type { Conversation, Id, Message } from '../store/types.ts'
import { preview } from '../store/activities.ts'
import { recordActOnMessage } from '../ws/publish.ts'
import { MESSAGE_MAX, readableMessage, refusePosting, storeMessage } from './messages.ts'
import { messageRecord } from './views.ts'

// Clients split a forwarded body at the first such line after the comment.
export const COMMENT_SEPARATOR = '\n\n---\n'

// Where the copy came from, as clients draw it: the source's own origin
// nests inside when it was itself forwarded.
function forwardedFrom(app: App, source: Message, conversation: Conversation): Record<string, unknown> {
  const parent = source.replyToId === null ? undefined : app.store.messages.get(source.replyToId)
  const earlier = source.metadata['forwarded_from'] ?? source.metadata['forwardedFrom']
  return {
    conversation_id: conversation.id,
    message_id: source.id,
    thread_parent_id: source.replyToId,
    original_sender_id: source.senderId,
    conversation_name: conversation.name,
    conversation_slug: conversation.slug,
    thread_title: parent ? preview(parent.content) : null,
    original_created_at: app.clock.iso(source.createdAt),
    ...(earlier !== undefined ? { forwarded_from: earlier, has_comment: source.metadata['has_comment'] === true } : {}),
  }
}

// The source's files go along as copies of their own: a file belongs to one message.
function copyAttachments(app: App, source: Message, userId: Id, target: Conversation): Id[] {
  return source.attachmentIds.flatMap((id) => {
    const a = app.store.attachments.get(id)
    if (!a || a.chunks.length < a.totalChunks) return []
    const copy = addAttachment(app.store, {
      uploaderId: userId, filename: a.filename, mimeType: a.mimeType, data: Buffer.concat(a.chunks), createdAt: app.clock.now(),
      conversationId: target.id,
    })
    return [copy.id]
  })
}

export const forwardRoutes: Route[] = [
  authed('POST', '/messages/:id/forward', (ctx) => {
    const { app, auth } = ctx
    const { message: source, conversation: from } = readableMessage(ctx)
    const f = new Fields(ctx.body)
    const targetId = f.requiredString('targetConversationId', 'Target conversation')
    const comment = f.optionalText('comment', 'Comment', MESSAGE_MAX) ?? null
    f.check()
    if (source.type === 'system') throw fieldProblem(400, 'messageId', 'System messages cannot be forwarded')
    const target = app.store.conversations.get(targetId)
    if (!target || target.workspaceId !== from.workspaceId || !canReadConversation(app.store, auth.user.id, target)) {
      throw notFound('Conversation not found')
    }
    refusePosting(app, auth.user.id, target)
    const content = comment === null ? source.content : `${comment}${COMMENT_SEPARATOR}${source.content}`
    if ([...content].length > MESSAGE_MAX) throw fieldProblem(400, 'comment', `Message must be at most ${MESSAGE_MAX} characters`)
    const message = storeMessage(app, target, {
      conversationId: target.id, senderId: auth.user.id, content, format: source.format, createdAt: app.clock.now(),
      metadata: { forwarded_from: forwardedFrom(app, source, from), has_comment: comment !== null },
      attachmentIds: copyAttachments(app, source, auth.user.id, target),
      mentionText: comment ?? '', groupMentions: groupMentionsIn(app.store, target.workspaceId, comment ?? ''),
    })
    recordActOnMessage(app, 'forward', auth.user.id, source, { target_conversation_id: target.id })
    return created({ message: messageRecord(app, message, auth.user.id) })
  }),
]
