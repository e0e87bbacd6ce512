// Who is in a conversation: the member list, adding and removing members,
// channel roles, and the people a message there may mention.
import type { App } from '../app.ts'
import { badRequest, fieldProblem, forbidden, notFound, ok, noContent } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { joinConversation } from '../store/builders.ts'
import { channelPermissions, isWorkspaceAdminOf } from '../store/conversations.ts'
import type { ChannelRole, Conversation, ConversationMember, Id } from '../store/types.ts'
import { announceConversation } from '../ws/publish.ts'
import { dropMember, joined, permitted, readable } from './conversations.ts'

function memberRecord(app: App, conversation: Conversation, m: ConversationMember) {
  const user = app.store.users.get(m.userId)
  return {
    userId: m.userId,
    displayName: user?.displayName ?? '',
    avatarUrl: user?.avatarUrl ?? null,
    role: m.role,
    workspaceRole: app.store.workspaceMember(conversation.workspaceId, m.userId)?.role ?? null,
    joinedAt: app.clock.iso(m.joinedAt),
  }
}

function targetMember(ctx: AuthedContext, conversation: Conversation): ConversationMember {
  const member = ctx.app.store.conversationMember(conversation.id, ctx.params['userId']!)
  if (!member) throw notFound('Not a member of this conversation')
  return member
}

// The creator of a channel keeps their place against channel admins; only
// workspace admins and owners may demote or remove them.
function guardCreator(ctx: AuthedContext, conversation: Conversation, target: Id): void {
  if (target === conversation.createdById && target !== ctx.auth.user.id
    && !isWorkspaceAdminOf(ctx.app.store, conversation.workspaceId, ctx.auth.user.id)) {
    throw forbidden('Only workspace admins can demote or remove the channel\'s creator')
  }
}

export const conversationMemberRoutes: Route[] = [
  // Admins first, then by name.
  authed('GET', '/conversations/:id/members', (ctx) => {
    const { conversation } = joined(ctx)
    const name = (m: ConversationMember) => ctx.app.store.users.get(m.userId)?.displayName ?? ''
    const members = ctx.app.store.membersOfConversation(conversation.id)
      .sort((a, b) => (a.role === b.role ? 0 : a.role === 'admin' ? -1 : 1) || name(a).localeCompare(name(b)))
    return ok({ members: members.map(m => memberRecord(ctx.app, conversation, m)) })
  }),

  // One `userId` or a list of `userIds`; people who are already members,
  // outside the workspace or deactivated are skipped, not refused.
  authed('POST', '/conversations/:id/members', (ctx) => {
    const conversation = readable(ctx)
    if (conversation.type === 'direct') throw badRequest('Direct conversations cannot take more members')
    if (!channelPermissions(ctx.app.store, ctx.auth.user.id, conversation).canAddMembers) {
      throw forbidden('You cannot add members to this conversation')
    }
    const f = new Fields(ctx.body)
    const one = f.get('userId')
    const many = f.get('userIds')
    let ids: Id[]
    if (many !== undefined) {
      if (!Array.isArray(many) || !many.every(id => typeof id === 'string')) throw fieldProblem(400, 'userIds', 'userIds must be a list of user ids')
      ids = [...new Set(many as string[])]
    }
    else if (typeof one === 'string' && one !== '') ids = [one]
    else throw fieldProblem(400, 'userId', 'Name a userId or a list of userIds')
    const store = ctx.app.store
    const added: Id[] = []
    const skipped: Id[] = []
    for (const id of ids) {
      const user = store.users.get(id)
      const fits = user && user.deactivatedAt === null && store.workspaceMember(conversation.workspaceId, id)
        && !store.conversationMember(conversation.id, id)
      if (!fits) {
        skipped.push(id)
        continue
      }
      joinConversation(store, ctx.app.clock.now(), conversation.id, id, 'member')
      added.push(id)
    }
    announceConversation(ctx.app, conversation.id, added)
    return ok({ added, skipped })
  }),

  // A member may always take themself out (leaving); the direct pair is fixed.
  authed('DELETE', '/conversations/:id/members/:userId', (ctx) => {
    const conversation = readable(ctx)
    const target = targetMember(ctx, conversation)
    if (conversation.type === 'direct') throw badRequest('Direct conversations cannot lose members')
    const self = target.userId === ctx.auth.user.id
    if (!self && !channelPermissions(ctx.app.store, ctx.auth.user.id, conversation).canRemoveMembers) {
      throw forbidden('Only channel admins can remove members')
    }
    guardCreator(ctx, conversation, target.userId)
    dropMember(ctx.app, conversation, target.userId)
    return noContent()
  }),

  authed('PUT', '/conversations/:id/members/:userId/role', (ctx) => {
    const conversation = permitted(ctx, 'canChangeRoles', 'Only channel admins can change roles')
    if (conversation.type !== 'channel') throw badRequest('Only channels have roles')
    const target = targetMember(ctx, conversation)
    const f = new Fields(ctx.body)
    const role = f.get('role')
    if (role !== 'admin' && role !== 'member') f.add('role', 'Role must be "admin" or "member"')
    f.check()
    const wsRole = ctx.app.store.workspaceMember(conversation.workspaceId, target.userId)?.role
    if (role === 'admin' && wsRole === 'guest') throw fieldProblem(400, 'role', 'Guests cannot be channel admins')
    if (role === 'member') guardCreator(ctx, conversation, target.userId)
    target.role = role as ChannelRole
    return ok({ member: memberRecord(ctx.app, conversation, target) })
  }),

  // Active members the composer may suggest.
  authed('GET', '/conversations/:id/members/mentionable', (ctx) => {
    const conversation = readable(ctx)
    const users = ctx.app.store.membersOfConversation(conversation.id)
      .map(m => ctx.app.store.users.get(m.userId))
      .filter(u => u !== undefined && u.deactivatedAt === null)
      .sort((a, b) => a!.displayName.localeCompare(b!.displayName))
      .map(u => ({ id: u!.id, displayName: u!.displayName, username: u!.username, avatarUrl: u!.avatarUrl }))
    return ok({ users })
  }),
]
