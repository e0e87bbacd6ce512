// Presence and status benchmarks: what the auto-away monitor writes and sends under a flood of
// activity, what a presence storm costs with many cached messages against few (members, direct
// partners and cached senders all change), how many requests concurrent profile reads make, and
// how many tints one generated picture address costs. Counting scenarios run on a fake clock.
import { createAutoAwayMonitor } from '../client/utils/auto-away'
import { createMessagesStore } from '../client/stores/messages/timeline'
import { createOutbox } from '../client/stores/messages/outbox'
import { routerMessageStore } from '../client/realtime/message-glue'
import { createWorkspaceState } from '../client/stores/workspace/state'
import { workspaceOperations } from '../client/stores/workspace/workspaces'
import { createProfileCache } from '../client/stores/profiles'
import { loadTint, tintComputations } from '../client/utils/avatar'
import type { ApiClient } from '../client/api/client'
import type { Message } from '../client/api/messages'
import type { StatusUpdate } from '../client/api/auth'
import { fmtValue, installFakeClock, repeated, report, spread } from './lib/stats'

const URL = 'https://chat.example.com'
const STATUSES = ['online', 'away', 'busy', 'dnd', 'offline']

function memoryStorage(onWrite: () => void = () => {}): Storage {
  const data = new Map<string, string>()
  return {
    getItem: k => data.get(k) ?? null,
    setItem: (k, v) => {
      onWrite()
      data.set(k, v)
    },
    removeItem: k => void data.delete(k),
    clear: () => data.clear(),
    key: i => [...data.keys()][i] ?? null,
    get length() {
      return data.size
    },
  }
}

async function autoAway(): Promise<void> {
  console.log('auto-away: 10,000 activity events over 60 simulated seconds')
  const figures = await repeated(5, async () => {
    const out: Record<string, number> = {}
    for (const status of ['online', 'away']) {
      const clock = installFakeClock()
      let writes = 0
      let requests = 0
      const target = new EventTarget()
      const monitor = createAutoAwayMonitor({
        serverUrl: URL,
        status: () => status,
        send: async (_update: StatusUpdate) => {
          requests++
        },
        storage: memoryStorage(() => writes++),
        target,
        now: () => Date.now(),
        logger: { warn: () => {} },
      })
      monitor.start()
      const events = ['mousemove', 'keydown', 'scroll', 'click', 'touchstart']
      for (let i = 0; i < 10_000; i++) {
        target.dispatchEvent(new Event(events[i % events.length]!))
        await clock.advance(6)
      }
      monitor.stop()
      clock.restore()
      out[`writes ${status}`] = writes
      out[`requests ${status}`] = requests
    }
    return out
  })
  report('storage writes (online)', fmtValue(figures['writes online']!), '≤ 2')
  report('requests while online', fmtValue(figures['requests online']!), '0')
  report('requests while away', fmtValue(figures['requests away']!), '≤ 2')
}

function message(conversationId: string, n: number, senders: number): Message {
  const sender = `u${n % senders}`
  return {
    id: `${conversationId}-m${n}`, conversationId, senderId: sender,
    sender: { id: sender, displayName: `Member ${sender}`, avatarUrl: null, status: 'online' },
    content: `Message ${n}`, format: 'markdown', type: 'text', metadata: null, replyToId: null, quotedMessageId: null,
    quotedMessage: null, replyCount: 0, isEdited: false, editedAt: null,
    createdAt: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
    reactions: {}, myReactions: [], mentions: [], specialMentions: [], groupMentions: [], attachments: [],
  }
}

/** Stores holding `cached` messages (in conversations of up to 300) and 200 members, 50 of them with a direct conversation. */
async function stormStores(cached: number) {
  const perConversation = Math.min(300, cached)
  const conversations = Math.ceil(cached / perConversation)
  const get = (path: string) => {
    const id = decodeURIComponent(new globalThis.URL(path, 'http://bench').pathname.split('/')[4]!)
    const messages: Message[] = []
    for (let n = perConversation; n > 0; n--) messages.push(message(id, n, 50))
    return Promise.resolve({ messages })
  }
  const api = { get } as unknown as ApiClient
  const messages = createMessagesStore({ api: () => api }, {
    markRead: () => undefined,
    currentUserId: () => 'me',
    outbox: createOutbox('bench-outbox', () => memoryStorage()),
  })
  // One request answers a whole conversation: the store keeps what a page gives.
  for (let c = 0; c < conversations; c++) {
    await messages.fetchMessages(`c${c}`)
    while (messages.getMessages(`c${c}`).length < perConversation) {
      await messages.fetchMessages(`c${c}`, messages.getMessages(`c${c}`)[0]!.id)
    }
  }
  const glue = routerMessageStore(messages, () => 'me')
  const ws = createWorkspaceState('bench')
  const ops = workspaceOperations({ serverUrl: URL, serverKey: 'bench', api: () => api }, ws)
  ws.state.members.value = Array.from({ length: 200 }, (_, i) => ({ userId: `u${i}`, role: 'member', user: { id: `u${i}`, displayName: `Member ${i}`, status: 'online' } }))
  ws.state.conversations.value = Array.from({ length: 50 }, (_, i) => ({
    id: `d${i}`, type: 'direct', name: null, slug: `d${i}`, dmPartner: { id: `u${i}`, displayName: `Member ${i}`, status: 'online' },
  })) as never
  const total = Array.from({ length: conversations }, (_, c) => messages.getMessages(`c${c}`).length).reduce((a, b) => a + b, 0)
  return { glue, ops, total }
}

async function storm(): Promise<void> {
  console.log('presence storm: 1,000 events/s for 10 s (members, direct partners, cached senders)')
  const perEvent = async (cached: number) => {
    const { glue, ops, total } = await stormStores(cached)
    const durations: number[] = []
    for (let i = 0; i < 10_000; i++) {
      const userId = `u${i % 50}`
      const status = STATUSES[(i / 50 | 0) % STATUSES.length]!
      // Each event is its own task, as the socket delivers it. CPU time of this process, so
      // other work on a shared machine does not count as a long task.
      const start = process.cpuUsage()
      ops.updateMemberPresence(userId, { status })
      glue.updateSenderStatus!(userId, { status })
      const used = process.cpuUsage(start)
      durations.push((used.user + used.system) / 1000)
    }
    const sorted = [...durations].sort((a, b) => a - b)
    return { total, long: durations.filter(d => d > 50).length, median: sorted[sorted.length >> 1]!, mean: durations.reduce((a, b) => a + b, 0) / durations.length }
  }
  const ratios: number[] = []
  const long: number[] = []
  let sizes = ''
  for (let r = 0; r < 5; r++) {
    const few = await perEvent(50)
    const many = await perEvent(2400)
    sizes = `${many.total} vs ${few.total} cached messages`
    ratios.push(many.mean / few.mean)
    long.push(few.long + many.long)
  }
  report(`tasks over 50 ms (${sizes})`, fmtValue(spread(long)), '0')
  report('per-event cost, 2,400 ÷ 50 cached messages', fmtValue(spread(ratios), 2), '≤ 2')
}

async function profilesAndTints(): Promise<void> {
  console.log('profile reads and avatar tints')
  const figures = await repeated(5, async () => {
    let requests = 0
    const api = {
      get: async () => {
        requests++
        await new Promise(resolve => setTimeout(resolve, 5))
        return { user: { id: 'ben', displayName: 'Ben', role: 'member' } }
      },
    } as unknown as ApiClient
    const cache = createProfileCache(() => api)
    await Promise.all(Array.from({ length: 20 }, () => cache.fetchProfile('ben', 'w1')))
    const before = tintComputations()
    const address = `${URL}/api/v1/avatars/generated/shapes/u-${Math.random()}.svg`
    await Promise.all(Array.from({ length: 100 }, () => loadTint(address, async () => [120, 80, 200, 255])))
    return { requests, tints: tintComputations() - before }
  })
  report('requests for 20 concurrent profile reads', fmtValue(figures.requests), '1')
  report('tint computations for 100 avatars of one address', fmtValue(figures.tints), '1')
}

await autoAway()
await storm()
await profilesAndTints()
