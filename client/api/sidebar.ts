// Sidebar layout family: the user's folders, per-conversation section and order, stars, hiding
// (all per workspace), and the section order kept in the account's preferences.
import type { ApiClient } from './client'

export interface SidebarFolder {
  id: string
  name: string
  sortOrder: number
}

export interface ConversationPreference {
  conversationId: string
  /** null for the conversation's default section, else "folder:" + folder id. */
  sidebarSection: string | null
  sortOrder: number
  isStarred: boolean
  hiddenAt: string | null
}

export interface LayoutItem {
  conversationId: string
  sidebarSection: string | null
  sortOrder: number
}

export interface FolderOrder {
  folderId: string
  sortOrder: number
}

export interface SidebarLayout {
  folders: SidebarFolder[]
  conversationPreferences: ConversationPreference[]
}

const seg = (value: string) => encodeURIComponent(value)
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

function folderOf(v: unknown): SidebarFolder | null {
  if (!isObject(v) || typeof v.id !== 'string' || typeof v.name !== 'string') return null
  return { id: v.id, name: v.name, sortOrder: typeof v.sortOrder === 'number' ? v.sortOrder : 0 }
}

// The folder answers' wrapper member is not fixed: a bare folder or one under `folder`.
function answeredFolder(answer: unknown): SidebarFolder | null {
  return folderOf(isObject(answer) && isObject(answer.folder) ? answer.folder : answer)
}

function preferenceOf(v: unknown): ConversationPreference | null {
  if (!isObject(v) || typeof v.conversationId !== 'string') return null
  return {
    conversationId: v.conversationId,
    sidebarSection: typeof v.sidebarSection === 'string' ? v.sidebarSection : null,
    sortOrder: typeof v.sortOrder === 'number' ? v.sortOrder : 0,
    isStarred: v.isStarred === true,
    hiddenAt: typeof v.hiddenAt === 'string' ? v.hiddenAt : null,
  }
}

export const sidebarApi = {
  layout: async (api: ApiClient, ws: string): Promise<SidebarLayout> => {
    const answer = await api.get<unknown>(`/api/v1/workspaces/${seg(ws)}/sidebar-layout`)
    const body = isObject(answer) ? answer : {}
    return {
      folders: (Array.isArray(body.folders) ? body.folders : []).map(folderOf).filter((f): f is SidebarFolder => !!f),
      conversationPreferences: (Array.isArray(body.conversationPreferences) ? body.conversationPreferences : [])
        .map(preferenceOf).filter((p): p is ConversationPreference => !!p),
    }
  },
  saveLayout: (api: ApiClient, ws: string, items: LayoutItem[], folderOrders: FolderOrder[]) =>
    api.put(`/api/v1/workspaces/${seg(ws)}/sidebar-layout`, { items, folderOrders }),
  createFolder: async (api: ApiClient, ws: string, name: string) =>
    answeredFolder(await api.post<unknown>(`/api/v1/workspaces/${seg(ws)}/sidebar-folders`, { name })),
  renameFolder: async (api: ApiClient, id: string, name: string) =>
    answeredFolder(await api.put<unknown>(`/api/v1/sidebar-folders/${seg(id)}`, { name })),
  deleteFolder: (api: ApiClient, id: string) => api.delete(`/api/v1/sidebar-folders/${seg(id)}`),
  star: (api: ApiClient, conversationId: string, starred: boolean) =>
    api.put(`/api/v1/conversations/${seg(conversationId)}/star`, { starred }),
  hide: async (api: ApiClient, conversationId: string, hidden: boolean) => {
    const answer = await api.put<unknown>(`/api/v1/conversations/${seg(conversationId)}/hidden`, { hidden })
    return isObject(answer) && typeof answer.hiddenAt === 'string' ? answer.hiddenAt : null
  },
  saveSectionOrder: (api: ApiClient, order: string[]) =>
    api.put<unknown>('/api/v1/auth/preferences', { sidebarSectionOrder: order }),
}
