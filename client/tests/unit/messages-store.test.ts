import { beforeEach, describe, expect, it, vi } from 'vitest'
import { computed } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import type { Message, MessageSender } from '../../api/messages'
import { createMessagesStore } from '../../stores/messages/timeline'
import { OUTBOX_ROWS_PER_CONVERSATION, createOutbox, localMessage } from '../../stores/messages/outbox'
import { createSessionFollower, routerMessageStore } from '../../realtime/message-glue'
import { useMessagesStore } from '../../stores/messages'
import { useWorkspaceStore } from '../../stores/workspace'
import { createFakeApi } from './support/fake-api'

const ME: MessageSender = { id: 'me', displayName: 'Ayşe' }
const BEN: MessageSender = { id: 'ben', displayName: 'Ben' }
const OUTBOX_KEY = 'outbox-test'

const msg = (n: number | string, extra: Partial<Message> = {}): Message => ({
  id: typeof n === 'number' ? `m${n}` : n,
  conversationId: 'c1',
  senderId: BEN.id,
  sender: BEN,
  content: `message ${n}`,
  format: 'markdown',
  type: 'text',
  metadata: null,
  replyToId: null,
  quotedMessageId: null,
  quotedMessage: null,
  replyCount: 0,
  isEdited: false,
  editedAt: null,
  createdAt: new Date(Date.UTC(2026, 0, 1) + (typeof n === 'number' ? n : 0) * 1000).toISOString(),
  reactions: null,
  myReactions: null,
  mentions: null,
  specialMentions: null,
  groupMentions: null,
  attachments: [],
  ...extra,
})

/** Messages from..to as the server answers a page: newest first. */
const page = (from: number, to: number, conversationId = 'c1') => ({
  messages: Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => msg(to - i, { conversationId })),
})

const path = (conversationId = 'c1', query = '') => `/api/v1/conversations/${conversationId}/messages?limit=50${query}`

function setup(user = { id: ME.id }) {
  const fake = createFakeApi()
  const markRead = vi.fn(() => Promise.resolve())
  const store = createMessagesStore({ api: () => fake.client }, {
    markRead,
    currentUserId: () => user.id,
    outbox: createOutbox(OUTBOX_KEY),
  })
  const ids = (conversationId = 'c1') => store.getMessages(conversationId).map(m => m.id)
  const local = () => store.getMessages('c1').filter(m => m.localState)
  /** Opens c1 with the messages 1..newest (the latest page of them). */
  async function open(newest = 3, conversationId = 'c1') {
    const done = store.fetchMessages(conversationId)
    await fake.answer('GET', path(conversationId), page(Math.max(1, newest - 49), newest, conversationId))
    await done
  }
  return { fake, store, ids, local, open, markRead }
}

beforeEach(() => {
  localStorage.clear()
})

describe('sending: the local row and the server copy become one row', () => {
  it.each([
    ['echo with the key, then the answer', true, 'echo-first'],
    ['echo without the key (content match), then the answer', false, 'echo-first'],
    ['answer, then the echo with the key', true, 'answer-first'],
    ['answer, then the echo without the key', false, 'answer-first'],
  ])('%s', async (_name, echoKey, order) => {
    const t = setup()
    await t.open(3)
    const sent = t.store.sendMessage('c1', ' hello ', { sender: ME })
    const row = t.local()[0]!
    expect(row).toMatchObject({ localState: 'sending', clientKey: row.id, content: ' hello ' })
    const post = t.fake.calls.find(c => c.method === 'POST')!
    expect(post.body).toEqual({ content: ' hello ', clientKey: row.id })

    const server = msg(4, { senderId: ME.id, sender: ME, content: 'hello', ...(echoKey ? { clientKey: row.id } : {}) })
    const echo = () => t.store.receiveLiveMessage({ ...server }, ME.id)
    if (order === 'echo-first') {
      echo()
      expect(t.ids()).toEqual(['m1', 'm2', 'm3', 'm4'])
      await t.fake.answer('POST', '/api/v1/conversations/c1/messages', { message: { ...server, clientKey: row.id } })
    }
    else {
      await t.fake.answer('POST', '/api/v1/conversations/c1/messages', { message: { ...server, clientKey: row.id } })
      echo()
    }
    expect(await sent).toMatchObject({ id: 'm4' })
    expect(t.ids()).toEqual(['m1', 'm2', 'm3', 'm4'])
    // The row's key stays, so the view keeps its node; nothing is left in the outbox.
    expect(t.store.getMessages('c1')[3]).toMatchObject({ clientKey: row.id })
    expect(t.store.getMessages('c1')[3]!.localState).toBeUndefined()
    expect(localStorage.getItem(OUTBOX_KEY)).toBeNull()
    // Own messages are not live arrivals.
    expect(t.store.getLiveArrivals('c1')).toBe(0)
  })

  it('matches identical texts in order, and a keyed copy exactly even when the server changed the text', async () => {
    const t = setup()
    await t.open(3)
    void t.store.sendMessage('c1', 'same', { sender: ME })
    void t.store.sendMessage('c1', 'same', { sender: ME })
    void t.store.sendMessage('c1', 'same', { sender: ME })
    const [a, b, c] = t.local().map(m => m.id)
    // Without keys: the earliest row still sending takes the copy.
    t.store.receiveLiveMessage(msg(4, { senderId: ME.id, sender: ME, content: 'same' }), ME.id)
    expect(t.store.getMessages('c1').slice(3).map(m => [m.id, m.clientKey])).toEqual([['m4', a], [b, b], [c, c]])
    // With a key: exactly that row, though a content match would have picked b.
    t.store.receiveLiveMessage(msg(5, { senderId: ME.id, sender: ME, content: 'same (normalised)', clientKey: c }), ME.id)
    expect(t.store.getMessages('c1').slice(3).map(m => [m.id, m.clientKey])).toEqual([['m4', a], [b, b], ['m5', c]])
    // Another device's keyed copy with the same text is another message, not b.
    t.store.receiveLiveMessage(msg(6, { senderId: ME.id, sender: ME, content: 'same', clientKey: 'local-elsewhere' }), ME.id)
    expect(t.ids().slice(3)).toEqual(['m4', b, 'm5', 'm6'])
  })

  it('keeps a failed row with its text, retries with the same key, and a lost answer after the echo is no failure', async () => {
    const t = setup()
    await t.open(3)
    const first = expect(t.store.sendMessage('c1', 'draft text', { sender: ME })).rejects.toMatchObject({ status: 500 })
    const id = t.local()[0]!.id
    await t.fake.fail('POST', '/api/v1/conversations/c1/messages')
    await first
    expect(t.local()).toMatchObject([{ id, localState: 'failed', content: 'draft text' }])

    const retry = t.store.retryLocalMessage(t.local()[0]!)
    expect(t.local()[0]!.localState).toBe('sending')
    expect(t.fake.calls.find(c => c.method === 'POST')!.body).toEqual({ content: 'draft text', clientKey: id })
    // The echo arrives and then the answer is lost: the message did land.
    t.store.receiveLiveMessage(msg(4, { senderId: ME.id, sender: ME, content: 'draft text', clientKey: id }), ME.id)
    await t.fake.fail('POST', '/api/v1/conversations/c1/messages', 0)
    expect(await retry).toMatchObject({ id: 'm4', clientKey: id })
    expect(t.ids()).toEqual(['m1', 'm2', 'm3', 'm4'])
    expect(t.local()).toEqual([])
  })

  it('sends without a local row with a quote, and ignores an empty body', async () => {
    const t = setup()
    await t.open(3)
    expect(await t.store.sendMessage('c1', ' <p> \n </p> ', { sender: ME })).toBeNull()
    const sent = t.store.sendMessage('c1', 'quoted', { sender: ME, quotedMessageId: 'm1' })
    expect(t.local()).toEqual([])
    expect(t.fake.sent.filter(s => s.startsWith('POST'))).toHaveLength(1)
    const body = t.fake.calls.at(-1)!.body as { clientKey: string }
    expect(body).toEqual({ content: 'quoted', quotedMessageId: 'm1', clientKey: expect.stringMatching(/^local-/) })
    await t.fake.answer('POST', '/api/v1/conversations/c1/messages', { message: msg(4, { senderId: ME.id, clientKey: body.clientKey }) })
    await sent
    expect(t.ids()).toEqual(['m1', 'm2', 'm3', 'm4'])
  })

  it('sends from a detached window without a local row, then shows the newest page', async () => {
    const t = setup()
    await pageBack(t, 400, 6)
    const sent = t.store.sendMessage('c1', 'from history', { sender: ME })
    expect(t.local()).toEqual([])
    await t.fake.answer('POST', '/api/v1/conversations/c1/messages', { message: msg(401, { senderId: ME.id }) })
    await t.fake.answer('GET', path(), page(352, 401))
    await sent
    expect([t.ids().at(-1), t.store.getHasNewer('c1')]).toEqual(['m401', false])
  })
})

describe('the outbox across a reload', () => {
  it('brings unsent rows back as failed, sends them once with their key, and forgets them after', async () => {
    const before = setup()
    await before.open(3)
    const failed = before.store.sendMessage('c1', 'refused', { sender: ME }).catch(() => undefined)
    await before.fake.fail('POST', '/api/v1/conversations/c1/messages', 503)
    await failed
    void before.store.sendMessage('c1', 'never answered', { sender: ME })
    const [refused, sending] = before.local().map(m => m.id)

    // The app starts again: the "sending" row has nobody sending it any more.
    const after = setup()
    await after.open(3)
    expect(after.local().map(m => [m.id, m.content, m.localState])).toEqual([
      [refused, 'refused', 'failed'],
      [sending, 'never answered', 'failed'],
    ])
    expect(after.ids().slice(0, 3)).toEqual(['m1', 'm2', 'm3'])

    const retried = after.store.retryLocalMessage(after.local()[0]!)
    expect(after.fake.calls.find(c => c.method === 'POST')!.body).toEqual({ content: 'refused', format: 'markdown', clientKey: refused })
    await after.fake.answer('POST', '/api/v1/conversations/c1/messages', { message: msg(4, { senderId: ME.id, sender: ME, content: 'refused', clientKey: refused }) })
    await retried
    after.store.discardLocalMessage(after.local()[0]!)
    expect(after.local()).toEqual([])
    expect(after.ids()).toEqual(['m1', 'm2', 'm3', 'm4'])

    const third = setup()
    await third.open(4)
    expect(third.local()).toEqual([])
  })

  it('drops a row whose send did land (the page has its key) and shows nobody else\'s rows', async () => {
    localStorage.setItem(OUTBOX_KEY, JSON.stringify({
      c1: [
        { id: 'local-landed', conversationId: 'c1', senderId: 'me', sender: ME, content: 'x', format: 'markdown', createdAt: '2026-01-01T00:00:00Z', localState: 'sending' },
        { id: 'local-other', conversationId: 'c1', senderId: 'zoe', sender: { id: 'zoe', displayName: 'Zoe' }, content: 'y', format: 'plain', createdAt: '2026-01-01T00:00:00Z', localState: 'failed' },
        { id: 'broken', conversationId: 'c1' },
      ],
    }))
    const t = setup()
    const done = t.store.fetchMessages('c1')
    await t.fake.answer('GET', path(), { messages: [msg(2, { senderId: ME.id, clientKey: 'local-landed' }), msg(1)] })
    await done
    expect(t.ids()).toEqual(['m1', 'm2'])
    expect(JSON.parse(localStorage.getItem(OUTBOX_KEY)!).c1.map((r: Message) => r.id)).toEqual(['local-other'])
  })
  it('keeps at most 50 rows per conversation, the newest, and stores no more than a row needs', () => {
    const outbox = createOutbox(OUTBOX_KEY)
    for (let i = 1; i <= OUTBOX_ROWS_PER_CONVERSATION + 5; i++) {
      outbox.put(localMessage({ id: `local-${i}`, conversationId: 'c1', sender: { ...ME, status: 'online' }, content: `text ${i}`, format: 'plain', createdAt: '2026-01-01T00:00:00Z', localState: 'failed' }))
    }
    const rows = outbox.rows('c1')
    expect([rows.length, rows[0]!.id, rows.at(-1)!.content]).toEqual([50, 'local-6', 'text 55'])
    expect(Object.keys(JSON.parse(localStorage.getItem(OUTBOX_KEY)!).c1[0]).sort())
      .toEqual(['content', 'conversationId', 'createdAt', 'format', 'id', 'localState', 'sender', 'senderId'])
  })

  it('forgets the timelines on sign-out but keeps the unsent text, failed, for the same user only', async () => {
    const user = { id: ME.id }
    const t = setup(user)
    await t.open(3)
    const sent = t.store.sendMessage('c1', 'in flight at sign-out', { sender: ME }).catch(() => undefined)
    const id = t.local()[0]!.id
    t.store.reset()
    expect([t.store.isLoaded('c1'), t.store.getMessages('c1').length]).toEqual([false, 0])
    // The answer of the old session changes nothing.
    await t.fake.fail('POST', '/api/v1/conversations/c1/messages', 401)
    await sent

    user.id = 'zoe'
    await t.open(3)
    expect(t.local()).toEqual([])
    t.store.reset()
    user.id = ME.id
    await t.open(3)
    expect(t.local().map(m => [m.id, m.localState])).toEqual([[id, 'failed']])
  })
})

/** Opens c1 on a history of `total` messages and pages back `pages` times. */
async function pageBack(t: ReturnType<typeof setup>, total: number, pages: number) {
  await t.open(total)
  for (let i = 0; i < pages; i++) {
    const oldest = t.ids()[0]!
    const n = Number(oldest.slice(1))
    const done = t.store.fetchMessages('c1', oldest)
    await t.fake.answer('GET', path('c1', `&before=${oldest}`), page(Math.max(1, n - 50), n - 1))
    await done
  }
}

describe('the detached window', () => {
  it('detaches past 300, counts live messages once without appending, loads newer pages and one more after live arrivals', async () => {
    const t = setup()
    await pageBack(t, 400, 6)
    // 350 were loaded: the oldest 300 stay.
    expect(t.ids()[0]).toBe('m51')
    expect(t.ids().at(-1)).toBe('m350')
    expect(t.store.getHasNewer('c1')).toBe(true)

    const live = msg(401)
    t.store.receiveLiveMessage(live, ME.id)
    t.store.receiveLiveMessage({ ...live }, ME.id)
    t.store.receiveLiveMessage(msg(402, { senderId: ME.id, sender: ME }), ME.id)
    t.store.receiveLiveMessage(msg(403, { type: 'system' }), ME.id)
    expect(t.store.getLiveArrivals('c1')).toBe(1)
    expect(t.ids()).toHaveLength(300)

    // A full page: still detached, the window slides to the newest 300.
    let done = t.store.fetchNewerMessages('c1')
    await t.fake.answer('GET', path('c1', '&after=m350'), page(351, 400))
    await done
    expect([t.ids()[0], t.ids().at(-1), t.store.getHasNewer('c1'), t.store.getHasMore('c1')]).toEqual(['m101', 'm400', true, true])

    // A short page after live arrivals: exactly one more load, then attached.
    done = t.store.fetchNewerMessages('c1')
    await t.fake.answer('GET', path('c1', '&after=m400'), page(401, 401))
    await t.fake.answer('GET', path('c1', '&after=m401'), page(402, 403))
    await done
    expect(t.fake.count('GET', path('c1', '&after=m403'))).toBe(0)
    expect(t.ids().at(-1)).toBe('m403')
    expect(t.store.getHasNewer('c1')).toBe(false)

    // Attached: live messages append again.
    t.store.receiveLiveMessage(msg(404), ME.id)
    expect(t.ids().at(-1)).toBe('m404')
    expect(t.store.getLiveArrivals('c1')).toBe(2)
  })

  it('attaches when the latest page loads again', async () => {
    const t = setup()
    await pageBack(t, 400, 6)
    t.store.receiveLiveMessage(msg(401), ME.id)
    const done = t.store.fetchMessages('c1')
    await t.fake.answer('GET', path(), page(352, 401))
    await done
    expect([t.ids()[0], t.ids().at(-1), t.store.getHasNewer('c1')]).toEqual(['m352', 'm401', false])
  })
})

describe('views follow the store', () => {
  it('recomputes what reads one conversation when it changes, and leaves others alone', async () => {
    const t = setup()
    await t.open(3)
    await t.open(2, 'c2')
    let runs = 0
    const c2 = computed(() => {
      runs++
      return t.store.getMessages('c2').length
    })
    const c1 = computed(() => [t.store.getMessages('c1').at(-1)?.reactions, t.store.getHasNewer('c1'), t.store.isLoadingKind('c1', 'latest')])
    expect([c1.value, c2.value, runs]).toEqual([[null, false, false], 2, 1])
    void t.store.toggleReaction('m3', '👍')
    expect(c1.value[0]).toEqual({ '👍': 1 })
    void t.store.fetchMessages('c1')
    expect(c1.value[2]).toBe(true)
    expect([c2.value, runs]).toEqual([2, 1])
    t.store.receiveLiveMessage(msg(3, { conversationId: 'c2' }), ME.id)
    expect([c2.value, runs]).toEqual([3, 2])
  })
})

describe('late pages are dropped', () => {
  it.each([
    ['an older page that lands after a latest reload', 'older'],
    ['a newer page that lands after a latest reload', 'newer'],
    ['a latest page overtaken by a later one', 'latest'],
  ])('%s', async (_name, kind) => {
    const t = setup()
    await pageBack(t, 400, kind === 'newer' ? 6 : 0)
    const oldest = t.ids()[0]!
    const newest = t.ids().at(-1)!
    const late = kind === 'older'
      ? t.store.fetchMessages('c1', oldest)
      : kind === 'newer' ? t.store.fetchNewerMessages('c1') : t.store.fetchMessages('c1')
    const reload = t.store.fetchMessages('c1')
    if (kind === 'latest') {
      const [first, second] = t.fake.calls.filter(c => c.path === path())
      second!.resolve(page(361, 410))
      await reload
      first!.resolve(page(351, 400))
    }
    else {
      await t.fake.answer('GET', path(), page(361, 410))
      await reload
      await t.fake.answer('GET', path('c1', kind === 'older' ? `&before=${oldest}` : `&after=${newest}`), kind === 'older' ? page(301, 350) : page(351, 400))
    }
    await late
    expect(t.ids()).toEqual(page(361, 410).messages.map(m => m.id).reverse())
    expect(t.store.isLoading.value).toBe(false)
  })

  it('drops an older page when the oldest row changed meanwhile, and runs one older load at a time', async () => {
    const t = setup()
    await t.open(100)
    const done = t.store.fetchMessages('c1', 'm51')
    void t.store.fetchMessages('c1', 'm51')
    expect(t.fake.count('GET', path('c1', '&before=m51'))).toBe(1)
    expect(t.store.isLoadingKind('c1', 'older')).toBe(true)
    t.store.removeMessage('m51', 'c1')
    await t.fake.answer('GET', path('c1', '&before=m51'), page(1, 50))
    await done
    expect(t.ids()[0]).toBe('m52')
    expect(t.store.isLoadingKind('c1', 'older')).toBe(false)
  })

  it('leaves the list as it was when a load fails, and reports it', async () => {
    const t = setup()
    await t.open(3)
    const done = expect(t.store.fetchMessages('c1')).rejects.toMatchObject({ status: 500 })
    await t.fake.fail('GET', path())
    await done
    expect(t.ids()).toEqual(['m1', 'm2', 'm3'])
    expect(t.store.isLoading.value).toBe(false)
  })
})

describe('local rows outlive cuts and eviction', () => {
  async function withFailedRow(t: ReturnType<typeof setup>, total: number) {
    await t.open(total)
    const sent = t.store.sendMessage('c1', 'keep me', { sender: ME }).catch(() => undefined)
    await t.fake.fail('POST', '/api/v1/conversations/c1/messages')
    await sent
    return t.local()[0]!.id
  }

  it('keeps them through the append cut at 350, moving one above the window to the end', async () => {
    const t = setup()
    const id = await withFailedRow(t, 3)
    for (let n = 4; n <= 351; n++) t.store.receiveLiveMessage(msg(n), ME.id)
    const list = t.store.getMessages('c1')
    expect(list.filter(m => !m.localState)).toHaveLength(300)
    expect([list[0]!.id, list.at(-1)!.id, list.at(-1)!.localState]).toEqual(['m52', id, 'failed'])
    expect(t.store.getHasMore('c1')).toBe(true)
    const older = t.store.fetchMessages('c1', 'm52')
    await t.fake.answer('GET', path('c1', '&before=m52'), page(2, 51))
    await older
    expect([t.ids()[0], t.ids().at(-1)]).toEqual(['m2', id])
  })

  it('keeps them through the older-page cut at 300, and later newer pages go before them', async () => {
    const t = setup()
    const id = await withFailedRow(t, 400)
    await pageBack(t, 400, 6)
    expect(t.store.getMessages('c1').filter(m => !m.localState)).toHaveLength(300)
    expect(t.ids().at(-1)).toBe(id)
    const done = t.store.fetchNewerMessages('c1')
    await t.fake.answer('GET', path('c1', '&after=m350'), page(351, 360))
    await done
    expect(t.ids().slice(-2)).toEqual(['m360', id])
  })

  it('evicts the least recently loaded of 9 conversations; returning refetches it with its unsent rows', async () => {
    const t = setup()
    const id = await withFailedRow(t, 3)
    for (let i = 2; i <= 8; i++) await t.open(2, `c${i}`)
    // c1 is used again, so c2 is the least recently loaded when a ninth opens.
    await t.open(3)
    await t.open(2, 'c9')
    expect(['c1', 'c2', 'c9'].map(c => t.store.isLoaded(c))).toEqual([true, false, true])
    expect(t.store.getMessages('c2')).toHaveLength(0)
    for (let i = 10; i <= 15; i++) await t.open(2, `c${i}`)
    expect(t.store.isLoaded('c1')).toBe(true)
    await t.open(2, 'c16')
    expect(t.store.isLoaded('c1')).toBe(false)
    expect(t.store.getHasMore('c1')).toBe(true)
    await t.open(3)
    expect(t.fake.count('GET', path('c1'))).toBe(3)
    expect(t.ids()).toEqual(['m1', 'm2', 'm3', id])
  })
})

describe('reactions', () => {
  async function reacting() {
    const t = setup()
    await t.open(3)
    t.store.updateMessage(msg(3, { reactions: { '👍': 2, ':party_parrot:': 1 }, myReactions: [] }))
    const m3 = () => t.store.getMessages('c1')[2]!
    return { ...t, m3 }
  }

  it('applies only the newest toggle\'s outcome when the first fails and the second succeeds', async () => {
    const t = await reacting()
    const add = t.store.toggleReaction('m3', '👍')
    expect(t.m3()).toMatchObject({ reactions: { '👍': 3, ':party_parrot:': 1 }, myReactions: ['👍'] })
    const remove = t.store.toggleReaction('m3', '👍')
    expect(t.m3()).toMatchObject({ reactions: { '👍': 2 }, myReactions: [] })
    await t.fake.fail('POST', '/api/v1/messages/m3/reactions')
    await add
    expect(t.m3().myReactions).toEqual([])
    await t.fake.answer('DELETE', `/api/v1/messages/m3/reactions?emoji=${encodeURIComponent('👍')}`,
      { message: msg(3, { reactions: { '👍': 2, ':party_parrot:': 1 }, myReactions: [] }) })
    await remove
    expect(t.m3()).toMatchObject({ reactions: { '👍': 2, ':party_parrot:': 1 }, myReactions: [] })
  })

  it('reverts a failed toggle and reports it; a count at 0 loses its key and chips keep their order', async () => {
    const t = await reacting()
    t.store.updateMessage(msg(3, { reactions: { '👍': 2, ':party_parrot:': 1 }, myReactions: [':party_parrot:'] }))
    const add = t.store.toggleReaction('m3', '👍')
    expect(Object.entries(t.m3().reactions!)).toEqual([['👍', 3], [':party_parrot:', 1]])
    await t.fake.answer('POST', '/api/v1/messages/m3/reactions',
      { message: msg(3, { reactions: { '👍': 3, ':party_parrot:': 1 }, myReactions: ['👍', ':party_parrot:'] }) })
    await add
    const remove = expect(t.store.toggleReaction('m3', ':party_parrot:')).rejects.toMatchObject({ status: 403 })
    expect(t.m3()).toMatchObject({ reactions: { '👍': 3 }, myReactions: ['👍'] })
    expect(Object.keys(t.m3().reactions!)).toEqual(['👍'])
    await t.fake.fail('DELETE', '/api/v1/messages/m3/reactions?emoji=%3Aparty_parrot%3A', 403)
    await remove
    expect(t.m3()).toMatchObject({ reactions: { '👍': 3, ':party_parrot:': 1 }, myReactions: ['👍', ':party_parrot:'] })
  })

  it('caches details for 200 messages and drops an answer that an invalidation overtook', async () => {
    const t = setup()
    const details = (id: string) => ({ reactions: [{ emoji: '👍', count: 1, users: [{ id, displayName: id }] }] })
    for (let i = 0; i <= 200; i++) {
      const loaded = t.store.fetchReactionDetails(`m${i}`)
      await t.fake.answer('GET', `/api/v1/messages/m${i}/reactions`, details(`u${i}`))
      await loaded
    }
    void t.store.fetchReactionDetails('m200')
    void t.store.fetchReactionDetails('m1')
    expect(t.fake.count('GET', '/api/v1/messages/m200/reactions')).toBe(1)
    expect(t.fake.count('GET', '/api/v1/messages/m1/reactions')).toBe(1)
    void t.store.fetchReactionDetails('m0')
    expect(t.fake.count('GET', '/api/v1/messages/m0/reactions')).toBe(2)

    const stale = t.store.fetchReactionDetails('m300')
    t.store.invalidateReactionCache('m300')
    await t.fake.answer('GET', '/api/v1/messages/m300/reactions', details('old'))
    await stale
    void t.store.fetchReactionDetails('m300')
    expect(t.fake.count('GET', '/api/v1/messages/m300/reactions')).toBe(2)
  })
})

describe('edits, deletes, receipts and senders', () => {
  it('edits keep the row key, deletes remove, bulk deletes remove only what the server deleted', async () => {
    const t = setup()
    await t.open(4)
    t.store.addMessage(msg(5, { clientKey: 'local-k' }))
    const edit = t.store.editMessage('m5', 'changed')
    expect(t.fake.calls.at(-1)).toMatchObject({ method: 'PUT', path: '/api/v1/messages/m5', body: { content: 'changed' } })
    await t.fake.answer('PUT', '/api/v1/messages/m5', { message: msg(5, { content: 'changed', isEdited: true }) })
    await edit
    expect(t.store.getMessages('c1')[4]).toMatchObject({ content: 'changed', isEdited: true, clientKey: 'local-k' })

    const bulk = t.store.bulkDeleteMessages('c1', ['m1', 'm2', 'm3'])
    await t.fake.answer('POST', '/api/v1/conversations/c1/messages/bulk-delete', { deletedIds: ['m1', 'm3'], skippedIds: ['m2'] })
    expect(await bulk).toEqual({ deletedIds: ['m1', 'm3'], skippedIds: ['m2'] })
    const removal = expect(t.store.deleteMessage('m4', 'c1')).rejects.toMatchObject({ status: 403 })
    await t.fake.fail('DELETE', '/api/v1/messages/m4', 403)
    await removal
    expect(t.ids()).toEqual(['m2', 'm4', 'm5'])
  })

  it('upserts receipts by user, updates every cached copy of a sender, and marks read ignoring failures', async () => {
    const t = setup()
    await t.open(2)
    await t.open(2, 'c2')
    const receipts = t.store.fetchReadReceipts('c1')
    await t.fake.answer('GET', '/api/v1/conversations/c1/read-receipts', { readReceipts: [{ userId: 'ben', displayName: 'Ben', lastReadAt: null }] })
    await receipts
    const glue = routerMessageStore(t.store, () => ME.id)
    glue.handleReadReceiptEvent!({ conversationId: 'c1', user: { id: 'ben', displayName: 'Ben B' }, lastReadAt: '2026-01-02T00:00:00Z' })
    glue.handleReadReceiptEvent!({ conversationId: 'c1', userId: 'zoe', lastReadAt: '2026-01-03T00:00:00Z' })
    expect(t.store.getReadReceipts('c1').map(r => [r.userId, r.displayName, r.lastReadAt])).toEqual([
      ['ben', 'Ben B', '2026-01-02T00:00:00Z'],
      ['zoe', '', '2026-01-03T00:00:00Z'],
    ])

    const rowsBefore = t.store.getMessages('c1')
    glue.updateSenderStatus!('ben', { status: 'away', statusEmoji: '🌴', statusText: null })
    glue.updateSenderStatus!('ben', { status: 'online' })
    // presence is kept per person: no row changes, every copy of the sender reads the latest
    expect(t.store.getMessages('c1')).toBe(rowsBefore)
    glue.updateSenderAvatar!('ben', '/a.png')
    for (const c of ['c1', 'c2']) {
      expect(t.store.getMessages(c).map(m => t.store.senderWithPresence(m.sender))).toEqual(
        Array(2).fill({ ...BEN, status: 'online', statusEmoji: '🌴', statusText: null, avatarUrl: '/a.png' }))
    }
    glue.removeMessage!('c2', 'm1')
    expect(t.ids('c2')).toEqual(['m2'])
    // the rows moved: the next change still finds the sender's row
    glue.updateSenderAvatar!('ben', '/b.png')
    glue.updateSenderStatus!('ben', { status: 'dnd' })
    expect(t.store.getMessages('c2').map(m => [m.id, m.sender.avatarUrl, t.store.senderWithPresence(m.sender).status])).toEqual([['m2', '/b.png', 'dnd']])

    t.markRead.mockReturnValueOnce(Promise.reject(new Error('offline')))
    await expect(glue.markAsRead!('c1')).resolves.toBeUndefined()
    expect(t.markRead).toHaveBeenCalledWith('c1')
  })

  it('takes the realtime reaction form, keeps what only the reader knows, and leaves unbroadcast replies to their thread', async () => {
    const t = setup()
    await t.open(2)
    const glue = routerMessageStore(t.store, () => ME.id)
    t.store.updateMessage(msg(2, { isBookmarked: true, isFollowing: true, hasUnreadReplies: true, replyCount: 1 }))
    glue.updateMessage!({ ...msg(2), content: 'edited', isBookmarked: false, isFollowing: false, hasUnreadReplies: false, replyCount: 2 } as never)
    expect(t.store.getMessages('c1')[1]).toMatchObject({ content: 'edited', replyCount: 2, isBookmarked: true, isFollowing: true, hasUnreadReplies: true })
    glue.receiveLiveMessage!({ ...msg(3), reactions: { ':a_b:': ['me', 'ben'] }, myReactions: undefined } as never)
    glue.receiveLiveMessage!({ ...msg(4), replyToId: 'm1' } as never)
    glue.receiveLiveMessage!({ ...msg(5), replyToId: 'm1', isBroadcast: true } as never)
    expect(t.ids()).toEqual(['m1', 'm2', 'm3', 'm5'])
    expect(t.store.getMessages('c1')[2]).toMatchObject({ reactions: { ':a_b:': 2 }, myReactions: [':a_b:'] })
  })
})

describe('when the cached timelines go', () => {
  it.each([
    ['sign-out (user and token gone)', [['me', true], [null, false]], [false, true]],
    ['a lapsed session that comes back', [['me', true], [null, true], ['me', true]], [false, false, false]],
    ['someone else after a lapse', [['me', true], [null, true], ['zoe', true]], [false, false, true]],
    ['first sign-in, and again after a sign-out', [[null, false], ['me', true], [null, false], ['me', true]], [false, false, true, false]],
  ] as [string, [string | null, boolean][], boolean[]][])('%s', (_name, steps, resets) => {
    const follow = createSessionFollower()
    expect(steps.map(([user, token]) => follow(user, token))).toEqual(resets)
  })
})

describe('the store of a server', () => {
  it('is one per server, reads as plain values, and marking read zeroes the workspace counts', async () => {
    setActivePinia(createPinia())
    const sent: string[] = []
    vi.stubGlobal('fetch', vi.fn(async (url: string, init?: RequestInit) => {
      sent.push(`${init?.method ?? 'GET'} ${url}`)
      return new Response(null, { status: 204 })
    }))
    try {
      const store = useMessagesStore('https://a.test')
      expect(useMessagesStore('https://a.test')).toBe(store)
      expect(useMessagesStore('https://b.test')).not.toBe(store)
      expect([store.isLoading, store.getMessages('c1'), store.getReadReceipts('c1')]).toEqual([false, [], []])
      const workspace = useWorkspaceStore('https://a.test')
      workspace.unreadCounts = { c1: 3, c2: 1 }
      await store.markAsRead('c1')
      expect(workspace.unreadCounts).toEqual({ c1: 0, c2: 1 })
      expect(sent).toEqual(['POST https://a.test/api/v1/conversations/c1/read'])
    }
    finally {
      vi.unstubAllGlobals()
    }
  })
})
