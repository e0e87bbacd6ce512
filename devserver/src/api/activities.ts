// The user's activities in a workspace: the list, the unread count and read
// marks. Records are made where things happen (ws/publish.ts).
import { badRequest, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { markRead, visibleActivities } from '../store/activities.ts'
import type { Activity, ActivityType } from '../store/types.ts'
import { activityRecord } from './views.ts'
import { membership } from './workspaces.ts'

const TYPES: readonly ActivityType[] = ['reaction', 'mention', 'quote', 'thread_reply', 'pin', 'unpin', 'forward']
const PAGE_DEFAULT = 30
const PAGE_MAX = 100

function pageSize(text: string | null): number {
  const limit = text === null || text === '' ? PAGE_DEFAULT : Number(text)
  if (!Number.isInteger(limit) || limit < 1 || limit > PAGE_MAX) throw badRequest(`limit must be a whole number from 1 to ${PAGE_MAX}`)
  return limit
}

export const activityRoutes: Route[] = [
  // Newest first; `unreadOnly=1`, `type=mention,quote` filter, `before` (an
  // activity id) pages on.
  authed('GET', '/workspaces/:ws/activities', (ctx) => {
    const { app, auth, query } = ctx
    const { workspace } = membership(ctx)
    const limit = pageSize(query.get('limit'))
    const typeText = query.get('type')
    const types = typeText ? typeText.split(',').map(t => t.trim()).filter(t => t !== '') : null
    const unknown = types?.find(t => !TYPES.includes(t as ActivityType))
    if (unknown !== undefined) throw badRequest(`Unknown activity type: ${unknown}`)
    const unreadOnly = query.get('unreadOnly') === '1' || query.get('unreadOnly') === 'true'
    let list = visibleActivities(app.store, auth.user.id, workspace.id)
    const before = query.get('before')
    if (before) {
      const at = list.findIndex(a => a.id === before)
      if (at < 0) throw badRequest('before must be the id of one of your activities')
      list = list.slice(at + 1)
    }
    list = list.filter(a => (!unreadOnly || !a.isRead) && (types === null || types.includes(a.type)))
    const page = list.slice(0, limit)
    return ok({ activities: page.map(a => activityRecord(app, a)), hasMore: list.length > page.length })
  }),

  // The user's thread-reply activities, one group per thread, the most
  // recently active first: the newest activity with the thread's unread and
  // total reply activity counts. `before` is the last group's activity id.
  authed('GET', '/workspaces/:ws/activities/thread-groups', (ctx) => {
    const { app, auth, query } = ctx
    const { workspace } = membership(ctx)
    const limit = pageSize(query.get('limit'))
    const groups = new Map<unknown, { activity: Activity, unreadCount: number, replyCount: number }>()
    for (const a of visibleActivities(app.store, auth.user.id, workspace.id)) {
      if (a.type !== 'thread_reply') continue
      const group = groups.get(a.metadata['parent_id']) ?? { activity: a, unreadCount: 0, replyCount: 0 }
      group.replyCount++
      if (!a.isRead) group.unreadCount++
      groups.set(a.metadata['parent_id'], group)
    }
    let list = [...groups.values()]
    const before = query.get('before')
    if (before) {
      const at = list.findIndex(g => g.activity.id === before)
      if (at < 0) throw badRequest('before must be the activity id of a group')
      list = list.slice(at + 1)
    }
    const page = list.slice(0, limit)
    return ok({
      groups: page.map(g => ({ activity: activityRecord(app, g.activity), unreadCount: g.unreadCount, replyCount: g.replyCount })),
      hasMore: list.length > page.length,
    })
  }),

  authed('GET', '/workspaces/:ws/activities/unread-count', (ctx) => {
    const { workspace } = membership(ctx)
    const unreadCount = visibleActivities(ctx.app.store, ctx.auth.user.id, workspace.id).filter(a => !a.isRead).length
    return ok({ unreadCount })
  }),

  // Reads everything the feed holds, followed threads included: the client
  // zeroes its thread badge too, so the thread counts (#39, #109) must agree.
  authed('POST', '/workspaces/:ws/activities/mark-read', (ctx) => {
    const { app, auth } = ctx
    const { workspace } = membership(ctx)
    markRead(app.store, a => a.userId === auth.user.id && a.workspaceId === workspace.id)
    const now = app.clock.now()
    for (const record of app.store.threadFollows.values()) {
      if (record.userId !== auth.user.id || !record.following) continue
      const parent = app.store.messages.get(record.parentMessageId)
      const conversation = parent ? app.store.conversations.get(parent.conversationId) : undefined
      if (conversation?.workspaceId === workspace.id) record.lastReadAt = Math.max(record.lastReadAt ?? -Infinity, now)
    }
    return noContent()
  }),

  authed('PATCH', '/activities/:id/read', ({ app, auth, params }) => {
    const activity = app.store.activities.get(params['id']!)
    if (!activity || activity.userId !== auth.user.id) throw notFound('Activity not found')
    activity.isRead = true
    return noContent()
  }),
]
