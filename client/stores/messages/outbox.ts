// Messages the user sent that the server has not acknowledged, kept in local storage per
// server and conversation so a reload or a restart of the app does not lose their text.
// Only what a row needs to be shown and sent again is kept: no tokens, no server data.
import type { LocalState, Message, MessageFormat, MessageSender } from '../../api/messages'
import { readJson, writeJson } from '../../utils/storage-keys'

/** Older rows of a conversation give way past this many. */
export const OUTBOX_ROWS_PER_CONVERSATION = 50

interface StoredRow {
  id: string
  conversationId: string
  senderId: string
  sender: { id: string, displayName: string, avatarUrl?: string | null }
  content: string
  format: MessageFormat
  createdAt: string
  localState: LocalState
}

type Stored = Record<string, StoredRow[]>

/** A local row as the timeline shows it: every server field empty. */
export function localMessage(fields: {
  id: string
  conversationId: string
  sender: MessageSender
  content: string
  format: MessageFormat
  createdAt: string
  localState: LocalState
}): Message {
  return {
    id: fields.id,
    clientKey: fields.id,
    conversationId: fields.conversationId,
    senderId: fields.sender.id,
    sender: fields.sender,
    content: fields.content,
    format: fields.format,
    type: 'text',
    metadata: null,
    replyToId: null,
    quotedMessageId: null,
    quotedMessage: null,
    replyCount: 0,
    isEdited: false,
    editedAt: null,
    createdAt: fields.createdAt,
    reactions: null,
    myReactions: null,
    mentions: null,
    specialMentions: null,
    groupMentions: null,
    attachments: [],
    localState: fields.localState,
  }
}

const text = (v: unknown): v is string => typeof v === 'string' && v.length > 0

function validRow(v: unknown): v is StoredRow {
  if (!v || typeof v !== 'object') return false
  const r = v as Record<string, unknown>
  const sender = r.sender as Record<string, unknown> | null
  return text(r.id) && text(r.conversationId) && text(r.senderId) && typeof r.content === 'string'
    && (r.format === 'markdown' || r.format === 'plain') && text(r.createdAt)
    && (r.localState === 'sending' || r.localState === 'failed')
    && !!sender && typeof sender === 'object' && sender.id === r.senderId && typeof sender.displayName === 'string'
}

function toStored(m: Message): StoredRow {
  return {
    id: m.id,
    conversationId: m.conversationId,
    senderId: m.senderId,
    sender: { id: m.sender.id, displayName: m.sender.displayName, avatarUrl: m.sender.avatarUrl ?? null },
    content: m.content,
    format: m.format,
    createdAt: m.createdAt,
    localState: m.localState ?? 'failed',
  }
}

export function createOutbox(key: string, storage: () => Storage | undefined = () => globalThis.localStorage) {
  let rows: Map<string, StoredRow[]> | null = null

  // Read once per store: a row still "sending" in storage belongs to a run that has ended, so
  // nothing is sending it any more.
  function load(): Map<string, StoredRow[]> {
    if (rows) return rows
    rows = new Map()
    const raw = readJson<unknown>(key, {}, storage())
    if (raw && typeof raw === 'object' && !Array.isArray(raw)) {
      for (const [conversationId, list] of Object.entries(raw as Stored)) {
        if (!Array.isArray(list)) continue
        const valid = list.filter(validRow).filter(r => r.conversationId === conversationId)
          .map(r => ({ ...r, localState: 'failed' as const }))
        if (valid.length) rows.set(conversationId, valid.slice(-OUTBOX_ROWS_PER_CONVERSATION))
      }
    }
    return rows
  }

  function save(): void {
    const map = load()
    if (map.size === 0) {
      try {
        storage()?.removeItem(key)
      }
      catch {
        // Nothing stored, nothing lost.
      }
      return
    }
    // A full storage keeps the rows in memory for this run; only a restart would lose them.
    writeJson(key, Object.fromEntries(map), storage())
  }

  return {
    /** The conversation's rows, oldest first, as timeline rows. */
    rows(conversationId: string): Message[] {
      return (load().get(conversationId) ?? []).map(r => localMessage(r))
    },
    has(conversationId: string, id: string): boolean {
      return load().get(conversationId)?.some(r => r.id === id) ?? false
    },
    /** Adds the row or updates its state. */
    put(m: Message): void {
      const map = load()
      const list = map.get(m.conversationId) ?? []
      const at = list.findIndex(r => r.id === m.id)
      const row = toStored(m)
      if (at >= 0) list[at] = row
      else list.push(row)
      map.set(m.conversationId, list.slice(-OUTBOX_ROWS_PER_CONVERSATION))
      save()
    },
    remove(conversationId: string, id: string): boolean {
      const map = load()
      const list = map.get(conversationId)
      if (!list?.some(r => r.id === id)) return false
      const rest = list.filter(r => r.id !== id)
      if (rest.length) map.set(conversationId, rest)
      else map.delete(conversationId)
      save()
      return true
    },
    /** Rows nobody is sending any more (the store was reset) show as failed. */
    abandonSending(): void {
      let changed = false
      for (const list of load().values()) {
        for (const row of list) {
          if (row.localState === 'sending') {
            row.localState = 'failed'
            changed = true
          }
        }
      }
      if (changed) save()
    },
  }
}

export type Outbox = ReturnType<typeof createOutbox>
