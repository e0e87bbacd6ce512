// What the sidebar's sections hold and in which order: section membership and sorting, hiding
// until a newer message, the section order (normalised and merged on save), collapsed badges,
// the first-20 rule of Direct Messages and Groups, and channels grouped by owner.
import type { Conversation } from '../api/conversations'
import type { ConversationPreference, SidebarFolder } from '../api/sidebar'

export const DEFAULT_SECTIONS = ['starred', 'channels', 'dms', 'groups'] as const
export type DefaultSection = typeof DEFAULT_SECTIONS[number]
export const FOLDER_PREFIX = 'folder:'
/** Direct Messages and Groups show this many rows before "Show more". */
export const SHORT_LIST = 20
export const FOLDER_NAME_MAX = 50

export type Preferences = Readonly<Record<string, ConversationPreference | undefined>>

export const folderSection = (folderId: string) => `${FOLDER_PREFIX}${folderId}`
export const isDefaultSection = (id: string): id is DefaultSection => (DEFAULT_SECTIONS as readonly string[]).includes(id)

export function defaultSectionOf(c: Conversation): 'channels' | 'dms' | 'groups' {
  return c.type === 'channel' ? 'channels' : c.type === 'group' ? 'groups' : 'dms'
}

const timeOf = (iso: string | null | undefined) => {
  const t = iso ? Date.parse(iso) : Number.NaN
  return Number.isNaN(t) ? 0 : t
}

/** Most recent activity: the last message's time, else the creation time, else 0. */
export const activityOf = (c: Conversation) => timeOf(c.lastMessage?.createdAt ?? c.createdAt)

/** Hidden while `hiddenAt` is set and nothing newer arrived since. */
export function isHiddenBy(c: Conversation, pref: ConversationPreference | undefined): boolean {
  return !!pref?.hiddenAt && activityOf(c) <= timeOf(pref.hiddenAt)
}

/** The section a visible conversation is listed in; a folder that no longer exists counts as none. */
export function sectionOf(c: Conversation, pref: ConversationPreference | undefined, folderIds: ReadonlySet<string>): string {
  if (pref?.isStarred) return 'starred'
  const s = pref?.sidebarSection
  if (s && s.startsWith(FOLDER_PREFIX) && folderIds.has(s.slice(FOLDER_PREFIX.length))) return s
  return defaultSectionOf(c)
}

const nameOf = (c: Conversation) => c.name || c.dmPartner?.displayName || ''
const collator = new Intl.Collator(undefined)

function byOrderThenName(prefs: Preferences) {
  return (a: Conversation, b: Conversation) =>
    (prefs[a.id]?.sortOrder ?? 0) - (prefs[b.id]?.sortOrder ?? 0) || collator.compare(nameOf(a), nameOf(b))
}

function byActivity(a: Conversation, b: Conversation): number {
  const gone = Number(!!a.dmPartner?.isDeactivated) - Number(!!b.dmPartner?.isDeactivated)
  return gone || activityOf(b) - activityOf(a) || collator.compare(nameOf(a), nameOf(b))
}

export function sortSection(section: string, list: Conversation[], prefs: Preferences): Conversation[] {
  return list.sort(section === 'dms' || section === 'groups' ? byActivity : byOrderThenName(prefs))
}

/** Every section's conversations in one pass, each sorted; hidden conversations are left out. */
export function buildSections(conversations: readonly Conversation[], prefs: Preferences, folders: readonly SidebarFolder[]): Map<string, Conversation[]> {
  const folderIds = new Set(folders.map(f => f.id))
  const out = new Map<string, Conversation[]>()
  for (const c of conversations) {
    const pref = prefs[c.id]
    if (isHiddenBy(c, pref)) continue
    const id = sectionOf(c, pref, folderIds)
    let list = out.get(id)
    if (!list) out.set(id, (list = []))
    list.push(c)
  }
  for (const [id, list] of out) sortSection(id, list, prefs)
  return out
}

export function conversationsForSection(conversations: readonly Conversation[], section: string, prefs: Preferences, folders: readonly SidebarFolder[]): Conversation[] {
  return buildSections(conversations, prefs, folders).get(section) ?? []
}

/** The hidden conversations, newest activity first. */
export function hiddenConversations(conversations: readonly Conversation[], prefs: Preferences): Conversation[] {
  return conversations.filter(c => isHiddenBy(c, prefs[c.id])).sort((a, b) => activityOf(b) - activityOf(a))
}

// ---- section order -------------------------------------------------------------------------

/** The stored order made whole for the folders that exist (see the sidebar's section order rules). */
export function normaliseSectionOrder(stored: unknown, folders: readonly SidebarFolder[]): string[] {
  const known = new Set<string>([...DEFAULT_SECTIONS, ...folders.map(f => folderSection(f.id))])
  const order: string[] = []
  for (const id of Array.isArray(stored) ? stored : []) {
    if (typeof id === 'string' && known.has(id) && !order.includes(id)) order.push(id)
  }
  DEFAULT_SECTIONS.forEach((id, i) => {
    if (order.includes(id)) return
    const before = i === 0 ? -1 : order.indexOf(DEFAULT_SECTIONS[i - 1]!)
    order.splice(before + 1, 0, id)
  })
  for (const f of folders) if (!order.includes(folderSection(f.id))) order.push(folderSection(f.id))
  return order
}

export const defaultSectionOrder = (folders: readonly SidebarFolder[]) => normaliseSectionOrder([], folders)

/** The new order with every stored id it lacks kept after the same neighbour as before. */
export function mergeSectionOrder(next: readonly string[], stored: unknown): string[] {
  const result = [...next]
  let anchor = -1
  for (const id of Array.isArray(stored) ? stored : []) {
    if (typeof id !== 'string') continue
    const at = result.indexOf(id)
    if (next.includes(id)) anchor = at
    else if (at < 0) result.splice(++anchor, 0, id)
  }
  return result
}

// ---- counts and the first-20 rule ----------------------------------------------------------

export interface RowCounts {
  unread: (id: string) => number
  mentions: (id: string) => number
  threads: (id: string) => number
  silenced: (c: Conversation) => boolean
}

/** A collapsed section's badge: mentions, else nothing for silenced conversations, else unread. */
export function sectionBadgeCount(list: readonly Conversation[], counts: RowCounts): number {
  let sum = 0
  for (const c of list) {
    const m = counts.mentions(c.id)
    sum += m > 0 ? m : counts.silenced(c) ? 0 : counts.unread(c.id)
  }
  return sum
}

/** The rows a short list shows: the first 20, then every further one with something new or active. */
export function shortListRows(list: readonly Conversation[], showAll: boolean, counts: RowCounts, activeId: string | null): { rows: Conversation[], left: number } {
  if (showAll || list.length <= SHORT_LIST) return { rows: [...list], left: 0 }
  const rows = list.slice(0, SHORT_LIST)
  for (const c of list.slice(SHORT_LIST)) {
    if (c.id === activeId || counts.unread(c.id) > 0 || counts.mentions(c.id) > 0 || counts.threads(c.id) > 0) rows.push(c)
  }
  return { rows, left: list.length - rows.length }
}

// ---- channels grouped by owner -------------------------------------------------------------

export interface OwnerGroup {
  ownerId: string | null
  title: string
  channels: Conversation[]
}

export interface OwnerTitles {
  general: string
  mine: string
  unknown: string
  nameOf: (userId: string) => string | null
}

/** Only channels with a plugin type count their owner; the rest share the group with no owner. */
export function groupByOwner(channels: readonly Conversation[], userId: string | null, titles: OwnerTitles, locale?: string): OwnerGroup[] {
  const groups = new Map<string | null, Conversation[]>()
  for (const c of channels) {
    const owner = c.pluginType && c.ownerId ? c.ownerId : null
    let list = groups.get(owner)
    if (!list) groups.set(owner, (list = []))
    list.push(c)
  }
  const rank = (owner: string | null) => (owner === null ? 0 : owner === userId ? 1 : 2)
  return [...groups].map(([ownerId, list]) => ({
    ownerId,
    channels: list,
    title: ownerId === null ? titles.general : ownerId === userId ? titles.mine : titles.nameOf(ownerId) ?? titles.unknown,
  })).sort((a, b) => rank(a.ownerId) - rank(b.ownerId) || a.title.localeCompare(b.title, locale))
}

// ---- drag and drop -------------------------------------------------------------------------

/** The value a list's rows are saved with: null for the default sections, else the folder's id. */
export const savedSection = (section: string): string | null => (isDefaultSection(section) ? null : section)

/** A list saved whole, numbered in its order. */
export const wholeList = (section: string, ids: readonly string[]) =>
  ids.map((conversationId, sortOrder) => ({ conversationId, sidebarSection: savedSection(section), sortOrder }))

/** Keeps the previous array when nothing in it changed, so its rows see the same props. */
export function sameOrPrevious<T>(previous: T[] | undefined, next: T[]): T[] {
  if (previous && previous.length === next.length && previous.every((v, i) => v === next[i])) return previous
  return next
}

// ---- views the components share ------------------------------------------------------------

export interface SectionEntry {
  id: string
  label: string
}

export interface SectionView {
  id: string
  title: string
  /** The section's conversations; the same array while its contents stay the same. */
  list: () => Conversation[]
}

/** What one row shows; kept as the same object while nothing in it changes. */
export interface RowView {
  c: Conversation
  href: string
  active: boolean
  unread: number
  mentions: number
  threads: number
  silenced: boolean
  starred: boolean
}

export function sameRow(a: RowView | undefined, b: RowView): boolean {
  return !!a && a.c === b.c && a.href === b.href && a.active === b.active && a.unread === b.unread
    && a.mentions === b.mentions && a.threads === b.threads && a.silenced === b.silenced && a.starred === b.starred
}

/** The ids a list is saved with after a drop: the rows it shows now, then the ones it leaves out. */
export function listAfterDrop(shown: readonly string[], full: readonly string[], moved: string): string[] {
  const seen = new Set(shown)
  return [...shown, ...full.filter(id => id !== moved && !seen.has(id))]
}
