// Workspaces as their members see them: the list and its order, one
// workspace, its name, settings and picture, and the unread counters.
import type { App } from '../app.ts'
import { readMultipart } from '../http/multipart.ts'
import { badRequest, created, forbidden, HttpError, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { sniffImageType } from '../lib/images.ts'
import { isPlainObject } from '../lib/json.ts'
import { addWorkspace } from '../store/builders.ts'
import { newId } from '../store/ids.ts'
import type { Workspace, WorkspaceMember } from '../store/types.ts'
import { conversationCounts, countedConversations } from '../store/unread.ts'
import { AVATAR_MAX_BYTES } from './profile.ts'
import { workspaceRecord } from './views.ts'

const WELCOME_MAX = 4000

export interface Membership {
  workspace: Workspace
  member: WorkspaceMember
}

// The workspace of the path, if the user belongs to it. Outsiders get the
// same 404 as for a workspace that does not exist, so ids reveal nothing.
export function membership({ app, auth, params }: AuthedContext, param = 'ws'): Membership {
  const workspace = app.store.workspaces.get(params[param]!)
  const member = workspace ? app.store.workspaceMember(workspace.id, auth.user.id) : undefined
  if (!workspace || !member || workspace.archivedAt !== null) throw notFound('Workspace not found')
  return { workspace, member }
}

export function isWorkspaceAdmin(member: WorkspaceMember): boolean {
  return member.role === 'owner' || member.role === 'admin'
}

function managed(ctx: AuthedContext): Membership {
  const found = membership(ctx)
  if (!isWorkspaceAdmin(found.member)) throw forbidden('Only workspace admins can change the workspace')
  return found
}

const PICTURE_PATH = /\/api\/v1\/pictures\/([0-9a-f-]{36})$/

// Replaces the workspace picture and tells every member.
function setWorkspaceAvatar(app: App, workspace: Workspace, url: string | null): void {
  const old = workspace.avatarUrl ? PICTURE_PATH.exec(workspace.avatarUrl) : null
  if (old) app.store.pictures.delete(old[1]!)
  workspace.avatarUrl = url
  for (const m of app.store.membersOfWorkspace(workspace.id)) {
    app.hub.toUser(m.userId, 'workspace_avatar_update', { workspaceId: workspace.id, avatarUrl: url })
  }
}

export const workspaceRoutes: Route[] = [
  authed('GET', '/workspaces', ({ app, auth }) =>
    ok({ workspaces: app.store.workspacesOfUser(auth.user.id).map(w => workspaceRecord(app, w)) })),

  authed('POST', '/workspaces', ({ app, auth, body }) => {
    if (!auth.user.roles.includes('ROLE_ADMIN')) throw forbidden('Only server administrators can create workspaces')
    const f = new Fields(body)
    const name = f.requiredString('name', 'Workspace name', { maxLength: 100 })
    f.check()
    const workspace = addWorkspace(app.store, app.clock.now(), { name, ownerId: auth.user.id })
    return created({ workspace: workspaceRecord(app, workspace) })
  }),

  // The user's order; ids left out keep their previous order after the named ones.
  authed('PUT', '/workspaces/order', ({ app, auth, body }) => {
    const f = new Fields(body)
    const ids = f.get('orderedIds')
    if (!Array.isArray(ids) || !ids.every(id => typeof id === 'string')) f.add('orderedIds', 'orderedIds must be a list of workspace ids')
    f.check()
    const wanted = ids as string[]
    const mine = app.store.workspacesOfUser(auth.user.id).map(w => w.id)
    const foreign = wanted.find(id => !mine.includes(id))
    if (foreign !== undefined) throw badRequest(`Not one of your workspaces: ${foreign}`)
    if (new Set(wanted).size !== wanted.length) throw badRequest('orderedIds lists a workspace twice')
    const memberships = [...app.store.workspaceMembers.values()]
      .filter(m => m.userId === auth.user.id)
      .sort((a, b) => a.sortOrder - b.sortOrder)
    const rank = (m: WorkspaceMember) => {
      const i = wanted.indexOf(m.workspaceId)
      return i >= 0 ? i : wanted.length
    }
    // A stable sort keeps the previous order among the ids left out.
    memberships.sort((a, b) => rank(a) - rank(b)).forEach((m, i) => {
      m.sortOrder = i
    })
    return noContent()
  }),

  // Every workspace of the user appears, zeros included: the app merges the
  // maps into its badges, and a missing zero would leave a stale badge.
  authed('GET', '/workspaces/unread-summary', ({ app, auth }) => {
    const summaries: Record<string, number> = {}
    const mentions: Record<string, number> = {}
    for (const w of app.store.workspacesOfUser(auth.user.id)) {
      summaries[w.id] = 0
      mentions[w.id] = 0
      for (const c of countedConversations(app.store, w.id, auth.user.id)) {
        const counts = conversationCounts(app.store, c, auth.user.id)
        summaries[w.id]! += counts.unread
        mentions[w.id]! += counts.mentions
      }
    }
    return ok({ summaries, mentions })
  }),

  authed('GET', '/workspaces/:ws', ctx => ok({ workspace: workspaceRecord(ctx.app, membership(ctx).workspace) })),

  authed('PUT', '/workspaces/:ws', (ctx) => {
    const { workspace } = managed(ctx)
    const f = new Fields(ctx.body)
    const name = f.has('name') ? f.requiredString('name', 'Workspace name', { maxLength: 100 }) : undefined
    const settings = f.get('settings')
    if (settings !== undefined && !isPlainObject(settings)) f.add('settings', 'settings must be an object')
    const welcome = f.optionalText('welcomeMessage', 'Welcome message', WELCOME_MAX)
    f.check()
    if (name !== undefined) workspace.name = name
    if (isPlainObject(settings)) workspace.settings = { ...settings }
    if (welcome === null) delete workspace.settings['welcomeMessage']
    else if (welcome !== undefined) workspace.settings['welcomeMessage'] = welcome
    return ok({ workspace: workspaceRecord(ctx.app, workspace) })
  }),

  authed('POST', '/workspaces/:ws/avatar', async (ctx) => {
    const { workspace } = managed(ctx)
    const form = await readMultipart(ctx.req, AVATAR_MAX_BYTES + 64 * 1024)
    const file = form.files['file']
    if (!file || file.data.length === 0) throw badRequest('Choose a picture to upload (field "file")')
    if (file.data.length > AVATAR_MAX_BYTES) throw new HttpError(413, 'The picture exceeds the 2 MB limit')
    const mimeType = sniffImageType(file.data)
    if (!mimeType) throw badRequest('File type not allowed: use a JPEG, PNG, GIF or WebP picture')
    const id = newId()
    ctx.app.store.pictures.set(id, { id, ownerId: ctx.auth.user.id, mimeType, data: file.data, createdAt: ctx.app.clock.now() })
    setWorkspaceAvatar(ctx.app, workspace, `${ctx.app.urls.api}/api/v1/pictures/${id}`)
    return ok({ workspace: workspaceRecord(ctx.app, workspace) })
  }),

  authed('DELETE', '/workspaces/:ws/avatar', (ctx) => {
    const { workspace } = managed(ctx)
    setWorkspaceAvatar(ctx.app, workspace, null)
    return noContent()
  }),

  authed('GET', '/workspaces/:ws/unread-counts', (ctx) => {
    const { workspace } = membership(ctx)
    const unreadCounts: Record<string, number> = {}
    const mentionCounts: Record<string, number> = {}
    const unreadThreadCounts: Record<string, number> = {}
    for (const c of countedConversations(ctx.app.store, workspace.id, ctx.auth.user.id)) {
      const counts = conversationCounts(ctx.app.store, c, ctx.auth.user.id)
      unreadCounts[c.id] = counts.unread
      mentionCounts[c.id] = counts.mentions
      if (counts.unreadThreads > 0) unreadThreadCounts[c.id] = counts.unreadThreads
    }
    return ok({ unreadCounts, mentionCounts, unreadThreadCounts })
  }),
]
