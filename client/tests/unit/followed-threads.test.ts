import { describe, expect, it } from 'vitest'
import type { FollowedThread } from '../../api/panels'
import type { ApiClient } from '../../api/client'
import { threadsApi, type FollowedThreadsPage } from '../../api/threads'
import { createFollowedThreads, THREADS_PAGE, type ThreadsCursor } from '../../utils/followed-threads'

const BASE = Date.parse('2026-03-01T12:00:00.000Z')

// Threads answered at the given offsets (ms after BASE), in the server's order: newest reply
// first, ties by parent id descending.
const order = (a: FollowedThread, b: FollowedThread) =>
  Date.parse(b.lastReplyAt!) - Date.parse(a.lastReplyAt!) || (a.parentMessageId < b.parentMessageId ? 1 : -1)

function threads(offsets: number[]): FollowedThread[] {
  return offsets
    .map((ms, i) => ({ parentMessageId: `t${i}`, conversationId: 'c1', lastReplyAt: new Date(BASE + ms).toISOString() }))
    .sort(order)
}

// A server that pages like the devserver: `before` alone excludes every thread at or after that
// time; with `beforeId`, threads at exactly that time and a smaller id come next.
function server(all: () => FollowedThread[]) {
  const asked: (ThreadsCursor | undefined)[] = []
  const fetchPage = async (cursor?: ThreadsCursor): Promise<FollowedThreadsPage> => {
    asked.push(cursor)
    const at = cursor ? Date.parse(cursor.before) : Infinity
    const rows = [...all()].sort(order).filter((t) => {
      const time = Date.parse(t.lastReplyAt!)
      return time < at || (cursor !== undefined && time === at && t.parentMessageId < cursor.beforeId)
    })
    return { threads: rows.slice(0, THREADS_PAGE), hasMore: rows.length > THREADS_PAGE }
  }
  return { fetchPage, asked }
}

const ids = (rows: FollowedThread[]) => rows.map(r => r.parentMessageId)

async function pageToEnd(list: ReturnType<typeof createFollowedThreads>) {
  await list.load()
  for (let i = 0; i < 20 && list.hasMore.value; i++) await list.loadMore()
}

describe('followed threads paging', () => {
  it.each([
    ['distinct times', Array.from({ length: 75 }, (_, i) => i * 1000)],
    ['equal times across the page boundary', Array.from({ length: 75 }, (_, i) => (i < 20 ? 0 : i < 45 ? 5000 : i * 1000))],
    ['more threads in one moment than a page holds', Array.from({ length: 70 }, (_, i) => (i === 0 ? 9000 : 1000))],
  ])('reaches every thread once, in order, with %s', async (_, offsets) => {
    const all = threads(offsets)
    const { fetchPage, asked } = server(() => all)
    const list = createFollowedThreads(fetchPage)
    await pageToEnd(list)
    expect(ids(list.rows.value)).toEqual(ids(all))
    expect(list.hasMore.value).toBe(false)
    // One request per page: no retries around equal times.
    expect(asked).toHaveLength(Math.ceil(all.length / THREADS_PAGE))
    expect(asked[1]).toEqual({ before: all[THREADS_PAGE - 1]!.lastReplyAt, beforeId: all[THREADS_PAGE - 1]!.parentMessageId })
  })

  it('quietly reloads as many rows as were loaded, without duplicates or the loading state', async () => {
    let all = threads(Array.from({ length: 90 }, (_, i) => (i % 3 === 0 ? i * 1000 : (i - 1) * 1000)))
    const { fetchPage } = server(() => all)
    const list = createFollowedThreads(fetchPage)
    await list.load()
    await list.loadMore()
    expect(list.rows.value.length).toBeGreaterThan(THREADS_PAGE)
    const held = list.rows.value.length

    // A reply moves an old thread to the top.
    all = threads(Array.from({ length: 90 }, (_, i) => (i === 89 ? 999_000 : i % 3 === 0 ? i * 1000 : (i - 1) * 1000)))
    const reload = list.reloadQuietly()
    expect(list.loading.value).toBe(false)
    await reload
    expect(list.rows.value.length).toBeGreaterThanOrEqual(held)
    expect(list.rows.value[0]!.parentMessageId).toBe('t89')
    expect(new Set(ids(list.rows.value)).size).toBe(list.rows.value.length)
    expect(ids(list.rows.value)).toEqual(ids(all).slice(0, list.rows.value.length))
  })

  it('drops a page that answers after the list was loaded again', async () => {
    const all = threads(Array.from({ length: 45 }, (_, i) => i * 1000))
    const release: (() => void)[] = []
    const { fetchPage } = server(() => all)
    let hold = false
    const list = createFollowedThreads(async (before) => {
      const page = await fetchPage(before)
      if (hold) await new Promise<void>(r => release.push(r))
      return page
    })
    await list.load()
    hold = true
    const more = list.loadMore()
    await Promise.resolve()
    hold = false
    const again = list.load()
    await again
    release.forEach(r => r())
    await more
    expect(ids(list.rows.value)).toEqual(ids(all).slice(0, THREADS_PAGE))
    expect(list.loadingMore.value).toBe(false)
  })

  it('keeps the list when a quiet reload fails and removes single rows', async () => {
    const all = threads([3000, 2000, 1000])
    let fail = false
    const { fetchPage } = server(() => all)
    const list = createFollowedThreads(before => (fail ? Promise.reject(new Error('offline')) : fetchPage(before)))
    await list.load()
    fail = true
    await list.reloadQuietly()
    expect(ids(list.rows.value)).toEqual(['t0', 't1', 't2'])
    expect(list.remove('t1')?.parentMessageId).toBe('t1')
    expect(ids(list.rows.value)).toEqual(['t0', 't2'])
  })
})

describe('followed threads request', () => {
  it.each([
    [{}, 'limit=30'],
    [{ before: '2026-03-01T12:00:00.000Z', beforeId: 't7', conversationId: 'c1' }, 'limit=30&before=2026-03-01T12%3A00%3A00.000Z&beforeId=t7&conversationId=c1'],
    // The server refuses an id without a time.
    [{ beforeId: 't7' }, 'limit=30'],
  ])('%j asks %s', async (query, expected) => {
    const paths: string[] = []
    const api = { get: async (path: string) => (paths.push(path), { threads: [], hasMore: false }) } as unknown as ApiClient
    await threadsApi.followed(api, 'w1', query)
    expect(paths).toEqual([`/api/v1/workspaces/w1/threads?${expected}`])
  })
})
