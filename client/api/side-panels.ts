// What the bookmarks, files and reminders panels read. Answers are read defensively: an entry of
// the wrong shape is left out rather than breaking the list.
import type { ApiClient } from './client'

export interface BookmarkEntry {
  bookmarkId: string
  bookmarkedAt: string | null
  message: {
    id: string
    conversationId: string
    content: string
    sender: { id?: string, displayName: string, avatarUrl?: string | null } | null
    createdAt: string | null
  }
}

export interface FileEntry {
  id: string
  filename: string
  mimeType: string
  sizeBytes: number
  downloadUrl: string
  uploader: { displayName: string } | null
  createdAt: string | null
  conversationId: string | null
  messageId: string | null
}

export interface Reminder {
  id: string
  content: string
  remindAt: string
  messageId: string | null
  conversationId: string | null
}

export type FileType = 'image' | 'video' | 'audio' | 'document'

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null)
const listOf = <T>(raw: unknown, read: (item: unknown) => T | null): T[] =>
  (Array.isArray(raw) ? raw : []).map(read).filter((x): x is T => x !== null)

function readBookmark(raw: unknown): BookmarkEntry | null {
  if (!isObject(raw) || !isObject(raw.message)) return null
  const m = raw.message
  const id = str(raw.bookmarkId)
  if (!id || !str(m.id) || !str(m.conversationId)) return null
  const sender = isObject(m.sender) ? { id: str(m.sender.id) ?? undefined, displayName: str(m.sender.displayName) ?? '', avatarUrl: str(m.sender.avatarUrl) } : null
  return {
    bookmarkId: id,
    bookmarkedAt: str(raw.bookmarkedAt),
    message: { id: m.id as string, conversationId: m.conversationId as string, content: str(m.content) ?? '', sender, createdAt: str(m.createdAt) },
  }
}

function readFile(raw: unknown): FileEntry | null {
  if (!isObject(raw) || !str(raw.id) || !str(raw.filename)) return null
  return {
    id: raw.id as string,
    filename: raw.filename as string,
    mimeType: str(raw.mimeType) ?? 'application/octet-stream',
    sizeBytes: typeof raw.sizeBytes === 'number' ? raw.sizeBytes : 0,
    downloadUrl: str(raw.downloadUrl) ?? '',
    uploader: isObject(raw.uploader) ? { displayName: str(raw.uploader.displayName) ?? '' } : null,
    createdAt: str(raw.createdAt),
    conversationId: str(raw.conversationId),
    messageId: str(raw.messageId),
  }
}

function readReminder(raw: unknown): Reminder | null {
  if (!isObject(raw) || !str(raw.id) || !str(raw.remindAt)) return null
  return {
    id: raw.id as string,
    content: str(raw.content) ?? '',
    remindAt: raw.remindAt as string,
    messageId: str(raw.messageId),
    conversationId: str(raw.conversationId),
  }
}

const q = (params: Record<string, string | number | undefined>) =>
  new URLSearchParams(Object.entries(params).filter(([, v]) => v !== undefined && v !== '').map(([k, v]) => [k, String(v)])).toString()

export const sidePanelsApi = {
  bookmarks: async (api: ApiClient, workspaceId: string, offset: number, limit = 20) => {
    const answer = await api.get<{ bookmarks?: unknown, total?: unknown }>(`/api/v1/bookmarks?${q({ limit, offset, workspaceId })}`)
    const bookmarks = listOf(answer?.bookmarks, readBookmark)
    const total = typeof answer?.total === 'number' ? answer.total : bookmarks.length + offset
    return { bookmarks, total }
  },
  removeBookmark: (api: ApiClient, messageId: string) =>
    api.delete<unknown>(`/api/v1/messages/${encodeURIComponent(messageId)}/bookmark`),
  files: async (api: ApiClient, workspaceId: string, options: { offset: number, limit?: number, search?: string, type?: FileType | null }) => {
    const query = q({ limit: options.limit ?? 50, offset: options.offset, search: options.search?.trim(), type: options.type ?? undefined })
    const answer = await api.get<{ files?: unknown }>(`/api/v1/workspaces/${encodeURIComponent(workspaceId)}/files?${query}`)
    return listOf(answer?.files, readFile)
  },
  reminders: async (api: ApiClient) => listOf((await api.get<{ reminders?: unknown }>('/api/v1/reminders'))?.reminders, readReminder),
  cancelReminder: (api: ApiClient, id: string) => api.delete<unknown>(`/api/v1/reminders/${encodeURIComponent(id)}`),
}
