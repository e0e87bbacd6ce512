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

  add(conn: Connection): void {
    this.connections.set(conn.id, conn)
  }

  remove(conn: Connection): void {
    this.connections.delete(conn.id)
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

  toConversation(conversationId: Id, event: string, payload: unknown, opts: { exceptUserId?: Id } = {}): number {
    const targets = this.select({ conversationId }).filter(c => c.userId !== opts.exceptUserId)
    return this.sendFrame(targets, encodeEvent(event, payload))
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
