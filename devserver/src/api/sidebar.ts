// The user's sidebar in a workspace: folders, where each conversation sits
// and in which order, stars and hidden conversations. Everything here is the
// user's own; nobody else sees it and no event announces it.
import type { App } from '../app.ts'
import { created, fieldProblem, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { isPlainObject } from '../lib/json.ts'
import { canReadConversation } from '../store/access.ts'
import { newId } from '../store/ids.ts'
import { deleteFolder, ensurePreference, folderOfSection, foldersOf, preferenceOf } from '../store/sidebar.ts'
import type { Id, SidebarFolder, SidebarPreference } from '../store/types.ts'
import { readable } from './conversations.ts'
import { membership } from './workspaces.ts'

const FOLDER_NAME_MAX = 50
// One save carries at most every conversation of a (large) sidebar.
const LAYOUT_ITEMS_MAX = 10_000

function folderRecord(folder: SidebarFolder) {
  return { id: folder.id, name: folder.name, sortOrder: folder.sortOrder }
}

function preferenceRecord(app: App, p: SidebarPreference) {
  return {
    conversationId: p.conversationId,
    sidebarSection: p.sidebarSection,
    sortOrder: p.sortOrder,
    isStarred: p.isStarred,
    hiddenAt: p.hiddenAt === null ? null : app.clock.iso(p.hiddenAt),
  }
}

function layout(app: App, userId: Id, workspaceId: Id) {
  const store = app.store
  const preferences = [...store.sidebarPreferences.values()].filter((p) => {
    if (p.userId !== userId) return false
    const c = store.conversations.get(p.conversationId)
    return c !== undefined && c.workspaceId === workspaceId && canReadConversation(store, userId, c)
  })
  return {
    folders: foldersOf(store, userId, workspaceId).map(folderRecord),
    conversationPreferences: preferences.map(p => preferenceRecord(app, p)),
  }
}

// The user's own folder of the path; anyone else's is the same 404 as none.
function ownFolder({ app, auth, params }: AuthedContext): SidebarFolder {
  const folder = app.store.sidebarFolders.get(params['id']!)
  if (!folder || folder.userId !== auth.user.id) throw notFound('Folder not found')
  return folder
}

// A trimmed folder name of 1..50 characters that none of the user's other
// folders in the workspace has, whatever the case.
function folderName(app: App, body: unknown, userId: Id, workspaceId: Id, except?: Id): string {
  const f = new Fields(body)
  const name = f.requiredString('name', 'Folder name', { maxLength: FOLDER_NAME_MAX })
  f.check()
  const wanted = name.toLocaleLowerCase()
  if (foldersOf(app.store, userId, workspaceId).some(o => o.id !== except && o.name.toLocaleLowerCase() === wanted)) {
    throw fieldProblem(409, 'name', 'A folder with this name already exists')
  }
  return name
}

const isOrder = (v: unknown): v is number => Number.isSafeInteger(v)

export const sidebarRoutes: Route[] = [
  authed('GET', '/workspaces/:ws/sidebar-layout', (ctx) => {
    const { workspace } = membership(ctx)
    return ok(layout(ctx.app, ctx.auth.user.id, workspace.id))
  }),

  // The whole change is checked first and applied only if every part of it
  // is valid, so a refused save leaves the layout as it was.
  authed('PUT', '/workspaces/:ws/sidebar-layout', (ctx) => {
    const { workspace } = membership(ctx)
    const { app, auth } = ctx
    const store = app.store
    const f = new Fields(ctx.body)
    const list = (field: string): unknown[] => {
      const value = f.get(field)
      if (value === undefined || value === null) return []
      if (!Array.isArray(value)) f.add(field, `${field} must be a list`)
      else if (value.length > LAYOUT_ITEMS_MAX) f.add(field, `${field} may hold at most ${LAYOUT_ITEMS_MAX} entries`)
      else return value
      return []
    }
    const items: Array<{ conversationId: Id, sidebarSection: string | null, sortOrder: number }> = []
    list('items').forEach((item, i) => {
      const at = `items[${i}]`
      if (!isPlainObject(item)) return f.add(at, 'Each item needs conversationId, sidebarSection and sortOrder')
      const { conversationId, sidebarSection, sortOrder } = item
      const c = typeof conversationId === 'string' ? store.conversations.get(conversationId) : undefined
      if (!c || c.workspaceId !== workspace.id || !canReadConversation(store, auth.user.id, c)) {
        return f.add(`${at}.conversationId`, 'Unknown conversation in this workspace')
      }
      if (sidebarSection !== null && (typeof sidebarSection !== 'string' || !folderOfSection(store, sidebarSection, auth.user.id, workspace.id))) {
        return f.add(`${at}.sidebarSection`, 'sidebarSection must be null or "folder:" and one of your folders here')
      }
      if (!isOrder(sortOrder)) return f.add(`${at}.sortOrder`, 'sortOrder must be a whole number')
      items.push({ conversationId: c.id, sidebarSection, sortOrder })
    })
    const folderOrders: Array<{ folder: SidebarFolder, sortOrder: number }> = []
    list('folderOrders').forEach((entry, i) => {
      const at = `folderOrders[${i}]`
      if (!isPlainObject(entry)) return f.add(at, 'Each entry needs folderId and sortOrder')
      const folder = typeof entry['folderId'] === 'string' ? store.sidebarFolders.get(entry['folderId']) : undefined
      if (!folder || folder.userId !== auth.user.id || folder.workspaceId !== workspace.id) {
        return f.add(`${at}.folderId`, 'Unknown folder')
      }
      if (!isOrder(entry['sortOrder'])) return f.add(`${at}.sortOrder`, 'sortOrder must be a whole number')
      folderOrders.push({ folder, sortOrder: entry['sortOrder'] })
    })
    f.check()

    for (const item of items) {
      const p = ensurePreference(store, item.conversationId, auth.user.id)
      p.sidebarSection = item.sidebarSection
      p.sortOrder = item.sortOrder
    }
    for (const { folder, sortOrder } of folderOrders) folder.sortOrder = sortOrder
    return ok(layout(app, auth.user.id, workspace.id))
  }),

  // The created folder comes last. Answers {folder}.
  authed('POST', '/workspaces/:ws/sidebar-folders', (ctx) => {
    const { workspace } = membership(ctx)
    const { app, auth } = ctx
    const name = folderName(app, ctx.body, auth.user.id, workspace.id)
    const existing = foldersOf(app.store, auth.user.id, workspace.id)
    const folder: SidebarFolder = {
      id: newId(), workspaceId: workspace.id, userId: auth.user.id, name,
      sortOrder: existing.reduce((max, o) => Math.max(max, o.sortOrder + 1), 0),
    }
    app.store.sidebarFolders.set(folder.id, folder)
    return created({ folder: folderRecord(folder) })
  }),

  // Answers {folder}.
  authed('PUT', '/sidebar-folders/:id', (ctx) => {
    const folder = ownFolder(ctx)
    folder.name = folderName(ctx.app, ctx.body, ctx.auth.user.id, folder.workspaceId, folder.id)
    return ok({ folder: folderRecord(folder) })
  }),

  authed('DELETE', '/sidebar-folders/:id', (ctx) => {
    deleteFolder(ctx.app.store, ctx.auth.user, ownFolder(ctx))
    return noContent()
  }),

  authed('PUT', '/conversations/:id/star', (ctx) => {
    const conversation = readable(ctx)
    const starred = new Fields(ctx.body).get('starred')
    if (typeof starred !== 'boolean') throw fieldProblem(400, 'starred', 'starred must be true or false')
    if (starred || preferenceOf(ctx.app.store, conversation.id, ctx.auth.user.id)) {
      ensurePreference(ctx.app.store, conversation.id, ctx.auth.user.id).isStarred = starred
    }
    return noContent()
  }),

  // Hidden until a newer message: the mark is the server's time, so that
  // clients compare it with message times of the same clock.
  authed('PUT', '/conversations/:id/hidden', (ctx) => {
    const conversation = readable(ctx)
    const hidden = new Fields(ctx.body).get('hidden')
    if (typeof hidden !== 'boolean') throw fieldProblem(400, 'hidden', 'hidden must be true or false')
    const p = ensurePreference(ctx.app.store, conversation.id, ctx.auth.user.id)
    p.hiddenAt = hidden ? ctx.app.clock.now() : null
    return ok({ hiddenAt: p.hiddenAt === null ? null : ctx.app.clock.iso(p.hiddenAt) })
  }),
]
