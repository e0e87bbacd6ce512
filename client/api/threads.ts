// Thread family: a thread's replies, replying, following and read marks, and the followed
// threads of a workspace. Answers of the wrong shape count as empty rather than failing.
import type { ApiClient } from './client'
import type { Message, MessageFormat } from './messages'
import type { FollowedThread } from './panels'

export interface ThreadPage {
  parent: Message | null
  /** Oldest first. */
  replies: Message[]
  hasMore: boolean
}

export interface ReplyBody {
  content: string
  format?: MessageFormat
  quotedMessageId?: string
  attachmentIds?: string[]
  alsoSendToConversation?: true
}

export interface FollowedThreadsPage {
  threads: FollowedThread[]
  hasMore: boolean
}

const enc = (value: string) => encodeURIComponent(value)
const msgPath = (id: string) => `/api/v1/messages/${enc(id)}`
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null

export const threadsApi = {
  thread: async (api: ApiClient, parentId: string, before?: string | null): Promise<ThreadPage> => {
    const query = before ? `?before=${enc(before)}` : ''
    const answer = await api.get<unknown>(`${msgPath(parentId)}/thread${query}`)
    const a = isObject(answer) ? answer : {}
    return {
      parent: isObject(a.parent) ? a.parent as unknown as Message : null,
      replies: Array.isArray(a.replies) ? a.replies.filter(isObject) as unknown as Message[] : [],
      hasMore: a.hasMore === true,
    }
  },
  reply: async (api: ApiClient, parentId: string, body: ReplyBody): Promise<Message> => {
    const answer = await api.post<unknown>(`${msgPath(parentId)}/replies`, body)
    const m = isObject(answer) ? answer.message : null
    if (!isObject(m)) throw new Error('no message in the answer')
    return m as unknown as Message
  },
  follow: (api: ApiClient, messageId: string) => api.post<unknown>(`${msgPath(messageId)}/follow`).then(() => undefined),
  unfollow: (api: ApiClient, messageId: string) => api.delete<unknown>(`${msgPath(messageId)}/follow`).then(() => undefined),
  markRead: (api: ApiClient, parentId: string) => api.post<unknown>(`/api/v1/threads/${enc(parentId)}/read`, {}).then(() => undefined),
  unreadCount: async (api: ApiClient, workspaceId: string): Promise<number> => {
    const answer = await api.get<{ unreadCount?: unknown }>(`/api/v1/workspaces/${enc(workspaceId)}/threads/unread-count`)
    const n = answer?.unreadCount
    return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0
  },
  /**
   * Followed threads, newest reply first. `before` (a `lastReplyAt`) is exclusive; `beforeId` (that
   * row's `parentMessageId`) lets threads answered in the same moment continue past a page edge.
   */
  followed: async (api: ApiClient, workspaceId: string, query: { limit?: number, before?: string | null, beforeId?: string | null, conversationId?: string | null } = {}): Promise<FollowedThreadsPage> => {
    const params = new URLSearchParams({ limit: String(query.limit ?? 30) })
    if (query.before) {
      params.set('before', query.before)
      if (query.beforeId) params.set('beforeId', query.beforeId)
    }
    if (query.conversationId) params.set('conversationId', query.conversationId)
    const answer = await api.get<unknown>(`/api/v1/workspaces/${enc(workspaceId)}/threads?${params.toString()}`)
    const a = isObject(answer) ? answer : {}
    const threads = Array.isArray(a.threads)
      ? a.threads.filter((t): t is Record<string, unknown> => isObject(t) && typeof t.parentMessageId === 'string' && typeof t.conversationId === 'string')
      : []
    return { threads: threads as unknown as FollowedThread[], hasMore: a.hasMore === true }
  },
}
