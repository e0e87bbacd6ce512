// Who is in a workspace: the member list, the people directory, and the
// owner's role changes and removals.
import type { App } from '../app.ts'
import { badRequest, forbidden, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { pairKey } from '../store/store.ts'
import type { User, WorkspaceMember, WorkspaceRole } from '../store/types.ts'
import { membership } from './workspaces.ts'
import { personRecord, workspaceMemberRecord } from './views.ts'

const ROLES: readonly WorkspaceRole[] = ['owner', 'admin', 'member', 'guest']
const RANK: Record<WorkspaceRole, number> = { owner: 0, admin: 1, member: 2, guest: 3 }

// "user" is an older name of "member" that clients may still send.
function parseRole(value: unknown): WorkspaceRole | null {
  if (value === 'user') return 'member'
  return ROLES.includes(value as WorkspaceRole) ? value as WorkspaceRole : null
}

function byRoleThenName(app: App) {
  const name = (m: WorkspaceMember) => app.store.users.get(m.userId)?.displayName ?? ''
  return (a: WorkspaceMember, b: WorkspaceMember) => RANK[a.role] - RANK[b.role] || name(a).localeCompare(name(b))
}

// The owner acting on another member of the same workspace.
function ownerActsOn(ctx: AuthedContext, verb: string): { self: WorkspaceMember, target: WorkspaceMember } {
  const { workspace, member: self } = membership(ctx)
  if (self.role !== 'owner') throw forbidden(`Only the workspace owner can ${verb}`)
  const target = ctx.app.store.workspaceMember(workspace.id, ctx.params['userId']!)
  if (!target) throw notFound('Member not found')
  return { self, target }
}

function matches(user: User, search: string): boolean {
  const needle = search.toLocaleLowerCase()
  return [user.displayName, user.email, user.username].some(text => text.toLocaleLowerCase().includes(needle))
}

export const memberRoutes: Route[] = [
  authed('GET', '/workspaces/:ws/members', (ctx) => {
    const { workspace } = membership(ctx)
    const members = ctx.app.store.membersOfWorkspace(workspace.id)
      .filter(m => ctx.app.store.users.has(m.userId))
      .sort(byRoleThenName(ctx.app))
    return ok({ members: members.map(m => workspaceMemberRecord(ctx.app, m)) })
  }),

  // Filters apply only when given non-empty. Deactivated accounts are not
  // people one can reach, so the directory leaves them out.
  authed('GET', '/workspaces/:ws/people', (ctx) => {
    const { workspace } = membership(ctx)
    const search = (ctx.query.get('search') ?? '').trim()
    const roleText = ctx.query.get('role') ?? ''
    const timezone = ctx.query.get('timezone') ?? ''
    const role = roleText === '' ? null : parseRole(roleText)
    if (roleText !== '' && role === null) throw badRequest(`Unknown role: ${roleText}`)
    const people = ctx.app.store.membersOfWorkspace(workspace.id)
      .filter((m) => {
        const user = ctx.app.store.users.get(m.userId)
        return user !== undefined && user.deactivatedAt === null
          && (search === '' || matches(user, search))
          && (role === null || m.role === role)
          && (timezone === '' || user.timezone === timezone)
      })
      .sort(byRoleThenName(ctx.app))
    return ok({ people: people.map(m => personRecord(ctx.app, m)) })
  }),

  // There is one owner: handing "owner" to someone makes the current owner an
  // admin, so the workspace never has two owners or none.
  authed('PUT', '/workspaces/:ws/members/:userId/role', (ctx) => {
    const { self, target } = ownerActsOn(ctx, 'change roles')
    const f = new Fields(ctx.body)
    const role = parseRole(f.get('role'))
    if (role === null) f.add('role', 'Role must be "owner", "admin", "member" or "guest"')
    f.check()
    if (target.userId === self.userId) throw badRequest('You cannot change your own role')
    if (role === 'owner') self.role = 'admin'
    target.role = role!
    return noContent()
  }),

  // Leaving the workspace takes the member out of all its conversations too,
  // and their sockets' subscriptions with them.
  authed('DELETE', '/workspaces/:ws/members/:userId', (ctx) => {
    const { target } = ownerActsOn(ctx, 'remove members')
    if (target.role === 'owner') throw badRequest('The workspace owner cannot be removed')
    const store = ctx.app.store
    store.workspaceMembers.delete(pairKey(target.workspaceId, target.userId))
    for (const c of store.conversationsOfWorkspace(target.workspaceId)) {
      store.conversationMembers.delete(pairKey(c.id, target.userId))
      ctx.app.hub.unsubscribe(c.id, target.userId)
    }
    return noContent()
  }),
]
