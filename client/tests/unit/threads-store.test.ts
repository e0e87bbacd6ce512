import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { Message, MessageSender } from '../../api/messages'
import { createMessagesStore } from '../../stores/messages/timeline'
import { createOutbox } from '../../stores/messages/outbox'
import { createFakeApi } from './support/fake-api'

const BEN: MessageSender = { id: 'ben', displayName: 'Ben' }

const msg = (id: string, extra: Partial<Message> = {}): Message => ({
  id,
  conversationId: 'c1',
  senderId: BEN.id,
  sender: BEN,
  content: `text of ${id}`,
  format: 'markdown',
  type: 'text',
  metadata: null,
  replyToId: null,
  quotedMessageId: null,
  quotedMessage: null,
  replyCount: 0,
  isEdited: false,
  editedAt: null,
  createdAt: '2026-01-01T00:00:00.000Z',
  reactions: null,
  myReactions: null,
  mentions: null,
  specialMentions: null,
  groupMentions: null,
  attachments: [],
  ...extra,
})
const reply = (id: string, parent = 'p1', extra: Partial<Message> = {}) => msg(id, { replyToId: parent, ...extra })

const threadPath = (parent: string, before = '') => `/api/v1/messages/${parent}/thread${before ? `?before=${before}` : ''}`

function setup() {
  const fake = createFakeApi()
  const read = {
    decrementUnreadThreadCount: vi.fn(),
    markThreadActivitiesRead: vi.fn(),
    recountActivities: vi.fn(() => Promise.resolve()),
    activeConversationId: () => 'c1',
  }
  const store = createMessagesStore({ api: () => fake.client }, {
    markRead: () => Promise.resolve(),
    currentUserId: () => 'me',
    outbox: createOutbox('outbox-threads-test'),
    threadRead: () => read,
  })
  const replyIds = (parent = 'p1') => store.getThreadReplies(parent).map(m => m.id)
  async function openThread(parent = 'p1', replies: Message[] = [reply('r1', parent)], hasMore = false) {
    const done = store.fetchThread(parent)
    await fake.answer('GET', threadPath(parent), { parent: msg(parent, { replyCount: replies.length }), replies, hasMore })
    await done
  }
  /** The conversation's timeline holding `ids` (newest last). */
  async function openTimeline(ids: Message[]) {
    const done = store.fetchMessages('c1')
    await fake.answer('GET', '/api/v1/conversations/c1/messages?limit=50', { messages: [...ids].reverse() })
    await done
  }
  return { fake, store, read, replyIds, openThread, openTimeline }
}

beforeEach(() => localStorage.clear())

describe('one requested thread at a time', () => {
  it('drops the answer for a thread left before it came, and keeps the newer one', async () => {
    const { fake, store, replyIds } = setup()
    const a = store.fetchThread('pa')
    const b = store.fetchThread('pb')
    await fake.answer('GET', threadPath('pb'), { parent: msg('pb'), replies: [reply('rb', 'pb')], hasMore: false })
    await fake.answer('GET', threadPath('pa'), { parent: msg('pa'), replies: [reply('ra', 'pa')], hasMore: true })
    await Promise.all([a, b])
    expect(replyIds('pa')).toEqual([])
    expect(store.getThreadParent('pa')).toBeNull()
    expect(replyIds('pb')).toEqual(['rb'])
    expect(store.threadLoading.value).toBe(false)
  })

  it('drops an older page that lands after the thread was closed, and guards paging', async () => {
    const { fake, store, replyIds, openThread } = setup()
    await openThread('p1', [reply('r5'), reply('r6')], true)
    const first = store.fetchOlderThreadReplies('p1')
    void store.fetchOlderThreadReplies('p1')
    expect(fake.count('GET', threadPath('p1', 'r5'))).toBe(1)
    store.clearThread()
    await fake.answer('GET', threadPath('p1', 'r5'), { replies: [reply('r3'), reply('r4')], hasMore: false })
    await first
    expect(replyIds()).toEqual([])
    expect(store.threadLoadingOlder.value).toBe(false)
  })

  it('prepends older replies without repeating one it holds', async () => {
    const { fake, store, replyIds, openThread } = setup()
    await openThread('p1', [reply('r5'), reply('r6')], true)
    const older = store.fetchOlderThreadReplies('p1')
    await fake.answer('GET', threadPath('p1', 'r5'), { replies: [reply('r4'), reply('r5')], hasMore: false })
    await older
    expect(replyIds()).toEqual(['r4', 'r5', 'r6'])
    expect(store.hasOlderThreadReplies('p1')).toBe(false)
    await store.fetchOlderThreadReplies('p1')
    expect(fake.calls).toHaveLength(0)
  })

  it('keeps a reply that arrived live while the first page was on its way', async () => {
    const { fake, store, replyIds } = setup()
    const done = store.fetchThread('p1')
    store.addThreadReply('p1', reply('r9'))
    await fake.answer('GET', threadPath('p1'), { parent: msg('p1'), replies: [reply('r1')], hasMore: false })
    await done
    expect(replyIds()).toEqual(['r1', 'r9'])
  })
})

describe('a sent reply is shown once', () => {
  it.each([
    ['answer first', false],
    ['event first', true],
  ])('%s: once in the thread, the parent counted once', async (_, eventFirst) => {
    const { fake, store, replyIds, openThread, openTimeline } = setup()
    await openTimeline([msg('p1', { replyCount: 1 })])
    await openThread('p1', [reply('r1')])
    const sent = store.sendThreadReply('p1', 'hello', { alsoSendToConversation: false, attachmentIds: [] })
    const mine = reply('r2', 'p1', { senderId: 'me', content: 'hello' })
    expect(fake.calls[0]!.body).toEqual({ content: 'hello' })
    if (eventFirst) {
      store.addThreadReply('p1', mine)
      store.setParentThreadInfo('p1', 2)
    }
    await fake.answer('POST', '/api/v1/messages/p1/replies', { message: mine })
    await expect(sent).resolves.toMatchObject({ id: 'r2' })
    if (!eventFirst) {
      store.addThreadReply('p1', mine)
      store.setParentThreadInfo('p1', 2)
    }
    expect(replyIds()).toEqual(['r1', 'r2'])
    expect(store.getMessages('c1').find(m => m.id === 'p1')!.replyCount).toBe(2)
  })

  it('puts a broadcast reply in the timeline once, whichever copy comes first', async () => {
    const { fake, store, replyIds, openThread, openTimeline } = setup()
    await openTimeline([msg('p1')])
    await openThread('p1', [])
    const broadcast = reply('r2', 'p1', { senderId: 'me', isBroadcast: true })
    const sent = store.sendThreadReply('p1', 'x', { alsoSendToConversation: true })
    expect(fake.calls[0]!.body).toEqual({ content: 'x', alsoSendToConversation: true })
    store.receiveLiveMessage(broadcast, 'me')
    await fake.answer('POST', '/api/v1/messages/p1/replies', { message: broadcast })
    await sent
    store.addThreadReply('p1', broadcast)
    expect(store.getMessages('c1').map(m => m.id)).toEqual(['p1', 'r2'])
    expect(replyIds()).toEqual(['r2'])
  })

  it('throws on a failed send and adds nothing', async () => {
    const { fake, store, replyIds, openThread } = setup()
    await openThread('p1', [])
    const failed = expect(store.sendThreadReply('p1', 'x')).rejects.toThrow()
    await fake.fail('POST', '/api/v1/messages/p1/replies', 500)
    await failed
    expect(replyIds()).toEqual([])
  })
})

describe('edits, deletions and thread info', () => {
  it('reach the reply lists and the cached parent', async () => {
    const { store, replyIds, openThread } = setup()
    await openThread('p1', [reply('r1'), reply('r2')])
    store.updateMessage(reply('r1', 'p1', { content: 'edited', isEdited: true }))
    store.updateMessage(msg('p1', { content: 'parent edited', replyCount: 2 }))
    store.removeMessage('r2', 'c1')
    expect(replyIds()).toEqual(['r1'])
    expect(store.getThreadReplies('p1')[0]!.content).toBe('edited')
    expect(store.getThreadParent('p1')).toMatchObject({ content: 'parent edited', replyCount: 1 })
    store.setParentThreadInfo('p1', 'bad', [{ id: 'ben', displayName: 'Ben' }])
    expect(store.getThreadParent('p1')).toMatchObject({ replyCount: 1, threadParticipants: [{ id: 'ben' }] })
  })
})

describe('following', () => {
  it('a reply follows and unfollows its parent, the request naming the parent; the thread\'s rows all carry the flag', async () => {
    const { fake, store, openThread, openTimeline } = setup()
    // r2 went to the conversation too ("also send"), so the timeline holds it.
    await openTimeline([msg('p1'), reply('r2'), msg('x1')])
    await openThread('p1', [reply('r1'), reply('r2')])
    const flags = () => [...store.getMessages('c1').map(m => `${m.id}:${m.isFollowing === true}`), ...store.getThreadReplies('p1').map(m => `${m.id}:${m.isFollowing === true}`)]
    const follow = store.followMessage('r1')
    await fake.answer('POST', '/api/v1/messages/p1/follow', {})
    await follow
    expect(flags()).toEqual(['p1:true', 'r2:true', 'x1:false', 'r1:true', 'r2:true'])
    expect(store.getThreadParent('p1')!.isFollowing).toBe(true)
    const failed = expect(store.unfollowMessage('r1')).rejects.toThrow()
    await fake.fail('DELETE', '/api/v1/messages/p1/follow', 500)
    await failed
    expect(store.getThreadParent('p1')!.isFollowing).toBe(true)
    const unfollow = store.unfollowMessage('r2')
    await fake.answer('DELETE', '/api/v1/messages/p1/follow', {})
    await unfollow
    expect(flags()).toEqual(['p1:false', 'r2:false', 'x1:false', 'r1:false', 'r2:false'])
  })
})

describe('reading a thread on activation', () => {
  it('lowers the conversation count only for a thread that was unread, then posts and recounts', async () => {
    const { fake, store, read, openThread } = setup()
    await openThread('p1', [])
    store.markThreadAsUnread('p1')
    expect(store.unreadThreadIds.value).toEqual(['p1'])

    const first = store.activateThread('p1')
    expect(read.decrementUnreadThreadCount).toHaveBeenCalledWith('c1')
    expect(read.markThreadActivitiesRead).toHaveBeenCalledWith('p1', true)
    expect(store.hasUnreadThread('p1')).toBe(false)
    expect(read.recountActivities).not.toHaveBeenCalled()
    await fake.answer('POST', '/api/v1/threads/p1/read', undefined)
    await first
    expect(read.recountActivities).toHaveBeenCalledTimes(1)

    // The same thread again, now read: nothing else is lowered; a failed POST still recounts.
    const again = store.activateThread('p1')
    await fake.fail('POST', '/api/v1/threads/p1/read', 500)
    await again
    expect(read.decrementUnreadThreadCount).toHaveBeenCalledTimes(1)
    expect(read.markThreadActivitiesRead).toHaveBeenLastCalledWith('p1', false)
    expect(read.recountActivities).toHaveBeenCalledTimes(2)
  })

  it('a conversation read with its threads drops the threads known to be in it', async () => {
    const { store, openTimeline, openThread } = setup()
    // Known from the timeline, from the open thread's answer, from the notification, and not at all.
    await openTimeline([msg('p1', { hasUnreadReplies: true }), msg('x1', { conversationId: 'c1' })])
    await openThread('p2', [])
    store.markThreadAsUnread('p2')
    store.markThreadAsUnread('p3', 'c1')
    store.markThreadAsUnread('p4', 'c2')
    store.markThreadAsUnread('p5')
    store.markConversationThreadsRead('c2')
    expect(store.unreadThreadIds.value).toEqual(['p1', 'p2', 'p3', 'p5'])
    store.markConversationThreadsRead('c1')
    expect(store.unreadThreadIds.value).toEqual(['p5'])
  })

  it('tells the realtime connection which thread is open', () => {
    const { store } = setup()
    const hook = { setActiveThread: vi.fn() }
    store.bindThreadRealtime(hook)
    store.setActiveThread('p1')
    store.setActiveThread(null)
    expect(hook.setActiveThread.mock.calls).toEqual([['p1'], [null]])
    expect(store.activeThreadId.value).toBeNull()
  })
})
