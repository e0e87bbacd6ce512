// Rules of the sidebar's panel block and conversation rows that need no component: which badge a
// row shows, the panel counts, which panel row is active, and where the threads preview goes.
import type { Conversation } from '../api/conversations'
import type { PluginDirectory } from '../api/panels'
import type { AnchorRect } from './popover-place'

export type CountMap = Record<string, number>

export type RowBadge
  = | { kind: 'mention', count: number }
    | { kind: 'unread', count: number }
    | { kind: 'threads', count: number }
    | null

/**
 * Mentions first; else unread messages (none while silenced); else the thread badge, which shows
 * only for a row that is not silenced and has neither mentions nor unread messages.
 */
export function rowBadge(unread: number, mentions: number, unreadThreads: number, silenced: boolean): RowBadge {
  if (mentions > 0) return { kind: 'mention', count: mentions }
  if (unread > 0) return silenced ? null : { kind: 'unread', count: unread }
  if (!silenced && unreadThreads > 0) return { kind: 'threads', count: unreadThreads }
  return null
}

export const countText = (n: number) => (n > 99 ? '99+' : String(n))

/** Unread threads over the listed conversations that are not silenced. */
export function totalUnreadThreads(list: readonly Conversation[], counts: CountMap, silenced: (c: Conversation) => boolean): number {
  let total = 0
  for (const c of list) {
    const n = counts[c.id] ?? 0
    if (n > 0 && !silenced(c)) total += n
  }
  return total
}

/** Conversations of the list with unread messages (the Unreads row's badge). */
export function conversationsWithUnread(list: readonly Conversation[], unread: CountMap): number {
  return list.reduce((n, c) => n + ((unread[c.id] ?? 0) > 0 ? 1 : 0), 0)
}

export interface PanelCounts {
  unreads: number
  showUnreads: boolean
  threads: number
  drafts: number
  activity: number
}

/** The collapsed block's badge: every count a row shows (Unreads only while that row is shown). */
export const panelBlockCount = (c: PanelCounts) => (c.showUnreads ? c.unreads : 0) + c.threads + c.drafts + c.activity

export const directoryKey = (d: Pick<PluginDirectory, 'pluginId' | 'typeKey'>) => `${d.pluginId}:${d.typeKey}`

/**
 * A directory row is active while the directory panel shows its key, or shows no key and it is
 * the first directory.
 */
export function isDirectoryActive(openPanel: string | null, listParam: string | null, key: string, first: boolean): boolean {
  if (openPanel !== 'directory') return false
  return listParam ? listParam === key : first
}

export const THREADS_CARD_WIDTH = 288
const CARD_ROOM = 360
const EDGE = 12

/**
 * The threads preview beside its row: 6 px to the right, or to the left when it would pass the
 * window's right edge minus 12 px; its top 4 px above the row, moved up so that 360 px fit above
 * the 12 px bottom margin (never above the window's top).
 */
export function placeThreadsCard(row: AnchorRect, viewport: { width: number, height: number }): { left: number, top: number } {
  const right = row.right + 6
  const left = right + THREADS_CARD_WIDTH > viewport.width - EDGE ? row.left - 6 - THREADS_CARD_WIDTH : right
  const top = Math.min(row.top - 4, viewport.height - EDGE - CARD_ROOM)
  return { left: Math.max(0, left), top: Math.max(0, top) }
}
