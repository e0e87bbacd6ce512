import { describe, expect, it } from 'vitest'
import { ACTIVITY_LIST_CAP, COUNT_THROTTLE_MS, createActivitiesStore } from '../../stores/activities/core'
import { normaliseActivity } from '../../api/activities'
import { createFakeApi } from './support/fake-api'

const WS = '/api/v1/workspaces/w1'
const COUNT = `${WS}/activities/unread-count`
const list = (query: string) => `${WS}/activities?limit=30${query}`

const activity = (id: string, extra: Record<string, unknown> = {}) => ({
  id, type: 'reaction', isRead: false, conversationId: 'c1', messageId: 'm1', metadata: {}, ...extra,
})
const inThread = (id: string, parentId: string, extra: Record<string, unknown> = {}) =>
  activity(id, { type: 'thread_reply', metadata: { parentId }, ...extra })

function setup() {
  const fake = createFakeApi()
  let clock = 0
  const store = createActivitiesStore(() => fake.client, { now: () => clock })
  const ids = () => store.activities.value.map(a => a.id)
  return { fake, store, ids, tick: (ms: number) => (clock += ms) }
}

describe('activity metadata', () => {
  it('keeps the snake_case key, converting camelCase only when it is absent', () => {
    expect(normaliseActivity({ id: 'a', type: 'quote', metadata: { parentId: 'p', contentPreview: 'x', content_preview: 'kept' } })!.metadata)
      .toEqual({ parent_id: 'p', content_preview: 'kept' })
    expect(normaliseActivity({ type: 'quote' })).toBeNull()
  })
})

describe('the list follows the filter in force', () => {
  it('filter A → B → A drops the first A answer', async () => {
    const { fake, store, ids } = setup()
    const first = store.fetchActivities('w1')
    const unread = store.setFilter('unread', 'w1')
    const back = store.setFilter('all', 'w1')
    await fake.answer('GET', list(''), { activities: [activity('old')], hasMore: true })
    await first
    expect(ids()).toEqual([])
    await fake.answer('GET', list('&unreadOnly=1'), { activities: [activity('u')], hasMore: false })
    await unread
    expect(ids()).toEqual([])
    await fake.answer('GET', list(''), { activities: [activity('new')], hasMore: false })
    await back
    expect(ids()).toEqual(['new'])
    expect(store.hasMore.value).toBe(false)
    expect(store.isLoading.value).toBe(false)
  })

  it('pages append without repeats; replies load groups and threads load nothing', async () => {
    const { fake, store, ids } = setup()
    const first = store.fetchActivities('w1')
    await fake.answer('GET', list(''), { activities: [activity('a3'), activity('a2')], hasMore: true })
    await first
    const next = store.fetchActivities('w1', { before: 'a2' })
    await fake.answer('GET', list('&before=a2'), { activities: [activity('a2'), activity('a1')], hasMore: false })
    await next
    expect(ids()).toEqual(['a3', 'a2', 'a1'])

    const replies = store.setFilter('replies', 'w1')
    expect(store.activities.value).toEqual([])
    await fake.answer('GET', `${WS}/activities/thread-groups?limit=30`, { groups: [{ activity: inThread('t1', 'p1'), unreadCount: 2, replyCount: 5 }], hasMore: false })
    await replies
    expect(store.threadGroups.value).toMatchObject([{ unreadCount: 2, replyCount: 5 }])
    await store.setFilter('threads', 'w1')
    expect(fake.calls).toHaveLength(0)
  })
})

describe('realtime activities', () => {
  it('counts and lists each id once, and cuts the list at its cap', () => {
    const { store, ids } = setup()
    store.addActivity(activity('a1'))
    store.addActivity(activity('a1'))
    store.addActivity(activity('a2', { isRead: true }))
    expect(ids()).toEqual(['a2', 'a1'])
    expect(store.unreadCount.value).toBe(1)
    store.hasMore.value = false
    for (let i = 0; i < ACTIVITY_LIST_CAP + 10; i++) store.addActivity(activity(`b${i}`))
    expect(store.activities.value).toHaveLength(ACTIVITY_LIST_CAP)
    expect(store.activities.value[0]!.id).toBe(`b${ACTIVITY_LIST_CAP + 9}`)
    expect(store.hasMore.value).toBe(true)
    expect(store.unreadCount.value).toBe(ACTIVITY_LIST_CAP + 11)
  })

  it.each([
    ['unread', [activity('r', { isRead: true }), activity('u')], ['u']],
    ['mentions', [activity('r'), activity('m', { type: 'mention' }), activity('q', { type: 'quote' })], ['q', 'm']],
    ['reactions', [activity('r'), activity('m', { type: 'mention' })], ['r']],
  ] as const)('under "%s" lists only what the filter shows, counting every unread one', async (filter, incoming, listed) => {
    const { fake, store, ids } = setup()
    const loading = store.setFilter(filter, 'w1')
    fake.calls[0]!.resolve({ activities: [], hasMore: false })
    await loading
    for (const a of incoming) store.addActivity(a)
    expect(ids()).toEqual(listed)
    expect(store.unreadCount.value).toBe(incoming.filter(a => !a.isRead).length)
  })

  it('under "replies" a new reply lifts its thread\'s group with its counts raised', async () => {
    const { fake, store } = setup()
    const loading = store.setFilter('replies', 'w1')
    await fake.answer('GET', `${WS}/activities/thread-groups?limit=30`, {
      groups: [{ activity: inThread('t2', 'p2'), unreadCount: 0, replyCount: 1 }, { activity: inThread('t1', 'p1'), unreadCount: 1, replyCount: 3 }],
    })
    await loading
    store.addActivity(inThread('t3', 'p1'))
    expect(store.threadGroups.value.map(g => [g.activity.id, g.unreadCount, g.replyCount])).toEqual([['t3', 2, 4], ['t2', 0, 1]])
    expect(store.activities.value).toEqual([])
  })
})

describe('unread counts', () => {
  it('20 concurrent callers share one request; a forced caller gets a follow-up after it', async () => {
    const { fake, store } = setup()
    const callers = Array.from({ length: 20 }, () => store.fetchUnreadCount('w1'))
    expect(fake.count('GET', COUNT)).toBe(1)
    const forced = store.fetchUnreadCount('w1', { force: true })
    const forcedToo = store.fetchUnreadCount('w1', { force: true })
    await fake.answer('GET', COUNT, { unreadCount: 4 })
    await Promise.all(callers)
    expect(store.unreadCount.value).toBe(4)
    // The first answer may predate the read that made the forced callers ask.
    expect(fake.count('GET', COUNT)).toBe(2)
    await fake.answer('GET', COUNT, { unreadCount: 1 })
    await Promise.all([forced, forcedToo])
    expect(store.unreadCount.value).toBe(1)
  })

  it('drops a queued follow-up on reset', async () => {
    const { fake, store } = setup()
    const running = store.fetchUnreadCount('w1')
    const forced = store.fetchUnreadCount('w1', { force: true })
    store.$reset()
    await fake.answer('GET', COUNT, { unreadCount: 4 })
    await running
    await fake.settle()
    expect(fake.count('GET', COUNT)).toBe(1)
    await forced
    expect(store.unreadCount.value).toBe(0)
  })

  it('skips an unforced request within the throttle, keeps the count on failure', async () => {
    const { fake, store, tick } = setup()
    const first = store.fetchUnreadCount('w1')
    await fake.answer('GET', COUNT, { unreadCount: 2 })
    await first
    tick(COUNT_THROTTLE_MS - 1)
    await store.fetchUnreadCount('w1')
    expect(fake.count('GET', COUNT)).toBe(1)
    tick(1)
    const second = store.fetchUnreadCount('w1')
    await fake.fail('GET', COUNT, 500)
    await second
    expect(store.unreadCount.value).toBe(2)
  })

  it('a late answer for a workspace left meanwhile changes nothing', async () => {
    const { fake, store } = setup()
    const w1 = store.fetchUnreadCount('w1')
    const w2 = store.fetchUnreadCount('w2')
    await fake.answer('GET', '/api/v1/workspaces/w2/activities/unread-count', { unreadCount: 7 })
    await fake.answer('GET', COUNT, { unreadCount: 3 })
    await Promise.all([w1, w2])
    expect(store.unreadCount.value).toBe(7)
  })
})

describe('read marks', () => {
  async function loaded(items: ReturnType<typeof activity>[], threadUnread = 0) {
    const t = setup()
    const page = t.store.fetchActivities('w1')
    await t.fake.answer('GET', list(''), { activities: items, hasMore: false })
    await page
    t.store.unreadCount.value = items.filter(a => !a.isRead).length
    t.store.threadUnreadCount.value = threadUnread
    return t
  }

  it('a thread read lowers the thread count only when this thread was unread', async () => {
    const { store } = await loaded([inThread('t1', 'p1'), inThread('t2', 'p1', { type: 'mention' }), inThread('t3', 'p2'), activity('r1')], 3)
    expect(store.markThreadActivitiesRead('p1')).toBe(true)
    expect(store.activities.value.filter(a => !a.isRead).map(a => a.id)).toEqual(['t3', 'r1'])
    expect(store.unreadCount.value).toBe(2)
    expect(store.threadUnreadCount.value).toBe(2)
    // Read already, and nothing of it unread here: another thread's count stays.
    expect(store.markThreadActivitiesRead('p1')).toBe(false)
    expect(store.markThreadActivitiesRead('p9', { wasUnread: false })).toBe(false)
    expect(store.threadUnreadCount.value).toBe(2)
    expect(store.markThreadActivitiesRead('p9', { wasUnread: true })).toBe(true)
    expect(store.threadUnreadCount.value).toBe(1)
  })

  it('one activity: read once, PATCH sent; a conversation read marks its mentions outside threads', async () => {
    const { fake, store } = await loaded([
      activity('m1', { type: 'mention' }), activity('q1', { type: 'quote' }), inThread('m2', 'p1', { type: 'mention' }), activity('r1'),
    ])
    let settled = false
    const marked = store.markActivityRead('r1').then(() => (settled = true))
    void store.markActivityRead('r1')
    expect(fake.count('PATCH', '/api/v1/activities/r1/read')).toBe(1)
    expect(store.unreadCount.value).toBe(3)
    // Settles with the server's answer (a refusal too), so the panel recounts after it.
    await fake.settle()
    expect(settled).toBe(false)
    await fake.fail('PATCH', '/api/v1/activities/r1/read', 500)
    await marked
    expect(settled).toBe(true)
    store.markConversationActivitiesRead('c1')
    expect(store.activities.value.filter(a => !a.isRead).map(a => a.id)).toEqual(['m2'])
    expect(store.unreadCount.value).toBe(1)
  })

  it('mark all read changes nothing when the server refuses', async () => {
    const { fake, store } = await loaded([activity('a1'), activity('a2')], 2)
    const refused = store.markAllRead('w1')
    await fake.fail('POST', `${WS}/activities/mark-read`, 500)
    expect(await refused).toBe(false)
    expect([store.unreadCount.value, store.threadUnreadCount.value]).toEqual([2, 2])
    const taken = store.markAllRead('w1')
    await fake.answer('POST', `${WS}/activities/mark-read`, {})
    expect(await taken).toBe(true)
    expect([store.unreadCount.value, store.threadUnreadCount.value]).toEqual([0, 0])
    expect(store.activities.value.every(a => a.isRead)).toBe(true)
  })
})
