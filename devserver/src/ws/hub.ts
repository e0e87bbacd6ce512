import { toSnakeKeys } from '../lib/json.ts'
import type { Id } from '../store/types.ts'

// One open realtime socket, reduced to what the hub needs so that features
// and tests can publish without knowing the socket library.
export interface Connection {
  readonly id: string
  readonly userId: Id
  readonly sessionId: Id
  readonly subscriptions: Set<Id>
  send(frame: string): void
  close(code: number, reason: string): void
}

export interface Target {
  userId?: Id | undefined
  conversationId?: Id | undefined
}

export function encodeEvent(event: string, payload: unknown = {}): string {
  return JSON.stringify({ event, payload: toSnakeKeys(payload ?? {}) })
}

// Where features publish events. Delivery scopes:
// - conversation events reach the connections subscribed to it;
// - user events (mention, activity, reminder, conversation_added, ...) reach
//   every connection of that user, whatever it subscribed to;
// - broadcast reaches everyone (presence-like events filter before calling).
export class EventHub {
  private readonly connections = new Map<string, Connection>()
  // Asked at every conversation delivery: access can end (removal from the
  // workspace or the channel) while a socket is still subscribed.
  private readonly mayRead: (userId: Id, conversationId: Id) => boolean

  constructor(mayRead: (userId: Id, conversationId: Id) => boolean = () => true) {
    this.mayRead = mayRead
  }

  add(conn: Connection): void {
    this.connections.set(conn.id, conn)
  }

  // False when it was already gone (a socket reports both error and close).
  remove(conn: Connection): boolean {
    return this.connections.delete(conn.id)
  }

  list(): Connection[] {
    return [...this.connections.values()]
  }

  select(target: Target): Connection[] {
    return this.list().filter(c =>
      (target.userId === undefined || c.userId === target.userId)
      && (target.conversationId === undefined || c.subscriptions.has(target.conversationId)))
  }

  toUser(userId: Id, event: string, payload: unknown): number {
    return this.sendFrame(this.select({ userId }), encodeEvent(event, payload))
  }

  // A subscriber who may no longer read the conversation loses the
  // subscription instead of the event.
  toConversation(conversationId: Id, event: string, payload: unknown, opts: { exceptUserId?: Id } = {}): number {
    const targets = this.select({ conversationId }).filter((c) => {
      if (this.mayRead(c.userId, conversationId)) return c.userId !== opts.exceptUserId
      c.subscriptions.delete(conversationId)
      return false
    })
    return this.sendFrame(targets, encodeEvent(event, payload))
  }

  // The same event with a payload built for each subscriber's user (records
  // that carry the reader's own flags).
  toConversationEach(conversationId: Id, event: string, build: (userId: Id) => unknown): number {
    const targets = this.select({ conversationId }).filter((c) => {
      if (this.mayRead(c.userId, conversationId)) return true
      c.subscriptions.delete(conversationId)
      return false
    })
    const frames = new Map<Id, string>()
    for (const c of targets) {
      let frame = frames.get(c.userId)
      if (frame === undefined) {
        frame = encodeEvent(event, build(c.userId))
        frames.set(c.userId, frame)
      }
      c.send(frame)
    }
    return targets.length
  }

  // Ends subscriptions at once (a user left or was removed, or the
  // conversation is gone), without waiting for the next event to notice.
  unsubscribe(conversationId: Id, userId?: Id): number {
    let dropped = 0
    for (const c of this.select({ conversationId, userId })) {
      c.subscriptions.delete(conversationId)
      dropped++
    }
    return dropped
  }

  toAll(event: string, payload: unknown): number {
    return this.sendFrame(this.list(), encodeEvent(event, payload))
  }

  sendFrame(targets: readonly Connection[], frame: string): number {
    for (const c of targets) c.send(frame)
    return targets.length
  }

  close(targets: readonly Connection[], code: number, reason: string): number {
    for (const c of targets) c.close(code, reason)
    return targets.length
  }

  // A session that ends (sign-out, revocation) loses its sockets too.
  closeSession(sessionId: Id, code: number, reason: string): number {
    return this.close(this.list().filter(c => c.sessionId === sessionId), code, reason)
  }
}
