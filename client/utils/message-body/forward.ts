// A forwarded message unwound into its comment and one layer per forwarding step.
import type { Message } from '../../api/messages'

export interface ForwardSource {
  conversationId: string | null
  messageId: string | null
  threadParentId: string | null
  originalSenderId: string | null
  conversationName: string | null
  conversationSlug: string | null
  threadTitle: string | null
  originalCreatedAt: string | null
}

export interface ForwardLayer {
  source: ForwardSource
  /** The comment added at the next step of the chain, or the first message's text (last layer). */
  text: string
}

export interface ForwardChain {
  comment: string | null
  layers: ForwardLayer[]
}

type Meta = Record<string, unknown>

function pick(meta: Meta, snake: string, camel: string): unknown {
  return meta[snake] !== undefined ? meta[snake] : meta[camel]
}

const str = (value: unknown): string | null => (typeof value === 'string' && value ? value : null)

function sourceOf(meta: Meta): ForwardSource {
  return {
    conversationId: str(pick(meta, 'conversation_id', 'conversationId')),
    messageId: str(pick(meta, 'message_id', 'messageId')),
    threadParentId: str(pick(meta, 'thread_parent_id', 'threadParentId')),
    originalSenderId: str(pick(meta, 'original_sender_id', 'originalSenderId')),
    conversationName: str(pick(meta, 'conversation_name', 'conversationName')),
    conversationSlug: str(pick(meta, 'conversation_slug', 'conversationSlug')),
    threadTitle: str(pick(meta, 'thread_title', 'threadTitle')),
    originalCreatedAt: str(pick(meta, 'original_created_at', 'originalCreatedAt')),
  }
}

const SEPARATOR = /\n\n---\n/

/** Splits a body at the first separator after its start: [comment, forwarded text]. */
export function splitComment(body: string, hasComment: boolean): [string | null, string] {
  if (!hasComment) return [null, body]
  const match = SEPARATOR.exec(body)
  if (!match || match.index === 0) return [null, body]
  return [body.slice(0, match.index), body.slice(match.index + match[0].length)]
}

function isTrue(value: unknown): boolean {
  return value === true || value === 'true' || value === 1 || value === '1'
}

function forwardOf(meta: Meta | null | undefined): Meta | null {
  const value = meta ? pick(meta, 'forwarded_from', 'forwardedFrom') : null
  return value && typeof value === 'object' ? value as Meta : null
}

/** The chain of a forwarded message, or null when it is not one. */
export function forwardChain(message: Pick<Message, 'content' | 'metadata'>): ForwardChain | null {
  let level = forwardOf(message.metadata)
  if (!level) return null
  const [comment, rest] = splitComment(message.content ?? '', isTrue(pick(message.metadata!, 'has_comment', 'hasComment')))
  const layers: ForwardLayer[] = []
  let text = rest
  for (let depth = 0; level && depth < 20; depth++) {
    const inner = forwardOf(level)
    if (!inner) {
      layers.push({ source: sourceOf(level), text })
      break
    }
    // This level's text holds its own forwarder's comment and the text forwarded before it.
    const [layerComment, innerText] = splitComment(text, isTrue(pick(level, 'has_comment', 'hasComment')))
    layers.push({ source: sourceOf(level), text: layerComment ?? '' })
    text = innerText
    level = inner
  }
  return { comment, layers }
}
