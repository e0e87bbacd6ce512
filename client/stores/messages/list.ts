// Pure list work of the message timelines: which rows are local, the cuts that bound a
// window, reaction counting and the shape a message must have before it is stored.
import type { Message, MessageSender } from '../../api/messages'

export const PAGE_SIZE = 50
/** Messages a conversation keeps after paging or a cut. */
export const WINDOW = 300
/** Appends may grow a list to this before it is cut back to WINDOW (so cuts stay rare). */
export const APPEND_LIMIT = 350
export const MAX_CACHED_CONVERSATIONS = 8
export const REACTION_CACHE_SIZE = 200
export const LOCAL_PREFIX = 'local-'

export const isLocal = (m: Message): boolean => m.localState !== undefined

/** Ids the server knows: the cursors of the paging requests. */
export function oldestServerId(list: readonly Message[]): string | null {
  for (const m of list) if (!isLocal(m)) return m.id
  return null
}

export function newestServerId(list: readonly Message[]): string | null {
  for (let i = list.length - 1; i >= 0; i--) if (!isLocal(list[i]!)) return list[i]!.id
  return null
}

export function serverCount(list: readonly Message[]): number {
  let n = 0
  for (const m of list) if (!isLocal(m)) n++
  return n
}

/**
 * Keeps `keep` server rows, dropping the oldest (`from: 'start'`) or the newest (`'end'`).
 * Local rows always stay: they hold text the server has not got yet. One that would stand
 * above the oldest kept message moves to the end, where a reload of the latest page puts it.
 */
export function cutServerRows(list: readonly Message[], keep: number, from: 'start' | 'end'): Message[] {
  let drop = serverCount(list) - keep
  if (drop <= 0) return list.slice()
  if (from === 'start') {
    const moved: Message[] = []
    const out: Message[] = []
    for (const m of list) {
      if (drop > 0 && !isLocal(m)) drop--
      else if (drop > 0) moved.push(m)
      else out.push(m)
    }
    return [...out, ...moved]
  }
  const out: Message[] = []
  for (let i = list.length - 1; i >= 0; i--) {
    const m = list[i]!
    if (drop > 0 && !isLocal(m)) {
      drop--
      continue
    }
    out.push(m)
  }
  return out.reverse()
}

/** Inserts server rows before the run of local rows that ends the list. */
export function appendBeforeLocalTail(list: readonly Message[], rows: readonly Message[]): Message[] {
  let at = list.length
  while (at > 0 && isLocal(list[at - 1]!)) at--
  return [...list.slice(0, at), ...rows, ...list.slice(at)]
}

/** The realtime form (emoji → user ids) as counts plus the user's own emoji. */
export function convertRealtimeReactions(m: Message, userId: string | null): Message {
  const reactions = m.reactions as Record<string, unknown> | null
  if (!reactions || typeof reactions !== 'object') return m
  const first = Object.values(reactions)[0]
  if (!Array.isArray(first)) return m
  const counts: Record<string, number> = {}
  const mine: string[] = []
  for (const [emoji, users] of Object.entries(reactions)) {
    const list = Array.isArray(users) ? users : []
    counts[emoji] = list.length
    if (userId && list.includes(userId)) mine.push(emoji)
  }
  return { ...m, reactions: counts, myReactions: mine }
}

/** Fills what a realtime copy may leave out, so every stored row has the record's shape. */
export function normaliseMessage(raw: Message, userId: string | null): Message {
  const m = convertRealtimeReactions(raw, userId)
  const senderId = m.senderId || m.sender?.id || ''
  return {
    ...m,
    senderId,
    sender: m.sender ?? ({ id: senderId, displayName: '' } as MessageSender),
    format: m.format ?? 'markdown',
    type: m.type ?? 'text',
    metadata: m.metadata ?? null,
    replyToId: m.replyToId ?? null,
    quotedMessageId: m.quotedMessageId ?? null,
    quotedMessage: m.quotedMessage ?? null,
    replyCount: m.replyCount ?? 0,
    isEdited: m.isEdited ?? (m.editedAt ? true : false),
    editedAt: m.editedAt ?? null,
    reactions: m.reactions ?? null,
    myReactions: m.myReactions ?? null,
    mentions: m.mentions ?? null,
    specialMentions: m.specialMentions ?? null,
    groupMentions: m.groupMentions ?? null,
    attachments: Array.isArray(m.attachments) ? m.attachments : [],
  }
}

/** The message with the user's reaction `emoji` added or taken away; unchanged when already so. */
export function withReaction(m: Message, emoji: string, add: boolean): Message {
  const mine = m.myReactions ?? []
  if (mine.includes(emoji) === add) return m
  const count = (m.reactions?.[emoji] ?? 0) + (add ? 1 : -1)
  // Chips keep their order: the emoji stays where it was, a new one goes last.
  const reactions: Record<string, number> = {}
  for (const [key, n] of Object.entries(m.reactions ?? {})) {
    if (key !== emoji) reactions[key] = n
    else if (count > 0) reactions[key] = count
  }
  if (count > 0) reactions[emoji] = count
  return {
    ...m,
    reactions,
    myReactions: add ? [...mine, emoji] : mine.filter(e => e !== emoji),
  }
}

/** Random enough for a key the server only compares: a UUID where the platform has one. */
export function localId(): string {
  const c = globalThis.crypto
  if (typeof c?.randomUUID === 'function') return LOCAL_PREFIX + c.randomUUID()
  const bytes = new Uint8Array(16)
  c.getRandomValues(bytes)
  bytes[6] = (bytes[6]! & 0x0f) | 0x40
  bytes[8] = (bytes[8]! & 0x3f) | 0x80
  const hex = [...bytes].map(b => b.toString(16).padStart(2, '0')).join('')
  return `${LOCAL_PREFIX}${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}
