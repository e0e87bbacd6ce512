// The optimistic send protocol: a local row at once, kept in the outbox until the server's
// copy (echo or answer, whichever comes first) takes its place.
import { messagesApi, type Message, type SendBody } from '../../api/messages'
import { toPlain } from '../../utils/message-plain'
import { isLocal, localId, normaliseMessage } from './list'
import { localMessage } from './outbox'
import type { RowOperations } from './rows'
import type { SendOptions, State } from './state'

export function sendingOperations(s: State, rows: RowOperations, fetchMessages: (conversationId: string) => Promise<void>) {
  const { ctx, deps, timelines, pending, delivered, getMessages, setLocalState } = s
  const { addMessage } = rows

  /** After the POST answered: the local row becomes the server's copy, once. */
  function settleSend(local: Message, answer: Message): Message {
    pending.delete(local.id)
    delivered.delete(local.id)
    deps.outbox.remove(local.conversationId, local.id)
    const m = { ...normaliseMessage(answer, deps.currentUserId()), clientKey: local.id }
    const tl = timelines.get(local.conversationId)
    const at = tl?.messages.findIndex(x => x.id === local.id) ?? -1
    if (!tl || at < 0) {
      // The echo took the row's place already, or the list is gone: add it once at most.
      if (!tl?.messages.some(x => x.id === m.id)) addMessage(m)
      return m
    }
    const messages = tl.messages.slice()
    if (messages.some(x => x.id === m.id)) messages.splice(at, 1)
    else messages[at] = m
    timelines.set(local.conversationId, { ...tl, messages })
    return m
  }

  async function post(local: Message, body: SendBody): Promise<Message> {
    let answer: Message
    try {
      answer = await messagesApi.send(ctx.api(), local.conversationId, body)
    }
    catch (error) {
      const copy = delivered.get(local.id)
      if (copy) return settleSend(local, copy)
      if (pending.has(local.id)) setLocalState(local.conversationId, local.id, 'failed')
      throw error
    }
    return settleSend(local, answer)
  }

  async function sendMessage(conversationId: string, content: string, options: SendOptions = {}): Promise<Message | null> {
    const attachmentIds = options.attachmentIds?.filter(Boolean) ?? []
    const format = options.format ?? 'markdown'
    if (!toPlain(content, { markdown: format === 'markdown' }) && attachmentIds.length === 0) return null
    const id = localId()
    const body: SendBody = { content, clientKey: id }
    if (options.format) body.format = options.format
    if (options.quotedMessageId) body.quotedMessageId = options.quotedMessageId
    if (attachmentIds.length) body.attachmentIds = attachmentIds
    const tl = timelines.get(conversationId)
    if (options.sender && !attachmentIds.length && !options.quotedMessageId && tl && !tl.hasNewer) {
      const local = localMessage({
        id,
        conversationId,
        sender: options.sender,
        content,
        format,
        createdAt: new Date().toISOString(),
        localState: 'sending',
      })
      pending.set(id, body)
      deps.outbox.put(local)
      addMessage(local)
      return post(local, body)
    }
    const answer = normaliseMessage(await messagesApi.send(ctx.api(), conversationId, body), deps.currentUserId())
    if (timelines.get(conversationId)?.hasNewer) {
      // The new message is past the detached window: show the newest page with it.
      await fetchMessages(conversationId).catch(() => undefined)
    }
    else {
      addMessage(answer)
    }
    return answer
  }

  /** "Try again" on a failed row: the same key, so a send that did land is not made twice. */
  async function retryLocalMessage(m: Message): Promise<Message | null> {
    const local = getMessages(m.conversationId).find(x => x.id === m.id && isLocal(x))
    if (!local || local.localState !== 'failed') return null
    const body = pending.get(local.id) ?? { content: local.content, format: local.format, clientKey: local.id }
    pending.set(local.id, body)
    setLocalState(local.conversationId, local.id, 'sending')
    return post(local, body)
  }

  function discardLocalMessage(m: Message): void {
    pending.delete(m.id)
    delivered.delete(m.id)
    deps.outbox.remove(m.conversationId, m.id)
    const tl = timelines.get(m.conversationId)
    if (tl?.messages.some(x => x.id === m.id && isLocal(x))) {
      timelines.set(m.conversationId, { ...tl, messages: tl.messages.filter(x => x.id !== m.id) })
    }
  }

  return { sendMessage, retryLocalMessage, discardLocalMessage }
}
