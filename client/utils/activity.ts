// How an activity reads in the Activity panel: its catalog key by type, its age, and where
// opening it goes.
import type { Activity } from '../api/activities'

const TEXT_KEYS: Record<string, string> = {
  reaction: 'workspace.news.reaction',
  mention: 'workspace.news.mention',
  quote: 'workspace.news.quote',
  thread_reply: 'workspace.news.threadReply',
  pin: 'workspace.news.pin',
  unpin: 'workspace.news.unpin',
  forward: 'workspace.news.forward',
}

export function activityTextKey(type: string): string {
  return TEXT_KEYS[type] ?? 'workspace.news.generic'
}

/** Reply, mention and quote activities inside a thread are read with their thread. */
export function isThreadActivity(a: Activity): boolean {
  return (a.type === 'thread_reply' || a.type === 'mention' || a.type === 'quote') && !!a.metadata.parent_id
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** "now" (null: the caller shows its "just now" text), "5m", "3h", "2d", else the local date. */
export function activityAge(createdAt: string | undefined, now: number, locale?: string): string | null {
  const at = createdAt ? Date.parse(createdAt) : Number.NaN
  if (Number.isNaN(at)) return ''
  const ago = Math.max(0, now - at)
  if (ago < MINUTE) return null
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)}m`
  if (ago < DAY) return `${Math.floor(ago / HOUR)}h`
  if (ago < 7 * DAY) return `${Math.floor(ago / DAY)}d`
  return new Date(at).toLocaleDateString(locale)
}

export interface ActivityPlaces {
  currentWorkspaceId: string | null
  currentWorkspaceSlug: string
  workspaceSlug: (id: string) => string | null
  conversationSlug: (id: string) => string | null
}

/** The message an activity names, in its own workspace and thread; null when it names none. */
export function activityTarget(a: Activity, places: ActivityPlaces) {
  if (!a.conversationId || !a.messageId) return null
  const elsewhere = a.workspaceId && a.workspaceId !== places.currentWorkspaceId
  const workspaceSlug = elsewhere ? places.workspaceSlug(a.workspaceId!) : places.currentWorkspaceSlug
  if (!workspaceSlug) return null
  return {
    workspaceSlug,
    conversationSlug: (!elsewhere && places.conversationSlug(a.conversationId)) || a.conversationId,
    messageId: a.messageId,
    parentId: a.metadata.parent_id ?? null,
  }
}
