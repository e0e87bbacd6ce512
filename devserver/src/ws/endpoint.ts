import type { IncomingMessage, Server } from 'node:http'
import type { Duplex } from 'node:stream'
import { WebSocketServer, type RawData, type WebSocket } from 'ws'
import type { App } from '../app.ts'
import { authenticateAccessToken } from '../auth/tokens.ts'
import { chosenStatus } from '../api/views.ts'
import { isPlainObject, type JsonObject } from '../lib/json.ts'
import { canReadConversation } from '../store/access.ts'
import { newId } from '../store/ids.ts'
import { encodeEvent, type Connection } from './hub.ts'
import { connectionClosed, connectionOpened } from './presence.ts'

export const WS_PATH = '/ws'
export const CLOSE_AUTH_REFUSED = 4001
const MAX_FRAME_BYTES = 1024 * 1024

// A client action, after the frame was parsed. Features add entries.
export type ActionHandler = (ctx: { app: App, conn: Connection, payload: JsonObject }) => void

const reply = (conn: Connection, event: string, payload: unknown) => conn.send(encodeEvent(event, payload))

function conversationIdOf(payload: JsonObject): string | null {
  const id = payload['conversation_id']
  return typeof id === 'string' && id !== '' ? id : null
}

// A conversation the connection's user may follow, or null after telling
// the client why not.
function readableConversation(app: App, conn: Connection, payload: JsonObject) {
  const id = conversationIdOf(payload)
  if (!id) {
    reply(conn, 'error', { message: 'conversation_id is required' })
    return null
  }
  const conversation = app.store.conversations.get(id)
  if (!conversation || !canReadConversation(app.store, conn.userId, conversation)) {
    reply(conn, 'error', { message: 'Conversation not found', conversationId: id })
    return null
  }
  return conversation
}

export const actions: Record<string, ActionHandler> = {
  ping: ({ app, conn }) => {
    if (app.config.answerPings) reply(conn, 'pong', {})
  },

  subscribe: ({ app, conn, payload }) => {
    const conversation = readableConversation(app, conn, payload)
    if (!conversation) return
    conn.subscriptions.add(conversation.id)
    reply(conn, 'subscribed', { conversationId: conversation.id })
  },

  unsubscribe: ({ conn, payload }) => {
    const id = conversationIdOf(payload)
    if (!id) return reply(conn, 'error', { message: 'conversation_id is required' })
    conn.subscriptions.delete(id)
    reply(conn, 'unsubscribed', { conversationId: id })
  },

  typing: ({ app, conn, payload }) => {
    const conversation = readableConversation(app, conn, payload)
    if (!conversation) return
    const user = app.store.users.get(conn.userId)
    const parentId = typeof payload['parent_id'] === 'string' ? payload['parent_id'] : null
    app.hub.toConversation(conversation.id, 'typing', {
      userId: conn.userId, conversationId: conversation.id, displayName: user?.displayName ?? '', parentId,
    }, { exceptUserId: conn.userId })
  },
}

function handleFrame(app: App, conn: Connection, text: string): void {
  // One action per frame is the rule; tolerate several on separate lines.
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue
    let doc: unknown
    try {
      doc = JSON.parse(line)
    }
    catch {
      reply(conn, 'error', { message: 'Malformed JSON' })
      continue
    }
    if (!isPlainObject(doc) || typeof doc['action'] !== 'string') {
      reply(conn, 'error', { message: 'Expected {"action": ..., "payload": ...}' })
      continue
    }
    const handler = Object.hasOwn(actions, doc['action']) ? actions[doc['action']] : undefined
    if (!handler) {
      reply(conn, 'error', { message: `Unknown action: ${doc['action']}` })
      continue
    }
    handler({ app, conn, payload: isPlainObject(doc['payload']) ? doc['payload'] : {} })
  }
}

// Serves /ws on the API listener. The token travels in the query string; a
// refused token still completes the handshake so that the client sees the
// 4001 close code it reacts to (an HTTP refusal would only show as 1006).
export function attachWebSocket(server: Server, app: App): WebSocketServer {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES })

  server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? '/', 'http://localhost')
    if (url.pathname !== WS_PATH) {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n')
      return
    }
    void upgrade(app, wss, req, socket, head)
  })
  return wss
}

// A test fault on "/ws" may delay or hold the handshake, refuse it with a
// plain HTTP status, or drop the connection.
async function upgrade(app: App, wss: WebSocketServer, req: IncomingMessage, socket: Duplex, head: Buffer): Promise<void> {
  const url = new URL(req.url ?? '/', 'http://localhost')
  if (app.testMode) {
    const outcome = await app.faults.apply('GET', WS_PATH, 'ws')
    if (outcome && 'drop' in outcome) {
      socket.destroy()
      return
    }
    if (outcome) {
      socket.end(`HTTP/1.1 ${outcome.status} Injected fault\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`)
      return
    }
    if (socket.destroyed) return
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    const auth = authenticateAccessToken(app, url.searchParams.get('token'))
    if (!auth) {
      ws.close(CLOSE_AUTH_REFUSED, 'Invalid or expired token')
      return
    }
    const conn = wrap(ws, auth.user.id, auth.session.id)
    const store = app.store
    // The greeting comes first: the user's own status, then what peers hear.
    reply(conn, 'connected', { status: chosenStatus(auth.user) })
    connectionOpened(app, conn)
    ws.on('message', (data, isBinary) => {
      if (isBinary) return reply(conn, 'error', { message: 'Binary frames are not supported' })
      handleFrame(app, conn, rawText(data))
    })
    ws.on('close', () => connectionClosed(app, conn, store))
    ws.on('error', () => connectionClosed(app, conn, store))
  })
}

function rawText(data: RawData): string {
  if (Array.isArray(data)) return Buffer.concat(data).toString('utf8')
  return Buffer.isBuffer(data) ? data.toString('utf8') : Buffer.from(new Uint8Array(data)).toString('utf8')
}

function wrap(ws: WebSocket, userId: string, sessionId: string): Connection {
  return {
    id: newId(),
    userId,
    sessionId,
    subscriptions: new Set(),
    send: (frame) => {
      if (ws.readyState === ws.OPEN) ws.send(frame)
    },
    close: (code, reason) => ws.close(code, reason),
  }
}
