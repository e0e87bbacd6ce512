import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { convertKeys } from '../../realtime/keys'
import { createWsClient, type WsClientOptions } from '../../realtime/ws-client'
import { createTypingTracker } from '../../realtime/typing'
import { FakeWebSocket } from './support/fake-websocket'

const URL_ = 'wss://chat.example.com/ws'
const TOKEN = 'secret+token/='

function setup(options: Partial<WsClientOptions> = {}) {
  const logger = { log: vi.fn(), warn: vi.fn(), error: vi.fn() }
  const events: [string, unknown][] = []
  const client = createWsClient({
    url: URL_,
    token: TOKEN,
    WebSocketImpl: FakeWebSocket as unknown as typeof WebSocket,
    logger,
    ...options,
  })
  client.onEvent((event, payload) => events.push([event, payload]))
  const names = () => events.map(([e]) => e)
  const logged = () => [...logger.log.mock.calls, ...logger.warn.mock.calls, ...logger.error.mock.calls]
    .map(args => args.map(String).join(' '))
  return { client, events, names, logger, logged }
}

beforeEach(() => {
  vi.useFakeTimers()
  FakeWebSocket.reset()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('key conversion', () => {
  it.each([
    ['nested record members', { conversation_id: 'c', last_read: { last_read_at: 't', a_1: 1 } },
      { conversationId: 'c', lastRead: { lastReadAt: 't', a_1: 1 } }],
    ['lists element by element', { items: [{ user_id: 'u' }, 'x_y', 3] }, { items: [{ userId: 'u' }, 'x_y', 3] }],
    ['map keys of reactions and awards stay data', {
      reactions: { ':party_parrot:': ['u_1'], '👍': ['u2'] },
      metadata: { system_params: { target_user_id: 'u' }, awards: { 'plug_in:gold_star': ['u1'] } },
    }, {
      reactions: { ':party_parrot:': ['u_1'], '👍': ['u2'] },
      metadata: { systemParams: { targetUserId: 'u' }, awards: { 'plug_in:gold_star': ['u1'] } },
    }],
    ['count maps keep their ids', { unread_counts: { conv_abc: 2 } }, { unreadCounts: { conv_abc: 2 } }],
    ['mentions as a list is converted like any list', { mentions: ['u_1'] }, { mentions: ['u_1'] }],
    ['scalars and null unchanged', { a: null, b_c: 'd_e' }, { a: null, bC: 'd_e' }],
    ['members before the first renamed one keep their converted values, in order', {
      id: 'm', sender: { display_name: 'B' }, items: [{ user_id: 'u' }], reactions: { ':a_b:': [{ user_id: 'u' }] }, conversation_id: 'c', tail: { x_y: 1 },
    }, {
      id: 'm', sender: { displayName: 'B' }, items: [{ userId: 'u' }], reactions: { ':a_b:': [{ userId: 'u' }] }, conversationId: 'c', tail: { xY: 1 },
    }],
  ])('%s', (_name, input, expected) => {
    const converted = convertKeys(input)
    expect(converted).toEqual(expected)
    expect(Object.keys(converted as object)).toEqual(Object.keys(expected))
  })
})

describe('websocket client', () => {
  it('opens with the encoded token, logs the address without it and sends actions only while open', () => {
    const { client, names, logged } = setup()
    client.connect()
    const ws = FakeWebSocket.latest()
    expect(ws.url).toBe(`${URL_}?token=${encodeURIComponent(TOKEN)}`)
    client.subscribe('c1') // still opening: dropped
    ws.open()
    client.connect() // already open: no second socket
    expect(FakeWebSocket.instances).toHaveLength(1)
    client.subscribe('c2')
    client.sendTyping('c2', 'p1')
    client.sendTyping('c3')
    expect(ws.sent).toEqual([
      { action: 'subscribe', payload: { conversation_id: 'c2' } },
      { action: 'typing', payload: { conversation_id: 'c2', parent_id: 'p1' } },
      { action: 'typing', payload: { conversation_id: 'c3' } },
    ])
    expect(names()).toEqual(['connected'])
    expect(client.isConnected()).toBe(true)
    expect(logged().join('\n')).toContain(`[WS] Connected to ${URL_}`)
    expect(logged().join('\n')).not.toContain('secret')
  })

  it('handles every line of a frame in order, skipping blank and malformed ones', () => {
    const { client, events, logger } = setup()
    client.connect()
    const ws = FakeWebSocket.latest()
    ws.open()
    ws.frame([
      '{"event":"message","payload":{"conversation_id":"c1"}}',
      '',
      '{not json',
      '{"event":"typing","payload":{},"data":{"user_id":"u2"}}',
      '{"payload":{"x":1}}',
      '{"event":"pong"}',
    ].join('\n'))
    expect(events.slice(1)).toEqual([
      ['message', { conversationId: 'c1' }],
      ['typing', { userId: 'u2' }],
    ])
    expect(logger.warn.mock.calls[0]![0]).toBe('[WS] Failed to parse message:')
  })

  it('forces a reconnect 90 s after the open when the server never answers pings; a pong postpones it', () => {
    const { client, names } = setup()
    client.connect()
    const first = FakeWebSocket.latest()
    first.open()
    vi.advanceTimersByTime(60_000)
    expect(first.actions('ping')).toHaveLength(2)
    first.frame('{"event":"pong"}')
    vi.advanceTimersByTime(60_000)
    expect(FakeWebSocket.instances).toHaveLength(1)
    vi.advanceTimersByTime(30_000) // two more unanswered: dropped now
    expect(first.closedByClient).toBe(true)
    expect(names()).toEqual(['connected', 'disconnected'])
    vi.advanceTimersByTime(1000)
    expect(FakeWebSocket.instances).toHaveLength(2)
    // The dropped socket's late events are ignored.
    first.frame('{"event":"message","payload":{}}')
    first.serverClose()
    expect(names()).toEqual(['connected', 'disconnected'])
  })

  it('backs off 1, 2, 4, 8, 16 then 30 s and gives up after ten attempts; connect revives it', () => {
    const { client, events, names } = setup()
    client.connect()
    FakeWebSocket.latest().fail()
    const waits: number[] = []
    let elapsed = 0
    while (FakeWebSocket.instances.length < 11) {
      const before = FakeWebSocket.instances.length
      vi.advanceTimersByTime(1000)
      elapsed += 1000
      if (FakeWebSocket.instances.length > before) {
        waits.push(elapsed)
        elapsed = 0
        FakeWebSocket.latest().fail()
      }
      if (waits.length > 12) break
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000])
    expect(events.at(-1)).toEqual(['reconnect_failed', { attempts: 10 }])
    vi.advanceTimersByTime(120_000)
    expect(FakeWebSocket.instances).toHaveLength(11)
    expect(names().filter(n => n === 'error')).toHaveLength(11)
    client.connect()
    FakeWebSocket.latest().open()
    expect(client.isConnected()).toBe(true)
  })

  it('refreshes on 4001 and reconnects at once with the new token; refused again it backs off', async () => {
    const tokens = ['fresh-1', 'fresh-2', 'fresh-3']
    const onAuthError = vi.fn(async () => tokens.shift() ?? null)
    const { client } = setup({ onAuthError })
    client.connect()
    FakeWebSocket.latest().open()
    FakeWebSocket.latest().serverClose(4001)
    await vi.advanceTimersByTimeAsync(0)
    expect(FakeWebSocket.instances).toHaveLength(2)
    expect(FakeWebSocket.latest().url).toBe(`${URL_}?token=fresh-1`)
    // The new socket opens and is refused at once, without a frame: no tight loop.
    FakeWebSocket.latest().open()
    FakeWebSocket.latest().serverClose(4001)
    await vi.advanceTimersByTimeAsync(0)
    expect(FakeWebSocket.instances).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(2000)
    expect(FakeWebSocket.instances).toHaveLength(3)
    expect(FakeWebSocket.latest().url).toBe(`${URL_}?token=fresh-2`)
    // A socket the server talks on ends the streak.
    FakeWebSocket.latest().open()
    FakeWebSocket.latest().frame('{"event":"connected","payload":{"status":"online"}}')
    FakeWebSocket.latest().serverClose(4001)
    await vi.advanceTimersByTimeAsync(0)
    expect(FakeWebSocket.instances).toHaveLength(4)
  })

  it('a refused refresh on 4001 falls back to the ordinary back-off', async () => {
    const { client } = setup({ onAuthError: async () => null })
    client.connect()
    FakeWebSocket.latest().open()
    FakeWebSocket.latest().serverClose(4001)
    await vi.advanceTimersByTimeAsync(999)
    expect(FakeWebSocket.instances).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(FakeWebSocket.instances).toHaveLength(2)
  })

  it('disconnect stops keep-alive and reconnects and emits nothing', () => {
    const { client, names } = setup()
    client.connect()
    const ws = FakeWebSocket.latest()
    ws.open()
    client.disconnect()
    expect(ws.closedByClient).toBe(true)
    expect(client.isConnected()).toBe(false)
    vi.advanceTimersByTime(300_000)
    expect(FakeWebSocket.instances).toHaveLength(1)
    expect(ws.sent).toEqual([])
    expect(names()).toEqual(['connected'])
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('typing tracker', () => {
  it('keeps a typist while events come every 2 s and forgets them 3 s after the last', () => {
    const typing = createTypingTracker()
    typing.addTypingUser('c1', 'u2', 'Ben')
    vi.advanceTimersByTime(2000)
    typing.addTypingUser('c1', 'u2', 'Ben')
    vi.advanceTimersByTime(2000)
    expect(typing.getTypingUsers('c1')).toEqual([{ userId: 'u2', displayName: 'Ben' }])
    typing.addTypingUser('c1', 'u3', 'Chloé', 'p9')
    expect(typing.getThreadTypingUsers('p9')).toHaveLength(1)
    expect(typing.getTypingUsers('c1')).toHaveLength(1)
    vi.advanceTimersByTime(3000)
    expect(typing.getTypingUsers('c1')).toEqual([])
    expect(typing.getThreadTypingUsers('p9')).toEqual([])
    expect(typing.timerCount()).toBe(0)
  })

  it('sends one typing action per second across all conversations; cleanup stops every timer', () => {
    const typing = createTypingTracker(() => Date.now())
    const sent: string[] = []
    const client = { sendTyping: (id: string) => sent.push(id) }
    typing.sendTyping(client, 'c1')
    vi.advanceTimersByTime(500)
    typing.sendTyping(client, 'c2')
    vi.advanceTimersByTime(500)
    typing.sendTyping(client, 'c2')
    expect(sent).toEqual(['c1', 'c2'])
    for (let i = 0; i < 50; i++) typing.addTypingUser('c1', `u${i}`, `User ${i}`)
    typing.cleanup()
    expect(typing.timerCount()).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
    expect(typing.getTypingUsers('c1')).toEqual([])
  })
})
