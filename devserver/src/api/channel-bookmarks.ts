// The bookmark bar of a conversation: links and files its members keep at
// hand, in an order they choose. Readers see it; members change it.
import type { App } from '../app.ts'
import { created, fieldProblem, forbidden, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields, jsonObject } from '../http/validate.ts'
import { canReadConversation } from '../store/access.ts'
import { newId } from '../store/ids.ts'
import type { ChannelBookmark, Conversation, Id } from '../store/types.ts'
import { joined, readable } from './conversations.ts'

const TITLE_MAX = 200
const URL_MAX = 2048
const EMOJI_MAX = 32
const TYPES = ['link', 'file'] as const

// Clients show every bookmark as a link, so only addresses that open a page
// are kept: http(s) ones and paths on this server ("/..." but not "//host").
// Like the app, a bare "example.com/docs" means https. Anything with
// another scheme ("javascript:", "data:", "mailto:") is refused rather than
// turned into a nonsense https address; "host:8080/x" is a host and port.
export function bookmarkUrl(raw: string): string | null {
  const text = raw.trim()
  if (text === '' || [...text].length > URL_MAX || /[\s\\]/.test(text)) return null
  if (text.startsWith('/')) return text.startsWith('//') ? null : text
  const scheme = /^([a-z][a-z\d+.-]*):(.*)$/i.exec(text)
  if (scheme && !/^https?$/i.test(scheme[1]!) && !/^\d+(?:[/?#]|$)/.test(scheme[2]!)) return null
  const url = /^https?:\/\//i.test(text) ? text : `https://${text}`
  try {
    const parsed = new URL(url)
    return (parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== '' ? url : null
  }
  catch {
    return null
  }
}

// Puts a bookmark at the end of the bar as given (test control stores
// unchecked ones this way, as another client might have).
export function appendBookmark(app: App, conversationId: Id, input: Pick<ChannelBookmark, 'title' | 'url' | 'emoji' | 'type' | 'createdById'>): ChannelBookmark {
  const last = bookmarksOf(app, conversationId).at(-1)
  const bookmark: ChannelBookmark = {
    ...input, id: newId(), conversationId, sortOrder: (last?.sortOrder ?? -1) + 1, createdAt: app.clock.now(),
  }
  app.store.channelBookmarks.set(bookmark.id, bookmark)
  return bookmark
}

export function bookmarkRecord(b: ChannelBookmark) {
  return { id: b.id, conversationId: b.conversationId, title: b.title, url: b.url, emoji: b.emoji, type: b.type }
}

export function bookmarksOf(app: App, conversationId: Id): ChannelBookmark[] {
  return [...app.store.channelBookmarks.values()]
    .filter(b => b.conversationId === conversationId)
    .sort((a, b) => a.sortOrder - b.sortOrder || a.createdAt - b.createdAt)
}

// Changing the bar is taking part: members only, and not in archived channels.
function changeable(ctx: AuthedContext): Conversation {
  const { conversation } = joined(ctx)
  if (conversation.archivedAt !== null) throw forbidden('This channel is archived')
  return conversation
}

// title, url and emoji as given (all required when adding; each optional when editing).
function readFields(f: Fields, adding: boolean): { title?: string, url?: string, emoji?: string | null } {
  const out: { title?: string, url?: string, emoji?: string | null } = {}
  if (adding || f.has('title')) out.title = f.requiredString('title', 'Title', { maxLength: TITLE_MAX })
  if (adding || f.has('url')) {
    const raw = f.get('url') ?? ''
    if (typeof raw !== 'string' || raw.trim() === '') f.add('url', 'URL is required')
    else {
      const url = bookmarkUrl(raw)
      if (url === null) f.add('url', 'URL must be an http(s) address or a path on this server')
      else out.url = url
    }
  }
  const emoji = f.optionalText('emoji', 'Emoji', EMOJI_MAX)
  if (emoji !== undefined) out.emoji = emoji
  return out
}

export const channelBookmarkRoutes: Route[] = [
  authed('GET', '/conversations/:id/bookmarks', (ctx) => {
    const conversation = readable(ctx)
    return ok({ bookmarks: bookmarksOf(ctx.app, conversation.id).map(bookmarkRecord) })
  }),

  // A new bookmark goes to the end of the bar.
  authed('POST', '/conversations/:id/bookmarks', (ctx) => {
    const { app, auth } = ctx
    const conversation = changeable(ctx)
    const f = new Fields(ctx.body)
    const fields = readFields(f, true)
    const type = f.get('type') ?? 'link'
    if (!TYPES.includes(type as 'link')) f.add('type', 'Type must be "link" or "file"')
    f.check()
    const bookmark = appendBookmark(app, conversation.id, {
      title: fields.title!, url: fields.url!, emoji: fields.emoji ?? null, type: type as ChannelBookmark['type'], createdById: auth.user.id,
    })
    return created({ bookmark: bookmarkRecord(bookmark) })
  }),

  authed('PUT', '/channel-bookmarks/:id', (ctx) => {
    const bookmark = ownBookmark(ctx)
    const f = new Fields(ctx.body)
    const fields = readFields(f, false)
    f.check()
    Object.assign(bookmark, fields)
    return ok({ bookmark: bookmarkRecord(bookmark) })
  }),

  authed('DELETE', '/channel-bookmarks/:id', (ctx) => {
    const bookmark = ownBookmark(ctx)
    ctx.app.store.channelBookmarks.delete(bookmark.id)
    return noContent()
  }),

  // The whole bar in its new order: exactly the conversation's bookmark ids,
  // each once, so that a client working from a stale bar cannot lose or
  // duplicate entries.
  authed('PUT', '/conversations/:id/bookmarks/reorder', (ctx) => {
    const { app } = ctx
    const conversation = changeable(ctx)
    const ids = jsonObject(ctx.body)['orderedIds']
    const current = bookmarksOf(app, conversation.id)
    const known = new Set(current.map(b => b.id))
    if (!Array.isArray(ids) || ids.length !== known.size || new Set(ids).size !== ids.length || !ids.every(id => known.has(id as Id))) {
      throw fieldProblem(400, 'orderedIds', 'orderedIds must list each bookmark of the conversation once')
    }
    ids.forEach((id, i) => {
      app.store.channelBookmarks.get(id as Id)!.sortOrder = i
    })
    return noContent()
  }),
]

// The path's bookmark, for a member of its conversation; unknown ones and
// those of conversations the user cannot read are the same 404.
function ownBookmark(ctx: AuthedContext): ChannelBookmark {
  const { app, auth, params } = ctx
  const bookmark = app.store.channelBookmarks.get(params['id']!)
  const conversation = bookmark ? app.store.conversations.get(bookmark.conversationId) : undefined
  const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
  if (!bookmark || !conversation || !workspace || workspace.archivedAt !== null || !canReadConversation(app.store, auth.user.id, conversation)) {
    throw notFound('Bookmark not found')
  }
  changeable({ ...ctx, params: { ...params, id: conversation.id } })
  return bookmark
}
