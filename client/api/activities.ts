// Activity family: the activity list and its thread groups, the unread count and read marks.
// Metadata keys arrive in either case; the snake_case key is the one kept.
import type { ApiClient } from './client'

export type ActivityType = 'reaction' | 'mention' | 'quote' | 'thread_reply' | 'pin' | 'unpin' | 'forward'
export type ActivityFilter = 'all' | 'unread' | 'mentions' | 'replies' | 'reactions' | 'threads'
export const ACTIVITY_FILTERS: readonly ActivityFilter[] = ['all', 'unread', 'mentions', 'replies', 'reactions', 'threads']

export interface ActivityMetadata {
  content_preview?: string
  parent_id?: string
  quoted_message_id?: string
  emoji?: string
  [key: string]: unknown
}

export interface Activity {
  id: string
  /** One of ActivityType; others are shown generically. */
  type: string
  isRead: boolean
  actorId?: string | null
  actorDisplayName?: string | null
  actorAvatarUrl?: string | null
  conversationId?: string | null
  conversationName?: string | null
  messageId?: string | null
  workspaceId?: string | null
  createdAt?: string
  metadata: ActivityMetadata
}

export interface ThreadGroup {
  activity: Activity
  unreadCount: number
  replyCount: number
}

export interface ActivityPage<T> {
  items: T[]
  hasMore: boolean
}

const CAMEL_KEYS: [string, string][] = [['contentPreview', 'content_preview'], ['parentId', 'parent_id'], ['quotedMessageId', 'quoted_message_id']]
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null
const enc = (value: string) => encodeURIComponent(value)
const ws = (id: string) => `/api/v1/workspaces/${enc(id)}`
const count = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0)

/** An activity as stored: snake_case metadata, a boolean read flag; null without an id. */
export function normaliseActivity(raw: unknown): Activity | null {
  if (!isObject(raw) || typeof raw.id !== 'string' || !raw.id) return null
  const source = isObject(raw.metadata) ? raw.metadata : {}
  const camels = new Map(CAMEL_KEYS)
  const metadata: ActivityMetadata = Object.fromEntries(Object.entries(source).filter(([key]) => !camels.has(key)))
  for (const [camel, snake] of CAMEL_KEYS) {
    if (camel in source && !(snake in metadata)) metadata[snake] = source[camel]
  }
  return { ...(raw as unknown as Activity), type: String(raw.type ?? ''), isRead: raw.isRead === true, metadata }
}

function normaliseGroup(raw: unknown): ThreadGroup | null {
  if (!isObject(raw)) return null
  const activity = normaliseActivity(raw.activity)
  return activity ? { activity, unreadCount: count(raw.unreadCount), replyCount: count(raw.replyCount) } : null
}

/** The list query of a filter; "replies" and "threads" have none (other endpoints). */
export function filterQuery(filter: ActivityFilter): Record<string, string> {
  if (filter === 'unread') return { unreadOnly: '1' }
  if (filter === 'mentions') return { type: 'mention,quote' }
  if (filter === 'reactions') return { type: 'reaction' }
  return {}
}

export const activitiesApi = {
  list: async (api: ApiClient, workspaceId: string, filter: ActivityFilter, before?: string | null, limit = 30): Promise<ActivityPage<Activity>> => {
    const params = new URLSearchParams({ limit: String(limit), ...filterQuery(filter) })
    if (before) params.set('before', before)
    const answer = await api.get<unknown>(`${ws(workspaceId)}/activities?${params.toString()}`)
    const a = isObject(answer) ? answer : {}
    const items = (Array.isArray(a.activities) ? a.activities : []).map(normaliseActivity).filter((x): x is Activity => x !== null)
    return { items, hasMore: a.hasMore === true }
  },
  threadGroups: async (api: ApiClient, workspaceId: string, before?: string | null, limit = 30): Promise<ActivityPage<ThreadGroup>> => {
    const params = new URLSearchParams({ limit: String(limit) })
    if (before) params.set('before', before)
    const answer = await api.get<unknown>(`${ws(workspaceId)}/activities/thread-groups?${params.toString()}`)
    const a = isObject(answer) ? answer : {}
    const items = (Array.isArray(a.groups) ? a.groups : []).map(normaliseGroup).filter((x): x is ThreadGroup => x !== null)
    return { items, hasMore: a.hasMore === true }
  },
  unreadCount: async (api: ApiClient, workspaceId: string): Promise<number> =>
    count((await api.get<{ unreadCount?: unknown }>(`${ws(workspaceId)}/activities/unread-count`))?.unreadCount),
  markAllRead: (api: ApiClient, workspaceId: string) => api.post<unknown>(`${ws(workspaceId)}/activities/mark-read`, {}).then(() => undefined),
  markRead: (api: ApiClient, activityId: string) => api.patch<unknown>(`/api/v1/activities/${enc(activityId)}/read`).then(() => undefined),
}
