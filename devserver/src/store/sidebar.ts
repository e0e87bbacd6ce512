// A user's sidebar arrangement: folders per workspace and, per conversation,
// its section, order, star and hidden mark.
import { pairKey, type Store } from './store.ts'
import type { Id, SidebarFolder, SidebarPreference, User } from './types.ts'

export const FOLDER_PREFIX = 'folder:'

export function preferenceOf(store: Store, conversationId: Id, userId: Id): SidebarPreference | undefined {
  return store.sidebarPreferences.get(pairKey(conversationId, userId))
}

// The user's preference for a conversation, made with the defaults (own
// section, order 0, not starred, shown) when there is none yet.
export function ensurePreference(store: Store, conversationId: Id, userId: Id): SidebarPreference {
  const key = pairKey(conversationId, userId)
  let preference = store.sidebarPreferences.get(key)
  if (!preference) {
    preference = { conversationId, userId, sidebarSection: null, sortOrder: 0, isStarred: false, hiddenAt: null }
    store.sidebarPreferences.set(key, preference)
  }
  return preference
}

export function foldersOf(store: Store, userId: Id, workspaceId: Id): SidebarFolder[] {
  return [...store.sidebarFolders.values()]
    .filter(f => f.userId === userId && f.workspaceId === workspaceId)
    .sort((a, b) => a.sortOrder - b.sortOrder || a.name.localeCompare(b.name))
}

// The folder a section id names, if it is one of the user's folders in that workspace.
export function folderOfSection(store: Store, section: string, userId: Id, workspaceId: Id): SidebarFolder | undefined {
  if (!section.startsWith(FOLDER_PREFIX)) return undefined
  const folder = store.sidebarFolders.get(section.slice(FOLDER_PREFIX.length))
  return folder && folder.userId === userId && folder.workspaceId === workspaceId ? folder : undefined
}

// Removes a folder: its conversations go back to their own sections at the
// top, and the section order forgets it.
export function deleteFolder(store: Store, user: User, folder: SidebarFolder): void {
  store.sidebarFolders.delete(folder.id)
  const section = FOLDER_PREFIX + folder.id
  for (const p of store.sidebarPreferences.values()) {
    if (p.userId === user.id && p.sidebarSection === section) {
      p.sidebarSection = null
      p.sortOrder = 0
    }
  }
  const order = user.preferences['sidebarSectionOrder']
  if (Array.isArray(order)) user.preferences['sidebarSectionOrder'] = order.filter(id => id !== section)
}

// How many entries of a section order are not folders. Clients keep ids
// they do not know when they save (other workspaces' folders, sections of
// other clients), so the list only stays bounded if the server drops
// folders that no longer exist; what is left is the user's folders plus
// at most this many other ids.
export const SECTION_ORDER_OTHER_MAX = 200

// The stored form of a section order: without repeats and without folders
// the user no longer has (in any workspace: the list is one for the server).
export function pruneSectionOrder(store: Store, userId: Id, order: readonly string[]): string[] {
  const seen = new Set<string>()
  return order.filter((id) => {
    if (seen.has(id)) return false
    seen.add(id)
    if (!id.startsWith(FOLDER_PREFIX)) return true
    return store.sidebarFolders.get(id.slice(FOLDER_PREFIX.length))?.userId === userId
  })
}
