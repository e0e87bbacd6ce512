// The workspace's mention groups, for the composer's "@" suggestions.
import { ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { groupMemberIds, groupsOfWorkspace } from '../store/mention-groups.ts'
import { membership } from './workspaces.ts'

export const mentionGroupRoutes: Route[] = [
  authed('GET', '/workspaces/:ws/mention-groups', (ctx) => {
    const { workspace } = membership(ctx)
    const mentionGroups = groupsOfWorkspace(ctx.app.store, workspace.id).map(g => ({
      id: g.id,
      handle: g.handle,
      name: g.name,
      description: g.description,
      memberCount: groupMemberIds(ctx.app.store, g.id).length,
    }))
    return ok({ mentionGroups })
  }),
]
