// Pure pieces of the side panels: offset paging that survives removals, cut texts, reminder
// times, file sizes and which workspace a conversation lives in.
import { formatTime, isSameDay } from './dates'

/**
 * Adds a page to the rows held, skipping ids already held. Offsets are the number of rows held,
 * so a row removed in between shifts the server's window by one and the next page repeats a row.
 */
export function appendById<T>(held: readonly T[], page: readonly T[], key: (row: T) => string): T[] {
  const seen = new Set(held.map(key))
  const fresh = page.filter((row) => {
    const k = key(row)
    if (seen.has(k)) return false
    seen.add(k)
    return true
  })
  return fresh.length ? [...held, ...fresh] : held as T[]
}

/** Plain text trimmed and cut to `max` characters (by code point) plus "...". */
export function cutText(text: string, max: number): string {
  const plain = text.replace(/\s+/g, ' ').trim()
  const chars = [...plain]
  return chars.length > max ? `${chars.slice(0, max).join('')}...` : plain
}

/** Bytes below 1 KiB, KB with one decimal below 1 MiB, else MB with one decimal. */
export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`
}

export type DayWord = 'today' | 'tomorrow' | 'yesterday' | null

/** Which named day a time falls on, seen from `now` (local calendar days). */
export function dayWord(date: Date, now: Date): DayWord {
  if (isSameDay(date, now)) return 'today'
  const shifted = (days: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 12)
  if (isSameDay(date, shifted(1))) return 'tomorrow'
  if (isSameDay(date, shifted(-1))) return 'yesterday'
  return null
}

/** A reminder's time: today/tomorrow by word, else the local date, always with hours:minutes. */
export function reminderTime(iso: string, now: Date, locale: string, words: { today: string, tomorrow: string }): string {
  const date = new Date(iso)
  if (Number.isNaN(date.getTime())) return ''
  const time = formatTime(date, locale)
  const word = dayWord(date, now)
  if (word === 'today') return `${words.today} ${time}`
  if (word === 'tomorrow') return `${words.tomorrow} ${time}`
  return `${date.toLocaleDateString(locale)} ${time}`
}

export interface WorkspaceLookup {
  currentSlug: string
  currentConversationIds: ReadonlySet<string>
  /** The other workspaces' conversations already known (conversation id → workspace id). */
  knownWorkspaceOf?: (conversationId: string) => string | null
  fetchConversationWorkspace: (conversationId: string) => Promise<string | null>
  workspaceSlug: (workspaceId: string) => Promise<string | null>
}

/**
 * The slug of the workspace a conversation belongs to. Reminders span workspaces, so a row from
 * another workspace must open there rather than as a not-found conversation in this one.
 */
export async function workspaceSlugOf(conversationId: string, lookup: WorkspaceLookup): Promise<string | null> {
  if (lookup.currentConversationIds.has(conversationId)) return lookup.currentSlug
  const workspaceId = lookup.knownWorkspaceOf?.(conversationId) ?? await lookup.fetchConversationWorkspace(conversationId).catch(() => null)
  if (!workspaceId) return null
  return lookup.workspaceSlug(workspaceId)
}
