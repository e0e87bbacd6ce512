// The thread panel's arithmetic: its stored width, which replies start a group, where the
// list must scroll to stay put or stay at the bottom, and the link that reopens a thread.
import type { Message } from '../api/messages'
import { needsHeader } from './timeline'

export const THREAD_WIDTH_DEFAULT = 384
export const THREAD_WIDTH_MIN = 300
export const THREAD_WIDTH_MAX = 800
/** Within this distance of the bottom the panel follows new replies and size changes. */
export const THREAD_STICK_PX = 48
/** Within this distance of the top older replies are loaded. */
export const THREAD_LOAD_OLDER_PX = 80
export const THREAD_HIGHLIGHT_MS = 4000
export const THREAD_LINK_COPIED_MS = 1500

export const clampThreadWidth = (width: number) => Math.min(THREAD_WIDTH_MAX, Math.max(THREAD_WIDTH_MIN, Math.round(width)))

/** The stored width, or the default when it is missing, unreadable or out of range. */
export function storedThreadWidth(raw: string | null | undefined): number {
  if (raw == null || !/^\s*\d+(\.\d+)?\s*$/.test(raw)) return THREAD_WIDTH_DEFAULT
  const value = Number(raw)
  return value >= THREAD_WIDTH_MIN && value <= THREAD_WIDTH_MAX ? value : THREAD_WIDTH_DEFAULT
}

export interface ThreadRow {
  message: Message
  showHeader: boolean
}

/** Replies in order, each knowing whether it opens a group (same rule as the timeline). */
export function threadRows(replies: readonly Message[]): ThreadRow[] {
  return replies.map((message, i) => ({ message, showHeader: needsHeader(message, replies[i - 1]) }))
}

/** The number the "replies" divider shows: the parent's count, else what is loaded. */
export const repliesShown = (parent: Message | null, loaded: number) => (parent?.replyCount || loaded)

export interface ScrollBox {
  scrollTop: number
  scrollHeight: number
  clientHeight: number
}

export const nearBottom = (box: ScrollBox) => box.scrollHeight - box.scrollTop - box.clientHeight <= THREAD_STICK_PX
export const nearTop = (box: ScrollBox) => box.scrollTop <= THREAD_LOAD_OLDER_PX

/** After replies were put above, the offset that keeps the visible ones where they were. */
export const anchoredScrollTop = (before: { scrollTop: number, scrollHeight: number }, heightAfter: number) =>
  before.scrollTop + (heightAfter - before.scrollHeight)

/** The shareable address of a thread: the server's public origin, the page's path, the parent. */
export function threadLink(origin: string, path: string, parentId: string): string {
  return `${origin.replace(/\/+$/, '')}${path}?thread=${encodeURIComponent(parentId)}`
}
