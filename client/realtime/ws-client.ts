// The low-level realtime client: one socket to a server's realtime URL, line-framed JSON in,
// one action per frame out, a keep-alive that notices a silent server, and a bounded back-off.
import { convertKeys } from './keys'

export const MAX_RECONNECT_ATTEMPTS = 10
export const RECONNECT_BASE_MS = 1000
export const RECONNECT_CAP_MS = 30_000
export const PING_INTERVAL_MS = 30_000
export const MAX_MISSED_PONGS = 2
/** Close code a server uses when it refuses the token. */
export const AUTH_CLOSE_CODE = 4001

export type RealtimeEventHandler = (event: string, payload: unknown) => void
/** Refreshes the session; resolves the new access token, or null when it could not. */
export type AuthErrorHandler = () => Promise<string | null>

export interface WsLogger {
  log: (...args: unknown[]) => void
  warn: (...args: unknown[]) => void
  error: (...args: unknown[]) => void
}

export interface WsClientOptions {
  url: string
  token: string
  onAuthError?: AuthErrorHandler
  WebSocketImpl?: typeof WebSocket
  logger?: WsLogger
}

export interface WsClient {
  connect: () => void
  disconnect: () => void
  subscribe: (conversationId: string) => void
  unsubscribe: (conversationId: string) => void
  sendTyping: (conversationId: string, parentId?: string | null) => void
  onEvent: (handler: RealtimeEventHandler | null) => void
  updateToken: (token: string) => void
  isConnected: () => boolean
}

export function reconnectDelay(attempts: number): number {
  return Math.min(RECONNECT_BASE_MS * 2 ** attempts, RECONNECT_CAP_MS)
}

/** Splits a frame into its documents; malformed lines are reported and skipped. */
export function parseFrame(frame: string, onBadLine: (line: string, error: unknown) => void): unknown[] {
  const documents: unknown[] = []
  for (const line of frame.split('\n')) {
    if (!line.trim()) continue
    try {
      documents.push(JSON.parse(line))
    }
    catch (error) {
      onBadLine(line, error)
    }
  }
  return documents
}

function isEmpty(value: unknown): boolean {
  if (value === undefined || value === null || value === '') return true
  return typeof value === 'object' && !Array.isArray(value) && Object.keys(value as object).length === 0
}

export function createWsClient(options: WsClientOptions): WsClient {
  const Impl = options.WebSocketImpl ?? globalThis.WebSocket
  const logger = options.logger ?? console
  const url = options.url
  let token = options.token
  let socket: WebSocket | null = null
  let attempts = 0
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null
  let pingTimer: ReturnType<typeof setInterval> | null = null
  let missedPongs = 0
  let closedOnRequest = false
  let connected = false
  let handler: RealtimeEventHandler | null = null
  // Refused tokens in a row without one frame from the server in between. A server that refuses
  // every socket while the REST refresh succeeds must not get a tight refresh-and-reconnect loop.
  let authRefusals = 0

  const emit = (event: string, payload: unknown) => {
    try {
      handler?.(event, payload)
    }
    catch (error) {
      logger.error('[WS] Event handler failed:', event, error)
    }
  }

  function send(action: string, payload: Record<string, unknown>): void {
    if (!socket || socket.readyState !== Impl.OPEN) return
    socket.send(JSON.stringify({ action, payload }))
  }

  function stopKeepAlive(): void {
    if (pingTimer) clearInterval(pingTimer)
    pingTimer = null
    missedPongs = 0
  }

  function startKeepAlive(): void {
    stopKeepAlive()
    pingTimer = setInterval(() => {
      if (missedPongs >= MAX_MISSED_PONGS) {
        logger.warn(`[WS] ${missedPongs} pongs missed, forcing reconnect`)
        forceReconnect()
        return
      }
      missedPongs++
      send('ping', {})
    }, PING_INTERVAL_MS)
  }

  function detach(ws: WebSocket): void {
    ws.onopen = null
    ws.onmessage = null
    ws.onclose = null
    ws.onerror = null
  }

  function forceReconnect(): void {
    if (closedOnRequest) return
    stopKeepAlive()
    if (socket) {
      detach(socket)
      try {
        socket.close()
      }
      catch { /* already closing */ }
    }
    socket = null
    connected = false
    emit('disconnected', null)
    scheduleReconnect()
  }

  function scheduleReconnect(): void {
    if (reconnectTimer) return
    if (closedOnRequest || attempts >= MAX_RECONNECT_ATTEMPTS) {
      emit('reconnect_failed', { attempts })
      return
    }
    const delay = reconnectDelay(attempts)
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null
      attempts++
      connect()
    }, delay)
  }

  function cancelReconnect(): void {
    if (reconnectTimer) clearTimeout(reconnectTimer)
    reconnectTimer = null
  }

  function handleFrame(data: unknown): void {
    if (typeof data !== 'string') return
    // Any frame shows the server accepted this socket's token.
    authRefusals = 0
    const documents = parseFrame(data, (line, error) => logger.warn('[WS] Failed to parse message:', line, error))
    for (const doc of documents) {
      if (!doc || typeof doc !== 'object') continue
      const { event, payload, data: alt } = doc as { event?: unknown, payload?: unknown, data?: unknown }
      if (typeof event !== 'string' || !event) continue
      if (event === 'pong') {
        missedPongs = 0
        continue
      }
      emit(event, convertKeys(isEmpty(payload) && alt !== undefined ? alt : payload))
    }
  }

  async function handleAuthClose(): Promise<void> {
    authRefusals++
    logger.warn('[WS] Auth error (4001), attempting token refresh')
    const fresh = await options.onAuthError!().catch(() => null)
    if (closedOnRequest) return
    if (fresh && authRefusals === 1) {
      token = fresh
      attempts = 0
      connect()
      return
    }
    if (fresh) token = fresh
    // Refused again right after a refresh: back off as for any failed attempt.
    attempts = Math.max(attempts, authRefusals - 1)
    scheduleReconnect()
  }

  function connect(): void {
    if (socket && (socket.readyState === Impl.OPEN || socket.readyState === Impl.CONNECTING)) return
    cancelReconnect()
    closedOnRequest = false
    let ws: WebSocket
    try {
      ws = new Impl(`${url}?token=${encodeURIComponent(token)}`)
    }
    catch (error) {
      logger.error('[WS] Error:', error)
      scheduleReconnect()
      return
    }
    socket = ws
    ws.onopen = () => {
      if (socket !== ws) {
        ws.close()
        return
      }
      logger.log('[WS] Connected to', url)
      attempts = 0
      connected = true
      startKeepAlive()
      emit('connected', null)
    }
    ws.onmessage = (message: MessageEvent) => {
      if (socket !== ws) return
      handleFrame(message.data)
    }
    ws.onerror = (event: Event) => {
      if (socket !== ws) return
      logger.error('[WS] Error:', event.type)
      emit('error', null)
    }
    ws.onclose = (event: CloseEvent) => {
      if (socket !== ws) return
      logger.log('[WS] Disconnected, code:', event.code)
      socket = null
      connected = false
      stopKeepAlive()
      emit('disconnected', null)
      if (closedOnRequest) return
      if (event.code === AUTH_CLOSE_CODE && options.onAuthError) void handleAuthClose()
      else scheduleReconnect()
    }
  }

  function disconnect(): void {
    closedOnRequest = true
    stopKeepAlive()
    cancelReconnect()
    if (socket) {
      const ws = socket
      socket = null
      detach(ws)
      try {
        ws.close()
      }
      catch { /* already closing */ }
    }
    connected = false
  }

  return {
    connect,
    disconnect,
    subscribe: id => send('subscribe', { conversation_id: id }),
    unsubscribe: id => send('unsubscribe', { conversation_id: id }),
    sendTyping: (id, parentId) => send('typing', parentId ? { conversation_id: id, parent_id: parentId } : { conversation_id: id }),
    onEvent: (next) => {
      handler = next
    },
    updateToken: (next) => {
      token = next
    },
    isConnected: () => connected,
  }
}
