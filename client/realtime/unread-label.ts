// The unread label: what the window title, the launcher badge and the favicon dot say about
// unread work across the current server's workspaces.
export interface LabelConversation {
  id: string
  type: string
  isMuted?: boolean
  /** The effective notification level ("all", "mentions", "nothing"). */
  level: string
}

export interface UnreadLabelInput {
  conversations: LabelConversation[]
  unreadCounts: Record<string, number>
  mentionCounts: Record<string, number>
  workspaceId: string | null
  workspaceUnreadTotals: Record<string, number>
  workspaceMentionTotals: Record<string, number>
  activityUnread: number
  /** Display name of the open conversation, workspace name, server name; empty parts are left out. */
  titleParts: (string | null | undefined)[]
}

export interface UnreadLabel {
  attention: number
  total: number
  mentions: number
  otherMentions: number
  title: string
  badge: string
  /** Whether the favicon carries the dot. */
  dot: boolean
}

export const APP_TITLE = 'Korvaz'

const sumOver = (ids: Iterable<string>, counts: Record<string, number>) => {
  let sum = 0
  for (const id of ids) sum += counts[id] ?? 0
  return sum
}

const sumExcept = (totals: Record<string, number>, except: string | null) =>
  Object.entries(totals).reduce((sum, [id, n]) => (id === except ? sum : sum + (n || 0)), 0)

export function computeUnreadLabel(input: UnreadLabelInput): UnreadLabel {
  const counted = input.conversations.filter(c => !c.isMuted && c.level !== 'nothing')
  const ids = counted.map(c => c.id)
  const directIds = counted.filter(c => c.type === 'direct' || c.type === 'group').map(c => c.id)
  const unread = sumOver(ids, input.unreadCounts)
  const mentions = sumOver(ids, input.mentionCounts)
  const directUnread = sumOver(directIds, input.unreadCounts)
  const otherUnread = sumExcept(input.workspaceUnreadTotals, input.workspaceId)
  const otherMentions = sumExcept(input.workspaceMentionTotals, input.workspaceId)
  const attention = input.activityUnread + directUnread + otherMentions
  const total = unread + otherUnread
  const base = input.titleParts.filter(part => part && part.trim()).join(' - ') || APP_TITLE
  const title = attention > 0 ? `(${attention}) ${base}` : total > 0 ? `(${total}) ${base}` : base
  const badge = attention > 99 ? '99+' : attention > 0 ? String(attention) : total > 0 ? '•' : ''
  return { attention, total, mentions, otherMentions, title, badge, dot: total > 0 || mentions > 0 || otherMentions > 0 }
}
