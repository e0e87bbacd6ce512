// Messages store benchmarks: how often the append cut runs (lists grow to 350 before they are
// cut back to 300, so a cut is rare), and what the cached timelines weigh once the 8-conversation
// limit holds: the heap after loading 20 conversations of 300 messages against after 8.
// Run with --expose-gc (scripts/bench does); without it the heap figure is skipped.
import { createMessagesStore } from '../client/stores/messages/timeline'
import { createOutbox } from '../client/stores/messages/outbox'
import type { ApiClient } from '../client/api/client'
import type { Message } from '../client/api/messages'
import { fmtValue, report, spread } from './lib/stats'

const HISTORY = 400

function message(conversationId: string, n: number): Message {
  return {
    id: `${conversationId}-m${n}`,
    conversationId,
    senderId: `u${n % 7}`,
    sender: { id: `u${n % 7}`, displayName: `Member ${n % 7}`, avatarUrl: `/avatars/u${n % 7}.png`, status: 'online' },
    content: `Message ${n} of ${conversationId}: a line of ordinary chat text, about as long as most are.`,
    format: 'markdown',
    type: 'text',
    metadata: null,
    replyToId: null,
    quotedMessageId: null,
    quotedMessage: null,
    replyCount: 0,
    isEdited: false,
    editedAt: null,
    createdAt: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
    reactions: n % 5 === 0 ? { '👍': 2, ':party_parrot:': 1 } : {},
    myReactions: [],
    mentions: [],
    specialMentions: [],
    groupMentions: [],
    attachments: [],
  }
}

// Answers pages of a history of HISTORY messages per conversation, built fresh per request
// (as parsed JSON would be), so the store holds the only references.
function fakeApi(): ApiClient {
  const get = (path: string) => {
    const url = new URL(path, 'http://bench')
    const conversationId = decodeURIComponent(url.pathname.split('/')[4]!)
    const before = url.searchParams.get('before')
    const end = before ? Number(before.split('-m')[1]) - 1 : HISTORY
    const messages: Message[] = []
    for (let n = end; n > Math.max(0, end - 50); n--) messages.push(message(conversationId, n))
    return Promise.resolve({ messages })
  }
  return { get } as unknown as ApiClient
}

function memoryStorage(): Storage {
  const data = new Map<string, string>()
  return {
    getItem: k => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: k => void data.delete(k),
    clear: () => data.clear(),
    key: i => [...data.keys()][i] ?? null,
    get length() {
      return data.size
    },
  }
}

function newStore() {
  const api = fakeApi()
  const storage = memoryStorage()
  return createMessagesStore({ api: () => api }, {
    markRead: () => undefined,
    currentUserId: () => 'me',
    outbox: createOutbox('bench-outbox', () => storage),
  })
}

type Store = ReturnType<typeof newStore>

/** The latest page and older pages until `size` messages are loaded. */
async function load(store: Store, conversationId: string, size: number): Promise<void> {
  await store.fetchMessages(conversationId)
  while (store.getMessages(conversationId).length < size) {
    await store.fetchMessages(conversationId, store.getMessages(conversationId)[0]!.id)
  }
}

async function cuts(): Promise<void> {
  console.log('append cut: 1,000 live messages into an open conversation')
  const counts: number[] = []
  // Starting from each window size a user can be at: from a fresh latest page to a full window.
  for (const start of [50, 100, 150, 200, 250, 300]) {
    const store = newStore()
    await load(store, 'c', start)
    let cutsSeen = 0
    for (let i = 1; i <= 1000; i++) {
      const before = store.getMessages('c').length
      store.receiveLiveMessage(message('c', HISTORY + i), 'me')
      if (store.getMessages('c').length <= before) cutsSeen++
    }
    counts.push(cutsSeen)
  }
  const s = spread(counts)
  report('cuts per 1,000 appends', fmtValue(s), '≤ 20')
}

function heapUsed(): number {
  const gc = (globalThis as { gc?: () => void }).gc!
  for (let i = 0; i < 3; i++) gc()
  return process.memoryUsage().heapUsed
}

async function heap(): Promise<void> {
  console.log('cached timelines: 20 conversations of 300 messages loaded one after the other')
  if (typeof (globalThis as { gc?: unknown }).gc !== 'function') {
    console.log('  (skipped: run node with --expose-gc)')
    return
  }
  const ratios: number[] = []
  const at8: number[] = []
  const at20: number[] = []
  for (let run = 0; run < 5; run++) {
    const store = newStore()
    const base = heapUsed()
    for (let c = 1; c <= 8; c++) await load(store, `c${c}`, 300)
    const eight = heapUsed() - base
    for (let c = 9; c <= 20; c++) await load(store, `c${c}`, 300)
    const twenty = heapUsed() - base
    ratios.push(twenty / eight)
    at8.push(eight / 1024 / 1024)
    at20.push(twenty / 1024 / 1024)
    // Keeps the store alive until after the last measurement.
    if (store.getMessages('c20').length !== 300) throw new Error('c20 not loaded')
  }
  report('heap held after 8 conversations (MiB)', fmtValue(spread(at8), 2))
  report('heap held after 20 conversations (MiB)', fmtValue(spread(at20), 2))
  report('heap after 20 conversations ÷ after 8', fmtValue(spread(ratios), 3), '≤ 1.15')
}

await cuts()
console.log()
await heap()
