// What was shared in conversations: links found in message texts and files
// attached to messages, newest first, in pages.
import type { App } from '../app.ts'
import { badRequest, notFound, ok, type Reply } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { canReadConversation } from '../store/access.ts'
import type { Message } from '../store/types.ts'
import { readable } from './conversations.ts'
import { foldForSearch } from './search.ts'
import { attachmentUrl } from './views.ts'
import { membership } from './workspaces.ts'

const PAGE_DEFAULT = 20
const PAGE_MAX = 100

// Plain and Markdown links alike; closing brackets and sentence punctuation
// right after an address belong to the text around it.
const LINK = /https?:\/\/[^\s<>"'`()[\]]+/gi
const TRAILING = /[.,;:!?*_~]+$/

export function linksIn(content: string): string[] {
  const found: string[] = []
  for (const m of content.matchAll(LINK)) {
    const url = m[0].replace(TRAILING, '')
    try {
      const parsed = new URL(url)
      if ((parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== '') found.push(url)
    }
    catch {
      // Not an address after all.
    }
  }
  return found
}

function page(query: URLSearchParams): { limit: number, offset: number } {
  const read = (name: string, fallback: number) => {
    const text = query.get(name)
    if (text === null || text === '') return fallback
    const n = Number(text)
    if (!Number.isInteger(n) || n < 0) throw badRequest(`${name} must be a whole number of at least 0`)
    return n
  }
  const limit = read('limit', PAGE_DEFAULT)
  if (limit === 0) throw badRequest('limit must be at least 1')
  return { limit: Math.min(limit, PAGE_MAX), offset: read('offset', 0) }
}

function paged<T>(items: T[], query: URLSearchParams, wrap: (slice: T[], total: number, hasMore: boolean) => Reply): Reply {
  const { limit, offset } = page(query)
  const slice = items.slice(offset, offset + limit)
  return wrap(slice, items.length, offset + slice.length < items.length)
}

const newestFirst = (a: { createdAt: number }, b: { createdAt: number }) => b.createdAt - a.createdAt

function sender(app: App, message: Message) {
  const user = app.store.users.get(message.senderId)
  return { id: message.senderId, displayName: user?.displayName ?? '', avatarUrl: user?.avatarUrl ?? null }
}

const FILE_TYPES: Record<string, (mime: string) => boolean> = {
  image: mime => mime.startsWith('image/'),
  video: mime => mime.startsWith('video/'),
  audio: mime => mime.startsWith('audio/'),
  document: mime => !/^(image|video|audio)\//.test(mime),
}

export const sharedItemRoutes: Route[] = [
  authed('GET', '/conversations/:id/links', (ctx) => {
    const conversation = readable(ctx)
    const { app } = ctx
    const messages = [...app.store.messages.values()]
      .filter(m => m.conversationId === conversation.id && m.deletedAt === null)
      .sort(newestFirst)
    const links = messages.flatMap(m => linksIn(m.content).map((url, i) => ({
      id: `${m.id}:${i}`,
      url,
      messageId: m.id,
      conversationId: m.conversationId,
      replyToId: m.replyToId,
      senderId: m.senderId,
      sender: sender(app, m),
      createdAt: app.clock.iso(m.createdAt),
    })))
    return paged(links, ctx.query, (slice, total, hasMore) => ok({ links: slice, total, hasMore }))
  }),

  // Files of the conversations the user may read; `conversationId`, `type`
  // and `search` (on the file name) narrow the list.
  authed('GET', '/workspaces/:ws/files', (ctx) => {
    const { workspace } = membership(ctx)
    const { app, auth, query } = ctx
    const conversationId = query.get('conversationId') ?? ''
    const type = query.get('type') ?? ''
    const search = foldForSearch((query.get('search') ?? '').trim())
    if (type !== '' && !Object.hasOwn(FILE_TYPES, type)) throw badRequest('type must be "image", "video", "audio" or "document"')
    if (conversationId !== '') {
      const c = app.store.conversations.get(conversationId)
      if (!c || c.workspaceId !== workspace.id || !canReadConversation(app.store, auth.user.id, c)) throw notFound('Conversation not found')
    }
    const files = [...app.store.attachments.values()]
      .filter((a) => {
        const message = a.messageId ? app.store.messages.get(a.messageId) : undefined
        const c = message ? app.store.conversations.get(message.conversationId) : undefined
        return message !== undefined && message.deletedAt === null && c !== undefined && c.workspaceId === workspace.id
          && canReadConversation(app.store, auth.user.id, c)
          && (conversationId === '' || c.id === conversationId)
          && (type === '' || FILE_TYPES[type]!(a.mimeType))
          && (search === '' || foldForSearch(a.filename).includes(search))
      })
      .sort(newestFirst)
      .map(a => ({
        id: a.id,
        filename: a.filename,
        mimeType: a.mimeType,
        sizeBytes: a.sizeBytes,
        downloadUrl: attachmentUrl(app, a),
        uploader: { id: a.uploaderId, displayName: app.store.users.get(a.uploaderId)?.displayName ?? '' },
        createdAt: app.clock.iso(a.createdAt),
        conversationId: app.store.messages.get(a.messageId!)!.conversationId,
        messageId: a.messageId,
      }))
    return paged(files, query, (slice, total, hasMore) => ok({ files: slice, total, hasMore }))
  }),
]
