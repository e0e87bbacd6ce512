// What the panel route does with the name and query it was given: show a panel, or replace the
// address (the former "reactions" name lands on the Activity panel filtered to reactions; any
// other unknown name goes to the workspace page).
import { PANELS, routes, type Panel, type Query } from './routes'

export type PanelDecision
  = | { kind: 'show', panel: Panel }
    | { kind: 'replace', to: string }

const isPanel = (name: string): name is Panel => (PANELS as readonly string[]).includes(name)

export function decidePanel(serverSlug: string, workspaceSlug: string, name: string, query: Query = {}): PanelDecision {
  if (isPanel(name)) return { kind: 'show', panel: name }
  if (name === 'reactions') return { kind: 'replace', to: routes.panel(serverSlug, workspaceSlug, 'news', { ...query, filter: 'reactions' }) }
  return { kind: 'replace', to: routes.workspace(serverSlug, workspaceSlug) }
}

/** The string values of a route query (repeated or empty parameters are left out). */
export function plainQuery(query: Record<string, unknown>): Query {
  const out: Query = {}
  for (const [key, value] of Object.entries(query)) if (typeof value === 'string' && value) out[key] = value
  return out
}

export interface MessageTarget {
  /** The workspace the message lives in; another workspace's slug when it is not the current one. */
  workspaceSlug: string
  conversationSlug: string
  messageId: string
  /** The thread parent when the message is a reply. */
  parentId?: string | null
}

/** Where opening a message from a panel goes. */
export function messageHref(serverSlug: string, target: MessageTarget): string {
  return routes.conversation(serverSlug, target.workspaceSlug, target.conversationSlug,
    target.parentId ? { openThread: target.parentId, highlightMessage: target.messageId } : { highlightMessage: target.messageId })
}
