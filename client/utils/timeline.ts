// How a conversation's loaded messages become timeline rows: day separators, sender headers,
// join runs folded into one line, and what the unread count and read receipts mark on them.
// Pure so the rules can be tested without a page.
import { metaValue, type Message, type ReadReceipt } from '../api/messages'

/** Seconds after which a sender's next message starts a new group. */
export const GROUP_GAP_SECONDS = 300

export type Translate = (key: string, params?: Record<string, unknown>, plural?: number) => string

export interface TimelineRow {
  message: Message
  /** Rendering key: kept when the server copy replaces a local row. */
  key: string
  /** Index of the message in the loaded list. */
  index: number
  /** Where the row counts for unread and receipts: a join run's head counts at its last message. */
  effectiveIndex: number
  /** The message whose time the receipts are compared with (a run's last message). */
  effectiveMessage: Message
  /** Label of the day separator above the row, or null. */
  day: string | null
  showHeader: boolean
  lastOfGroup: boolean
  /** Combined text of a join run (on its head row only). */
  systemText: string | null
}

export interface BuiltTimeline {
  rows: TimelineRow[]
  /** Every loaded id → the id of the row that shows it (a run's hidden rows map to its head). */
  shownAs: Map<string, string>
}

export function localDayKey(iso: string): string {
  const d = new Date(iso)
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`
}

export function dayLabel(iso: string, now: Date, locale: string, t: Translate): string {
  const key = localDayKey(iso)
  if (key === localDayKey(now.toISOString())) return t('workspace.chat.today')
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12)
  if (key === localDayKey(yesterday.toISOString())) return t('workspace.chat.yesterday')
  return new Date(iso).toLocaleDateString(locale, { year: 'numeric', month: 'long', day: 'numeric' })
}

function systemAction(m: Message): string | undefined {
  return m.type === 'system' ? metaValue<string>(m, 'system_action', 'systemAction') : undefined
}

function joinActor(m: Message): string | null {
  if (systemAction(m) !== 'member_joined') return null
  const params = metaValue<Record<string, unknown>>(m, 'system_params', 'systemParams')
  const name = params && typeof params === 'object' ? params.actorName : undefined
  return typeof name === 'string' && name.trim() ? name : null
}

function botName(m: Message): string | null {
  if (m.type !== 'bot') return null
  return metaValue<string>(m, 'bot_username', 'botUsername') ?? null
}

export function needsHeader(m: Message, previous: Message | undefined): boolean {
  if (m.type === 'system') return false
  if (!previous || previous.type === 'system' || previous.senderId !== m.senderId) return true
  if ((m.type === 'bot' || previous.type === 'bot') && botName(m) !== botName(previous)) return true
  return (Date.parse(m.createdAt) - Date.parse(previous.createdAt)) / 1000 > GROUP_GAP_SECONDS
}

export function joinText(names: string[], t: Translate): string {
  if (names.length === 1) return t('workspace.chat.system.member_joined', { actorName: names[0] })
  if (names.length === 2) return t('workspace.chat.system.member_joined_two', { first: names[0], second: names[1] })
  const count = names.length - 2
  return t('workspace.chat.system.member_joined_many', { first: names[0], second: names[1], count }, count)
}

/** The length of the join run starting at `start` (1 when there is none). */
function joinRunLength(messages: readonly Message[], start: number): number {
  if (!joinActor(messages[start]!)) return 1
  const day = localDayKey(messages[start]!.createdAt)
  let end = start + 1
  while (end < messages.length && joinActor(messages[end]!) && localDayKey(messages[end]!.createdAt) === day) end++
  return end - start
}

export function buildTimeline(messages: readonly Message[], options: { t: Translate, locale: string, now: Date }): BuiltTimeline {
  const rows: TimelineRow[] = []
  const shownAs = new Map<string, string>()
  for (let i = 0; i < messages.length;) {
    const m = messages[i]!
    const previous = i > 0 ? messages[i - 1] : undefined
    const run = joinRunLength(messages, i)
    const last = messages[i + run - 1]!
    let systemText: string | null = null
    if (run >= 2) {
      const names = [...new Set(messages.slice(i, i + run).map(joinActor) as string[])]
      systemText = joinText(names, options.t)
    }
    for (let j = i; j < i + run; j++) shownAs.set(messages[j]!.id, m.id)
    const newDay = !previous || localDayKey(previous.createdAt) !== localDayKey(m.createdAt)
    rows.push({
      message: m,
      key: m.clientKey ?? m.id,
      index: i,
      effectiveIndex: i + run - 1,
      effectiveMessage: last,
      day: newDay ? dayLabel(m.createdAt, options.now, options.locale, options.t) : null,
      showHeader: needsHeader(m, previous),
      lastOfGroup: true,
      systemText,
    })
    i += run
  }
  for (let r = 0; r < rows.length - 1; r++) rows[r]!.lastOfGroup = rows[r + 1]!.showHeader || rows[r + 1]!.message.type === 'system'
  return { rows, shownAs }
}

/**
 * The id of the row the unread divider stands above, or null: the first row (from the second on)
 * that counts inside the last `unread` messages while the row before it does not.
 */
export function unreadDividerId(rows: readonly TimelineRow[], total: number, unread: number, detached: boolean): string | null {
  if (unread <= 0 || detached) return null
  const start = total - unread
  for (let r = 1; r < rows.length; r++) {
    if (rows[r]!.effectiveIndex >= start && rows[r - 1]!.effectiveIndex < start) return rows[r]!.message.id
  }
  return null
}

/** Rows marked with an unread dot: inside the last `unread` messages and not the user's own. */
export function unreadDotIds(rows: readonly TimelineRow[], total: number, unread: number, detached: boolean, currentUserId: string | null): Set<string> {
  const out = new Set<string>()
  if (unread <= 0 || detached) return out
  const start = total - unread
  for (const row of rows) {
    if (row.effectiveIndex >= start && row.message.senderId !== currentUserId) out.add(row.message.id)
  }
  return out
}

function readAtOrAfter(receipt: ReadReceipt, iso: string): boolean {
  return !!receipt.lastReadAt && Date.parse(receipt.lastReadAt) >= Date.parse(iso)
}

/** Members other than the sender and the user who have read up to the row's message. */
export function seenByFor(row: TimelineRow, receipts: readonly ReadReceipt[], currentUserId: string | null): ReadReceipt[] {
  const m = row.effectiveMessage
  return receipts.filter(r => r.userId !== currentUserId && r.userId !== row.message.senderId && readAtOrAfter(r, m.createdAt))
}

/** In a direct conversation: the id of the last row when the other member has read it. */
export function directSeenId(rows: readonly TimelineRow[], receipts: readonly ReadReceipt[], currentUserId: string | null, detached: boolean): string | null {
  const last = rows[rows.length - 1]
  if (!last || detached || last.message.localState) return null
  return seenByFor(last, receipts, currentUserId).length > 0 ? last.message.id : null
}

export interface CopyFormat {
  /** Plain text of a message body (mention tokens resolved). */
  plain: (m: Message) => string
  dateTime: (iso: string) => string
  /** The bracketed file count text, e.g. "2 file(s)". */
  files: (count: number) => string
}

/**
 * The selected messages as lines for the clipboard, in list order:
 * "Name, date time: text", plus " [n file(s)]" when a message has both text and files.
 */
export function selectionText(messages: readonly Message[], selected: ReadonlySet<string>, format: CopyFormat): string {
  return messages
    .filter(m => selected.has(m.id))
    .map((m) => {
      const text = format.plain(m)
      const files = m.attachments?.length ?? 0
      const body = text && files ? `${text} [${format.files(files)}]` : text || (files ? format.files(files) : '')
      return `${m.sender?.displayName ?? ''}, ${format.dateTime(m.createdAt)}: ${body}`
    })
    .join('\n')
}
