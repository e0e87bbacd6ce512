// One person as someone who shares a workspace with them sees them.
import { notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import type { WorkspaceMember } from '../store/types.ts'
import { personRecord } from './views.ts'

export const userRoutes: Route[] = [
  // Answers {user: person record} (the directory's record: role and joinedAt
  // in that workspace, username, lastSeenAt, presence) plus isDeactivated.
  // `workspaceId` names the workspace to take the role from; without it the
  // first workspace (in the reader's order) both belong to. A user who shares
  // no workspace with the reader, or none of the named one, is not found.
  authed('GET', '/users/:id', ({ app, auth, params, query }) => {
    const store = app.store
    const id = params['id'] === 'me' ? auth.user.id : params['id']!
    const user = store.users.get(id)
    const wanted = query.get('workspaceId')
    const shared = (workspaceId: string): WorkspaceMember | undefined => {
      const workspace = store.workspaces.get(workspaceId)
      if (!workspace || workspace.archivedAt !== null || !store.workspaceMember(workspaceId, auth.user.id)) return undefined
      return store.workspaceMember(workspaceId, id)
    }
    const member = !user
      ? undefined
      : wanted
        ? shared(wanted)
        : store.workspacesOfUser(auth.user.id).map(w => shared(w.id)).find(m => m !== undefined)
    if (!user || !member) throw notFound('User not found')
    return ok({ user: { ...personRecord(app, member), isDeactivated: user.deactivatedAt !== null } })
  }),
]
