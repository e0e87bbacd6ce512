// Message search over what the user may read, newest first.
import type { App } from '../app.ts'
import { badRequest, fieldProblem, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { canReadConversation } from '../store/access.ts'
import type { Conversation, Id, Message } from '../store/types.ts'
import { readable } from './conversations.ts'
import { messageRecord } from './views.ts'
import { membership } from './workspaces.ts'

const LIMIT_DEFAULT = 50
const LIMIT_MAX = 100
const QUERY_MIN = 2
const QUERY_MAX = 200
const DAY = 24 * 3600 * 1000
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/

// Case folding that suits Turkish and English alike: the dotted and dotless
// i in both cases ("İ", "I", "ı", "i") all read as "i", so "istanbul" finds
// "İstanbul" and "ISTANBUL", and a text whose "İ" was lower-cased to
// "i" + combining dot still matches. Other letters fold as toLowerCase does.
export function foldForSearch(text: string): string {
  return text.normalize('NFC').replace(/[İIı]/g, 'i').toLowerCase().replace(/i\u0307/g, 'i')
}

// The query's words (those of at least two characters; the whole query when
// it has none); a message matches when it contains every one of them.
export function searchTerms(query: string): string[] {
  const words = foldForSearch(query).split(/\s+/).filter(w => w !== '')
  const long = words.filter(w => [...w].length >= 2)
  return long.length > 0 ? long : [foldForSearch(query.trim())]
}

// A calendar day (UTC) as the start of that day, for before/after.
function day(query: URLSearchParams, name: string): number | null {
  const text = query.get(name)
  if (text === null || text === '') return null
  const m = DATE.exec(text)
  const at = m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : NaN
  if (!m || Number.isNaN(at) || new Date(at).toISOString().slice(0, 10) !== text) {
    throw fieldProblem(400, name, `${name} must be a date as YYYY-MM-DD`)
  }
  return at
}

interface Filters {
  terms: string[]
  limit: number
  from: Id | null
  in: Id | null
  before: number | null // createdAt before the start of this day
  after: number | null // createdAt from the start of the next day
  has: 'reaction' | 'pin' | null
}

function readFilters(query: URLSearchParams): Filters {
  const q = (query.get('q') ?? '').trim()
  if ([...q].length < QUERY_MIN) throw fieldProblem(400, 'q', `The search must have at least ${QUERY_MIN} characters`)
  if ([...q].length > QUERY_MAX) throw fieldProblem(400, 'q', `The search must have at most ${QUERY_MAX} characters`)
  const limitText = query.get('limit')
  const limit = limitText === null || limitText === '' ? LIMIT_DEFAULT : Number(limitText)
  if (!Number.isInteger(limit) || limit < 1 || limit > LIMIT_MAX) throw badRequest(`limit must be a whole number from 1 to ${LIMIT_MAX}`)
  const has = query.get('has') || null
  if (has !== null && has !== 'reaction' && has !== 'pin') throw fieldProblem(400, 'has', 'has must be "reaction" or "pin"')
  const after = day(query, 'after')
  return {
    terms: searchTerms(q), limit, from: query.get('from') || null, in: query.get('in') || null,
    before: day(query, 'before'), after: after === null ? null : after + DAY, has,
  }
}

function matches(m: Message, f: Filters): boolean {
  if (m.deletedAt !== null || m.type === 'system') return false
  if (f.from !== null && m.senderId !== f.from) return false
  if (f.before !== null && m.createdAt >= f.before) return false
  if (f.after !== null && m.createdAt < f.after) return false
  if (f.has === 'reaction' && m.reactions.length === 0) return false
  if (f.has === 'pin' && m.pinnedAt === null) return false
  const text = foldForSearch(m.content)
  return f.terms.every(t => text.includes(t))
}

function search(app: App, userId: Id, conversations: Conversation[], f: Filters) {
  const ids = new Set(conversations.filter(c => canReadConversation(app.store, userId, c)).map(c => c.id))
  const found = [...app.store.messages.values()]
    .filter(m => ids.has(m.conversationId) && matches(m, f))
    .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : -1))
    .slice(0, f.limit)
  return ok({ messages: found.map(m => messageRecord(app, m, userId)) })
}

export const searchRoutes: Route[] = [
  // Filters: `from` (sender id), `in` (conversation id), `before` and
  // `after` (days, UTC, both exclusive), `has` ("reaction" or "pin").
  authed('GET', '/workspaces/:ws/messages/search', (ctx) => {
    const { app, auth } = ctx
    const { workspace } = membership(ctx)
    const f = readFilters(ctx.query)
    const conversations = [...app.store.conversations.values()]
      .filter(c => c.workspaceId === workspace.id && (f.in === null || c.id === f.in))
    return search(app, auth.user.id, conversations, f)
  }),

  authed('GET', '/conversations/:id/messages/search', (ctx) => {
    const conversation = readable(ctx)
    return search(ctx.app, ctx.auth.user.id, [conversation], readFilters(ctx.query))
  }),
]
