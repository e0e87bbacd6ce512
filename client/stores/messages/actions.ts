// Edits, deletes, reactions (settled by the newest toggle only), reaction details and edit
// history, link previews, read marks and receipts, and sender changes on every cached copy.
import { messagesApi, type BulkDeleteResult, type EditHistoryEntry, type Message, type MessageFormat, type MessageSender, type ReactionDetail, type ReadReceipt } from '../../api/messages'
import { shallowReactive } from 'vue'
import { REACTION_CACHE_SIZE, normaliseMessage, withReaction } from './list'
import type { RowOperations } from './rows'
import type { ReceiptUser, State } from './state'

type SenderPresence = Pick<MessageSender, 'status' | 'statusEmoji' | 'statusText' | 'statusExpiresAt'>

export function actionOperations(s: State, rows: RowOperations) {
  const senderPresence = shallowReactive(new Map<string, SenderPresence>())
  const { ctx, deps, receipts, reactionSeq, reactionDetails, detailFlights, findMessage, mapRows, mapSenderRows, invalidateReactionCache } = s
  const { updateMessage, removeMessage } = rows
  let toggles = 0

  const fetchMessage = (id: string) => messagesApi.get(ctx.api(), id).then(m => normaliseMessage(m, deps.currentUserId()))

  async function editMessage(id: string, content: string, format?: MessageFormat): Promise<Message> {
    const answer = await messagesApi.edit(ctx.api(), id, content, format)
    updateMessage(answer)
    return answer
  }

  async function deleteMessage(id: string, conversationId: string): Promise<void> {
    await messagesApi.remove(ctx.api(), id)
    removeMessage(id, conversationId)
  }

  async function bulkDeleteMessages(conversationId: string, ids: string[]): Promise<BulkDeleteResult> {
    const result = await messagesApi.bulkDelete(ctx.api(), conversationId, ids)
    for (const id of result.deletedIds) removeMessage(id, conversationId)
    return result
  }

  /**
   * Shown at once, sent, and settled by the newest toggle of the same message and emoji only:
   * an older toggle's answer, success or failure, changes nothing.
   */
  async function toggleReaction(messageId: string, emoji: string): Promise<void> {
    const current = findMessage(messageId)
    if (!current) return
    const add = !(current.myReactions ?? []).includes(emoji)
    const key = `${messageId}\u0000${emoji}`
    // One counter for all keys: a number is never reused, so an entry can go once settled.
    const seq = ++toggles
    reactionSeq.set(key, seq)
    mapRows(m => (m.id === messageId ? withReaction(m, emoji, add) : m))
    invalidateReactionCache(messageId)
    let answer: Message
    try {
      answer = add
        ? await messagesApi.addReaction(ctx.api(), messageId, emoji)
        : await messagesApi.removeReaction(ctx.api(), messageId, emoji)
    }
    catch (error) {
      if (reactionSeq.get(key) !== seq) return
      reactionSeq.delete(key)
      mapRows(m => (m.id === messageId ? withReaction(m, emoji, !add) : m))
      throw error
    }
    if (reactionSeq.get(key) !== seq) return
    reactionSeq.delete(key)
    updateMessage(answer)
  }

  async function fetchReactionDetails(messageId: string): Promise<ReactionDetail[]> {
    const cached = reactionDetails.get(messageId)
    if (cached) return cached
    const flight = Symbol(messageId)
    detailFlights.set(messageId, flight)
    let details: ReactionDetail[]
    try {
      details = await messagesApi.reactionDetails(ctx.api(), messageId)
    }
    catch (error) {
      if (detailFlights.get(messageId) === flight) detailFlights.delete(messageId)
      throw error
    }
    if (detailFlights.get(messageId) !== flight) return details
    detailFlights.delete(messageId)
    reactionDetails.set(messageId, details)
    for (const id of reactionDetails.keys()) {
      if (reactionDetails.size <= REACTION_CACHE_SIZE) break
      reactionDetails.delete(id)
    }
    return details
  }

  const fetchEditHistory = (messageId: string): Promise<EditHistoryEntry[]> => messagesApi.history(ctx.api(), messageId)

  async function removeLinkPreview(message: Message, previewId: string): Promise<void> {
    await messagesApi.removeLinkPreview(ctx.api(), message.id, previewId)
    const drop = (value: unknown) =>
      (Array.isArray(value) ? value.filter(p => (p as { id?: unknown } | null)?.id !== previewId) : value)
    mapRows((m) => {
      if (m.id !== message.id || !m.metadata) return m
      const metadata = { ...m.metadata }
      for (const key of ['link_previews', 'linkPreviews']) if (key in metadata) metadata[key] = drop(metadata[key])
      return { ...m, metadata }
    }, message.conversationId)
  }

  // ---- reading marks and receipts ------------------------------------------------------------

  async function markAsRead(conversationId: string): Promise<void> {
    try {
      await deps.markRead(conversationId)
    }
    catch {
      // The counts come back with the next unread-count load.
    }
  }

  async function fetchReadReceipts(conversationId: string): Promise<void> {
    try {
      receipts.set(conversationId, await messagesApi.readReceipts(ctx.api(), conversationId))
    }
    catch {
      // Receipts are a nicety: the list stays as it was.
    }
  }

  function handleReadReceiptEvent(conversationId: string, user: ReceiptUser, lastReadAt: string | null): void {
    const list = receipts.get(conversationId)
    if (!list) return
    const receipt: ReadReceipt = { userId: user.id, displayName: user.displayName, avatarUrl: user.avatarUrl ?? null, lastReadAt }
    const at = list.findIndex(r => r.userId === user.id)
    receipts.set(conversationId, at >= 0 ? list.map((r, i) => (i === at ? receipt : r)) : [...list, receipt])
  }

  // ---- senders -------------------------------------------------------------------------------

  function updateSenderAvatar(userId: string, url: string | null, conversationId?: string): void {
    mapSenderRows(userId, m => (m.sender.avatarUrl !== url ? { ...m, sender: { ...m.sender, avatarUrl: url } } : m), conversationId)
  }

  /**
   * Undefined fields are kept; null clears. Presence is kept once per person, not on every
   * cached row of theirs: a presence storm then costs the same with 50 cached messages as with
   * thousands, and no row redraws (only the sender card shows it, through `senderWithPresence`).
   */
  function updateSenderStatus(userId: string, status: string | null, emoji?: string | null, text?: string | null,
    _conversationId?: string, expiresAt?: string | null): void {
    const fields: SenderPresence = { ...senderPresence.get(userId), status }
    if (emoji !== undefined) fields.statusEmoji = emoji
    if (text !== undefined) fields.statusText = text
    if (expiresAt !== undefined) fields.statusExpiresAt = expiresAt
    senderPresence.set(userId, fields)
  }

  /** The sender as last heard of: the row's copy with any presence that arrived since. */
  function senderWithPresence(sender: MessageSender): MessageSender {
    const live = senderPresence.get(sender.id)
    return live ? { ...sender, ...live } : sender
  }

  return {
    fetchMessage,
    editMessage,
    deleteMessage,
    bulkDeleteMessages,
    toggleReaction,
    fetchReactionDetails,
    invalidateReactionCache,
    fetchEditHistory,
    removeLinkPreview,
    markAsRead,
    fetchReadReceipts,
    handleReadReceiptEvent,
    updateSenderAvatar,
    updateSenderStatus,
    senderWithPresence,
  }
}
