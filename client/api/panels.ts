// What the sidebar's panel block asks for: plugin directories and the unread threads of the
// hover preview. Answers are read defensively: a field of the wrong shape counts as absent
// rather than breaking the sidebar.
import type { ApiClient } from './client'

export interface PluginDirectory {
  pluginId: string
  typeKey: string
  label: string
  icon?: string | null
}

export interface FollowedThread {
  parentMessageId: string
  conversationId: string
  conversationName?: string | null
  contentPreview?: string | null
  isUnread?: boolean
  unreadReplyCount?: number
  lastReplyAt?: string | null
  sender?: { displayName?: string | null } | null
  lastReplier?: { displayName?: string | null } | null
}

const ws = (id: string) => `/api/v1/workspaces/${encodeURIComponent(id)}`
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null

function readDirectory(raw: unknown): PluginDirectory | null {
  if (!isObject(raw) || typeof raw.pluginId !== 'string' || typeof raw.typeKey !== 'string') return null
  return {
    pluginId: raw.pluginId,
    typeKey: raw.typeKey,
    label: typeof raw.label === 'string' ? raw.label : raw.typeKey,
    icon: typeof raw.icon === 'string' ? raw.icon : null,
  }
}

function readThread(raw: unknown): FollowedThread | null {
  if (!isObject(raw) || typeof raw.parentMessageId !== 'string' || typeof raw.conversationId !== 'string') return null
  return {
    parentMessageId: raw.parentMessageId,
    conversationId: raw.conversationId,
    conversationName: typeof raw.conversationName === 'string' ? raw.conversationName : null,
    contentPreview: typeof raw.contentPreview === 'string' ? raw.contentPreview : '',
    isUnread: raw.isUnread === true,
    unreadReplyCount: typeof raw.unreadReplyCount === 'number' ? raw.unreadReplyCount : 0,
    lastReplyAt: typeof raw.lastReplyAt === 'string' ? raw.lastReplyAt : null,
  }
}

export const panelsApi = {
  pluginDirectories: async (api: ApiClient, workspaceId: string): Promise<PluginDirectory[]> => {
    const answer = await api.get<{ directories?: unknown }>(`${ws(workspaceId)}/plugin-directories`)
    const list = Array.isArray(answer?.directories) ? answer.directories : []
    return list.map(readDirectory).filter((d): d is PluginDirectory => d !== null)
  },
  unreadThreads: async (api: ApiClient, workspaceId: string, limit = 8): Promise<FollowedThread[]> => {
    const answer = await api.get<{ threads?: unknown }>(`${ws(workspaceId)}/threads?limit=${limit}&unreadOnly=1`)
    const list = Array.isArray(answer?.threads) ? answer.threads : []
    return list.map(readThread).filter((t): t is FollowedThread => t !== null)
  },
}
