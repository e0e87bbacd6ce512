// Plugin insert: a plugin's toolbar item asks for text to put at the
// composer's caret. The devserver runs no plugin code; it answers for the
// plugins it knows (the seeded "showcase") where they are installed and
// enabled, and 404 for any other.
import type { App } from '../app.ts'
import { fieldProblem, notFound, ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { jsonObject } from '../http/validate.ts'
import { canReadConversation } from '../store/access.ts'
import { SHOWCASE_PLUGIN } from '../store/channel-types.ts'
import type { Conversation, Id } from '../store/types.ts'
import { refusePosting } from './messages.ts'
import { membership } from './workspaces.ts'

const STAGE_LABELS: Record<string, string> = { idea: 'Idea', beta: 'Beta', live: 'Live', retired: 'Retired' }

// A product line for each product channel the user can see: the one of the
// conversation itself when it is one, else all of the workspace's.
export function showcaseInsert(app: App, userId: Id, conversation: Conversation): string {
  const line = (c: Conversation) => {
    const v = c.pluginType!.values
    const parts = [`📦 **#${c.name ?? c.slug}**`]
    if (typeof v['tagline'] === 'string') parts.push(v['tagline'])
    if (typeof v['stage'] === 'string' && STAGE_LABELS[v['stage']]) parts.push(STAGE_LABELS[v['stage']]!)
    if (typeof v['website'] === 'string') parts.push(v['website'])
    return parts.join(' · ')
  }
  const isProduct = (c: Conversation) => c.pluginType?.pluginId === SHOWCASE_PLUGIN && c.pluginType.typeKey === 'product'
  if (isProduct(conversation)) return line(conversation)
  const products = app.store.conversationsOfWorkspace(conversation.workspaceId)
    .filter(c => isProduct(c) && c.archivedAt === null && canReadConversation(app.store, userId, c))
    .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''))
  return products.length > 0 ? products.map(line).join('\n') : '📦 No products in the showcase yet'
}

const INSERTS: Record<string, (app: App, userId: Id, conversation: Conversation) => string> = {
  [SHOWCASE_PLUGIN]: showcaseInsert,
}

export const pluginRoutes: Route[] = [
  // Directories that plugins list in the sidebar. No plugin here offers one
  // yet, so the list is empty for every member.
  authed('GET', '/workspaces/:ws/plugin-directories', (ctx) => {
    membership(ctx)
    return ok({ directories: [] })
  }),

  authed('POST', '/plugins/:pluginId/insert', (ctx) => {
    const { app, auth, params } = ctx
    const conversationId = jsonObject(ctx.body)['conversationId']
    if (typeof conversationId !== 'string' || conversationId === '') {
      throw fieldProblem(400, 'conversationId', 'conversationId is required')
    }
    const conversation = app.store.conversations.get(conversationId)
    const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
    if (!conversation || !workspace || workspace.archivedAt !== null || !canReadConversation(app.store, auth.user.id, conversation)) {
      throw notFound('Conversation not found')
    }
    const pluginId = params['pluginId']!
    const installed = [...app.store.plugins.values()]
      .some(p => p.workspaceId === workspace.id && p.pluginId === pluginId && p.enabled && p.status === 'active')
    const insert = Object.hasOwn(INSERTS, pluginId) ? INSERTS[pluginId] : undefined
    if (!installed || !insert) throw notFound('Plugin not found')
    refusePosting(app, auth.user.id, conversation)
    return ok({ content: insert(app, auth.user.id, conversation) })
  }),
]
