// The composer's suggestion lists: what the caret is in ("@que", "#que", ":que", "/que") and the
// ranked items for it. Pure: the component loads the lists and draws the items.

export const SUGGESTION_LIMIT = 8
export const CUSTOM_EMOJI_LIMIT = 4

export type TriggerKind = 'mention' | 'channel' | 'emoji'

export interface Trigger {
  kind: TriggerKind
  query: string
  /** Offset of the trigger character within the text before the caret. */
  start: number
}

const MENTION = /(?:^|\s)@([^\s@]{0,40})$/
const CHANNEL = /(?:^|\s)#([^\s#]{0,80})$/
const EMOJI = /(?:^|[\s(]):([^\s:]{2,})$/

/** The trigger the text before the caret (within its block) ends in, if any. */
export function findTrigger(before: string, skipEmoji = false): Trigger | null {
  const mention = MENTION.exec(before)
  if (mention) return { kind: 'mention', query: mention[1]!, start: before.length - mention[1]!.length - 1 }
  const channel = CHANNEL.exec(before)
  if (channel) return { kind: 'channel', query: channel[1]!, start: before.length - channel[1]!.length - 1 }
  if (skipEmoji) return null
  const tail = before.slice(-50)
  const emoji = EMOJI.exec(tail)
  if (emoji) return { kind: 'emoji', query: emoji[1]!, start: before.length - emoji[1]!.length - 1 }
  return null
}

/** The command query while the whole text is "/word" (no space, no line feed yet). */
export function commandQuery(text: string): string | null {
  if (!text.startsWith('/') || text.includes('\n') || text.includes(' ')) return null
  return text.slice(1)
}

export interface MemberLike { id: string, displayName: string, username?: string }
export interface GroupLike { handle: string, name: string, memberCount: number }

export type MentionItem
  = | { kind: 'user', id: string, label: string, username: string }
    | { kind: 'broadcast', id: 'channel' | 'here' | 'all', label: string }
    | { kind: 'group', id: string, label: string, name: string, memberCount: number }

/** 0: name or user name starts with the query; 1: a word of the name does; 2: either contains it; null: no match. */
export function memberRank(member: MemberLike, query: string): number | null {
  const q = query.toLowerCase()
  const name = member.displayName.toLowerCase()
  const user = (member.username ?? '').toLowerCase()
  if (name.startsWith(q) || user.startsWith(q)) return 0
  if (name.split(/[\s\-_.]+/).some(word => word.startsWith(q))) return 1
  if (name.includes(q) || user.includes(q)) return 2
  return null
}

export function mentionItems(query: string, members: readonly MemberLike[], groups: readonly GroupLike[]): MentionItem[] {
  const q = query.toLowerCase()
  const ranked = members
    .map((member, index) => ({ member, index, rank: memberRank(member, q) }))
    .filter(entry => entry.rank !== null)
    .sort((a, b) => a.rank! - b.rank! || a.index - b.index)
    .slice(0, SUGGESTION_LIMIT)
  const items: MentionItem[] = ranked.map(({ member }) => ({
    kind: 'user', id: member.id, label: member.displayName, username: member.username ?? '',
  }))
  for (const id of ['channel', 'here', 'all'] as const) {
    if (id.includes(q)) items.push({ kind: 'broadcast', id, label: id })
  }
  for (const group of groups) {
    if (group.handle.toLowerCase().includes(q) || group.name.toLowerCase().includes(q)) {
      items.push({ kind: 'group', id: group.handle, label: group.handle, name: group.name, memberCount: group.memberCount })
    }
  }
  return items.slice(0, SUGGESTION_LIMIT)
}

export interface ChannelLike { id: string, name: string, isMember: boolean, isPrivate: boolean }

/** Channels the user is in or that are public, whose name contains the query: joined first, then by name. */
export function channelItems(query: string, channels: readonly ChannelLike[]): ChannelLike[] {
  const q = query.toLowerCase()
  return channels
    .filter(c => (c.isMember || !c.isPrivate) && c.name.toLowerCase().includes(q))
    .sort((a, b) => Number(b.isMember) - Number(a.isMember) || a.name.localeCompare(b.name))
    .slice(0, SUGGESTION_LIMIT)
}

/** The user's channels and the public directory as one list (the user's entry wins). */
export function mergeChannels(
  mine: readonly { id: string, name?: string | null, isPrivate?: boolean }[],
  directory: readonly { id: string, name: string, isMember: boolean }[],
): ChannelLike[] {
  const byId = new Map<string, ChannelLike>()
  for (const c of mine) byId.set(c.id.toLowerCase(), { id: c.id, name: c.name ?? '', isMember: true, isPrivate: !!c.isPrivate })
  for (const c of directory) {
    if (!byId.has(c.id.toLowerCase())) byId.set(c.id.toLowerCase(), { id: c.id, name: c.name, isMember: c.isMember, isPrivate: false })
  }
  return [...byId.values()]
}

export interface CommandLike { name: string, description: string }

export function commandItems(query: string, commands: readonly CommandLike[]): CommandLike[] {
  const q = query.toLowerCase()
  return commands
    .filter(c => commandName(c).toLowerCase().includes(q) || (c.description ?? '').toLowerCase().includes(q))
    .slice(0, SUGGESTION_LIMIT)
}

/** A command's name without its leading "/". */
export function commandName(command: CommandLike): string {
  return command.name.replace(/^\//, '')
}

/** Whether a loaded, non-empty command list lacks the typed word. */
export function isUnknownCommand(word: string, commands: readonly CommandLike[] | null): boolean {
  if (!commands || !commands.length) return false
  const w = word.toLowerCase()
  return !commands.some(c => commandName(c).toLowerCase() === w)
}

export type EmojiItem = { kind: 'custom', name: string, imageUrl: string } | { kind: 'standard', char: string, name: string }

export function emojiItems(
  query: string,
  custom: readonly { name: string, alias?: string | null, imageUrl: string }[],
  standard: (query: string, limit: number) => readonly { char: string, names: string[] }[],
): EmojiItem[] {
  const q = query.toLowerCase()
  const items: EmojiItem[] = custom
    .filter(e => e.name.toLowerCase().includes(q) || (e.alias ?? '').toLowerCase().includes(q))
    .slice(0, CUSTOM_EMOJI_LIMIT)
    .map(e => ({ kind: 'custom', name: e.name, imageUrl: e.imageUrl }))
  for (const entry of standard(q, SUGGESTION_LIMIT)) {
    if (items.length >= SUGGESTION_LIMIT) break
    items.push({ kind: 'standard', char: entry.char, name: entry.names[0] ?? '' })
  }
  return items
}

// ---------------------------------------------------------------------------------------------
// Emoticons typed at a line start or after a space, followed by a space.

const EMOTICONS: [string, string][] = [
  [':-)', '🙂'], [':)', '🙂'], [':-D', '😄'], [':D', '😄'], [':-(', '🙁'], [':(', '🙁'],
  [';-)', '😉'], [';)', '😉'], [':-P', '😛'], [':P', '😛'], [':p', '😛'], [':O', '😮'], [':o', '😮'],
  [':\'(', '😢'], [':’(', '😢'], [':|', '😐'], ['<3', '❤️'],
]

// Longest first, so ":-)" is not read as ":-" and ")".
const EMOTICON_SOURCE = EMOTICONS.map(([text]) => text).sort((a, b) => b.length - a.length).map(t => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))

/** The input rule's pattern: the emoticon (group 1) between a line start or space and a space. */
export const EMOTICON_RULE = new RegExp(`(?:^|\\s)(${EMOTICON_SOURCE.join('|')}) $`)

export function emoticonEmoji(text: string): string | null {
  return EMOTICONS.find(([t]) => t === text)?.[1] ?? null
}
