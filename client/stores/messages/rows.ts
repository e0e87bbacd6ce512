// Rows arriving and changing outside paging: appends (with the reconciliation of local rows),
// live messages and their counter, updates and removals from events or answers.
import type { Message } from '../../api/messages'
import { APPEND_LIMIT, LOCAL_PREFIX, WINDOW, cutServerRows, isLocal, normaliseMessage, serverCount } from './list'
import type { State } from './state'

export function rowOperations(s: State) {
  const { deps, timelines, liveArrivals, unreadThreads, patch, forgetLocal, getLiveArrivals, mapRows, invalidateReactionCache } = s

  function addMessage(raw: Message): void {
    const m = isLocal(raw) ? raw : normaliseMessage(raw, deps.currentUserId())
    const conversationId = m.conversationId
    const tl = timelines.get(conversationId)
    // A copy carrying a local row's key is that row: it takes its place wherever the list is.
    if (!isLocal(m) && m.clientKey?.startsWith(LOCAL_PREFIX)) {
      const at = tl?.messages.findIndex(x => x.id === m.clientKey && isLocal(x)) ?? -1
      forgetLocal(conversationId, m.clientKey, m)
      if (tl && at >= 0) {
        const messages = tl.messages.slice()
        if (messages.some(x => x.id === m.id)) messages.splice(at, 1)
        else messages[at] = { ...m, clientKey: m.clientKey }
        timelines.set(conversationId, { ...tl, messages })
        return
      }
    }
    if (!tl) return
    if (tl.hasNewer) {
      if (!tl.detachedArrivals) patch(conversationId, { detachedArrivals: true })
      return
    }
    if (tl.messages.some(x => x.id === m.id)) return
    // Servers that do not echo the key: the earliest row still sending with the same text.
    if (!isLocal(m) && !m.clientKey) {
      const content = m.content.trim()
      const at = tl.messages.findIndex(x => x.localState === 'sending' && x.senderId === m.senderId && x.content.trim() === content)
      if (at >= 0) {
        const local = tl.messages[at]!
        const messages = tl.messages.slice()
        messages[at] = { ...m, clientKey: local.clientKey ?? local.id }
        forgetLocal(conversationId, local.id, messages[at])
        timelines.set(conversationId, { ...tl, messages })
        return
      }
    }
    let messages = [...tl.messages, m]
    let hasMore = tl.hasMore
    if (serverCount(messages) > APPEND_LIMIT) {
      messages = cutServerRows(messages, WINDOW, 'start')
      hasMore = true
    }
    timelines.set(conversationId, { ...tl, messages, hasMore })
  }

  function receiveLiveMessage(raw: Message, currentUserId: string | null): void {
    // Thread replies live in their thread unless they were also posted to the conversation.
    if (raw.replyToId && !raw.isBroadcast) return
    const m = normaliseMessage(raw, currentUserId)
    const tl = timelines.get(m.conversationId)
    const detached = tl?.hasNewer ?? false
    const seen = detached ? tl!.detachedIds.has(m.id) : (tl?.messages.some(x => x.id === m.id) ?? false)
    addMessage(m)
    if (seen || m.type === 'system' || (currentUserId && m.senderId === currentUserId)) return
    if (detached) tl!.detachedIds.add(m.id)
    liveArrivals.set(m.conversationId, getLiveArrivals(m.conversationId) + 1)
  }

  function updateMessage(raw: Message): void {
    const m = normaliseMessage(raw, deps.currentUserId())
    invalidateReactionCache(m.id)
    mapRows(x => (x.id === m.id ? { ...x, ...m, clientKey: x.clientKey ?? m.clientKey } : x),
      timelines.has(m.conversationId) ? m.conversationId : null)
  }

  function removeMessage(id: string, conversationId: string): void {
    invalidateReactionCache(id)
    unreadThreads.delete(id)
    for (const [cid, tl] of timelines) {
      if (timelines.has(conversationId) && cid !== conversationId) continue
      if (tl.messages.some(m => m.id === id)) timelines.set(cid, { ...tl, messages: tl.messages.filter(m => m.id !== id) })
    }
  }

  return { addMessage, receiveLiveMessage, updateMessage, removeMessage }
}

export type RowOperations = ReturnType<typeof rowOperations>
