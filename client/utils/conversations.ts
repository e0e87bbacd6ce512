// Rules every conversation view shares: who may post (and which banner says why not), the name
// a conversation goes by, its notification level, and the accent hue its icon and header take.
import type { ChannelPermissions, Conversation, NotificationLevel } from '../api/conversations'

// ---- posting -------------------------------------------------------------------------------

export type ReadOnlyBannerKey
  = | 'workspace.chat.accountClosedNotice'
    | 'workspace.chat.botNoRepliesNotice'
    | 'workspace.channelSettings.archivedBanner'
    | 'workspace.channelSettings.restrictedPosting'

/** The server's `canPost` wins when it is sent; only its absence falls back to the record's state. */
export function isReadOnly(c: Conversation): boolean {
  if (c.canPost === false) return true
  if (c.canPost === true) return false
  return c.isArchived === true || c.postingPermission === 'admins_only'
}

/** Why the user cannot post, most specific first; null when they can. */
export function readOnlyBanner(c: Conversation): ReadOnlyBannerKey | null {
  if (!isReadOnly(c)) return null
  if (c.type === 'direct' && c.dmPartner?.isDeactivated) return 'workspace.chat.accountClosedNotice'
  if (c.type === 'direct' && c.dmPartner?.type === 'bot') return 'workspace.chat.botNoRepliesNotice'
  if (c.isArchived) return 'workspace.channelSettings.archivedBanner'
  return 'workspace.channelSettings.restrictedPosting'
}

/** Permissions the server did not send count as refused. */
export function permissionsOf(p: ChannelPermissions | null | undefined): Required<ChannelPermissions> {
  return {
    canManage: p?.canManage === true,
    canDeleteMessages: p?.canDeleteMessages === true,
    canAddMembers: p?.canAddMembers === true,
    canRemoveMembers: p?.canRemoveMembers === true,
    canChangeRoles: p?.canChangeRoles === true,
    canArchive: p?.canArchive === true,
  }
}

// ---- names ---------------------------------------------------------------------------------

/** A direct conversation with one member is the user's conversation with themself. */
export function isSelfConversation(c: Conversation): boolean {
  return c.type === 'direct' && c.memberCount === 1
}

export interface NameTexts {
  /** "you", put in parentheses after the user's own conversation. */
  you: string
  /** Used where a label is required and nothing else results. */
  untitled?: string
}

export function conversationDisplayName(c: Conversation, texts: NameTexts): string {
  let name: string
  if (c.type === 'direct') {
    name = c.dmPartner?.displayName ?? ''
    if (name && isSelfConversation(c)) name = `${name} (${texts.you})`
  }
  else {
    name = c.name ?? ''
    if (!name && c.type === 'group') name = (c.groupMembers ?? []).map(m => m.displayName).filter(Boolean).join(', ')
  }
  return name || texts.untitled || ''
}

// ---- notification levels -------------------------------------------------------------------

export const NOTIFICATION_LEVELS: readonly NotificationLevel[] = ['all', 'mentions', 'nothing']

export function isNotificationLevel(value: unknown): value is NotificationLevel {
  return value === 'all' || value === 'mentions' || value === 'nothing'
}

/** The user's own choice, else the workspace default for workspace conversations, else "all". */
export function notificationLevelOf(
  c: Pick<Conversation, 'id' | 'workspaceId'>,
  preferences: Record<string, NotificationLevel>,
  workspaceDefault: NotificationLevel,
): NotificationLevel {
  const own = preferences[c.id]
  if (isNotificationLevel(own)) return own
  return c.workspaceId ? workspaceDefault : 'all'
}

export function isSilenced(c: Pick<Conversation, 'isMuted'>, level: NotificationLevel): boolean {
  return c.isMuted === true || level === 'nothing'
}

// ---- accent hues ---------------------------------------------------------------------------

/** The hues the picker offers, in degrees; each has a label "workspace.channelAccent.hues.<deg>". */
export const ACCENT_HUES = [5, 25, 38, 50, 62, 72, 85, 100, 115, 130, 145, 160, 175, 185, 195, 205, 215, 228, 240,
  252, 265, 282, 300, 318, 328, 340, 355] as const
export const GROUP_HUES = [25, 50, 85, 115, 145, 175, 195, 215, 240, 265, 300, 340] as const
export const DIRECT_HUES = [277, 4, 49, 166, 263, 293, 27, 186] as const

/** h = unit + (h << 5) - h over the UTF-16 code units, 32-bit signed, then its absolute value. */
export function hashString(text: string): number {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (text.charCodeAt(i) + (h << 5) - h) | 0
  return Math.abs(h)
}

/** The hue a conversation is drawn in, or null for none. */
export function conversationHue(c: Conversation): number | null {
  if (c.type === 'channel') {
    const hue = c.accent?.hue
    return typeof hue === 'number' && Number.isFinite(hue) ? hue : null
  }
  if (c.type === 'group') return GROUP_HUES[hashString(c.id) % GROUP_HUES.length]!
  if (c.type === 'direct') {
    if (isSelfConversation(c)) return null
    const name = c.dmPartner?.displayName
    return name ? DIRECT_HUES[hashString(name) % DIRECT_HUES.length]! : null
  }
  return null
}

/** The accent colour at a hue: brighter and softer on dark themes than on the light one. */
export function accentColour(hue: number, theme: 'light' | 'dark'): string {
  return theme === 'light' ? `oklch(0.56 0.13 ${hue})` : `oklch(0.74 0.12 ${hue})`
}

/** Inline style carrying a hue to the styles (which pick lightness and chroma per theme). */
export function hueStyle(hue: number | null): Record<string, string> {
  return hue === null ? {} : { '--ch-hue': String(hue) }
}

// ---- channel icon --------------------------------------------------------------------------

/** The first letter or digit, upper-cased in the locale; else the first character; else "#". */
export function channelInitial(name: string | null | undefined, locale?: string): string {
  const text = (name ?? '').trim()
  const match = text.match(/[\p{L}\p{N}]/u)
  const char = match ? match[0] : Array.from(text)[0]
  if (!char) return '#'
  try {
    return char.toLocaleUpperCase(locale)
  }
  catch {
    return char.toUpperCase()
  }
}

// ---- new conversation selection --------------------------------------------------------------

/**
 * The selection after the user picks `id`: picking themself leaves only themself; picking someone
 * else drops the user themself; picking someone already chosen deselects them.
 */
export function toggleDmSelection(selected: readonly string[], id: string, selfId: string | null): string[] {
  if (selected.includes(id)) return selected.filter(s => s !== id)
  if (id === selfId) return [id]
  return [...selected.filter(s => s !== selfId), id]
}

/** Locale lower-case containment, the search rule of member lists. */
export function matchesSearch(text: string | null | undefined, search: string, locale?: string): boolean {
  const needle = search.trim()
  if (!needle) return true
  const lower = (s: string) => {
    try {
      return s.toLocaleLowerCase(locale)
    }
    catch {
      return s.toLowerCase()
    }
  }
  return lower(text ?? '').includes(lower(needle))
}

// ---- welcome message --------------------------------------------------------------------------

export const WELCOME_MAX_LENGTH = 4000

/** Saving is worth it only for a text within the limit that differs, once trimmed, from the saved one. */
export function canSaveWelcome(text: string, saved: string | null | undefined): boolean {
  return text.length <= WELCOME_MAX_LENGTH && text.trim() !== (saved ?? '').trim()
}

// ---- channel settings -------------------------------------------------------------------------

export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'] as const
export const AVATAR_MAX_BYTES = 2 * 1024 * 1024

export function isAcceptableAvatar(file: { type: string, size: number }): boolean {
  return (AVATAR_TYPES as readonly string[]).includes(file.type) && file.size <= AVATAR_MAX_BYTES
}

export interface AboutForm {
  name: string
  topic: string
  description: string
  isPrivate: boolean
  kind: string
  postingPermission: string
  accentHue: number | null
  iconEmoji: string
}

/**
 * What the About tab sends. A cleared topic or description is sent as "" so the server clears it
 * (leaving it out would keep the old text while "saved" shows); the name is never empty here
 * because saving stays disabled without one.
 */
export function aboutChanges(form: AboutForm, c: Conversation): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: form.name.trim(),
    topic: form.topic.trim(),
    description: form.description.trim(),
    isPrivate: form.isPrivate,
    postingPermission: form.postingPermission,
  }
  if (c.type === 'channel') body.kind = form.kind
  if (c.accent !== undefined) {
    body.accentHue = form.accentHue
    body.iconEmoji = form.iconEmoji || null
  }
  return body
}

export interface MemberRow {
  userId: string
  role: string
  workspaceRole?: string
}

export interface MemberActionContext {
  canChangeRoles: boolean
  canRemoveMembers: boolean
  selfId: string | null
  /** The channel's creator, whom only workspace admins may demote or remove. */
  creatorId: string | null | undefined
  isWorkspaceAdmin: boolean
}

/** Which actions a channel member row offers. */
export function memberRowActions(row: MemberRow, ctx: MemberActionContext) {
  const isSelf = row.userId === ctx.selfId
  const protectedCreator = row.userId === ctx.creatorId && !ctx.isWorkspaceAdmin
  return {
    makeAdmin: ctx.canChangeRoles && row.role === 'member' && row.workspaceRole !== 'guest',
    removeAdmin: ctx.canChangeRoles && row.role === 'admin' && !isSelf && !protectedCreator,
    stepDown: isSelf && row.role === 'admin',
    remove: ctx.canRemoveMembers && !isSelf && !protectedCreator,
  }
}

// ---- member panel -----------------------------------------------------------------------------

const ROLE_RANK: Record<string, number> = { owner: 0, admin: 1, member: 2, guest: 3 }

export const roleRank = (role: string | null | undefined) => ROLE_RANK[role ?? ''] ?? 4

/** Role rank first (owner, admin, member, guest, others), then display name in the locale. */
export function compareMembers(
  a: { role: string, name: string },
  b: { role: string, name: string },
  locale?: string,
): number {
  return roleRank(a.role) - roleRank(b.role) || a.name.localeCompare(b.name, locale)
}
