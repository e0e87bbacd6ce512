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

/** A draft's age: "now" under a minute, else whole minutes, hours or days with "m", "h" or "d". */
export function draftAge(updatedAt: number, now: number): string {
  const minutes = Math.floor((now - updatedAt) / 60_000)
  if (minutes < 1) return 'now'
  if (minutes < 60) return `${minutes}m`
  const hours = Math.floor(minutes / 60)
  return hours < 24 ? `${hours}h` : `${Math.floor(hours / 24)}d`
}

export interface DraftLike {
  plainText: string
  updatedAt: number
  conversationId?: string
  attachments?: readonly { name: string }[]
}

export interface DraftRow<D extends DraftLike> {
  key: string
  draft: D
  conversationId: string
  /** The thread parent for a thread draft. */
  parentId: string | null
}

/** Drafts of the given conversations (thread drafts by the conversation they name), newest first. */
export function draftRows<D extends DraftLike>(book: Record<string, D>, conversationIds: ReadonlySet<string>, threadPrefix = 'thread:'): DraftRow<D>[] {
  return Object.entries(book)
    .map(([key, draft]) => {
      const parentId = key.startsWith(threadPrefix) ? key.slice(threadPrefix.length) : null
      return { key, draft, parentId, conversationId: parentId ? draft.conversationId ?? '' : key }
    })
    .filter(row => conversationIds.has(row.conversationId))
    .sort((a, b) => b.draft.updatedAt - a.draft.updatedAt)
}

/** What a draft row shows: its text cut to 100 characters, else its attachments by name. */
export function draftPreview(draft: DraftLike): string {
  const text = cutText(draft.plainText, 100)
  if (text) return text
  return (draft.attachments ?? []).map(a => `📎 ${a.name}`).join(', ')
}
