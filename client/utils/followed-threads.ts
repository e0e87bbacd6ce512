// The Threads panel's list: pages after the last row (its reply time plus its id, which orders
// threads answered in the same moment, so a page edge among them neither skips nor repeats), and
// a quiet reload that keeps as many rows as were loaded. Answers that belong to an older load
// (another filter, a newer reload) are dropped.
import { ref, shallowRef } from 'vue'
import type { FollowedThread } from '../api/panels'
import type { FollowedThreadsPage } from '../api/threads'

export const THREADS_PAGE = 30

/** Where the next page starts: after the thread `beforeId`, whose last reply came at `before`. */
export interface ThreadsCursor {
  before: string
  beforeId: string
}

export type FetchThreadsPage = (cursor?: ThreadsCursor) => Promise<FollowedThreadsPage>

export function createFollowedThreads(fetchPage: FetchThreadsPage) {
  const rows = shallowRef<FollowedThread[]>([])
  const hasMore = ref(false)
  const loading = ref(false)
  const loadingMore = ref(false)
  let generation = 0

  function merge(held: FollowedThread[], page: FollowedThread[]): FollowedThread[] {
    const ids = new Set(held.map(r => r.parentMessageId))
    return [...held, ...page.filter(r => !ids.has(r.parentMessageId))]
  }

  /** The page after `held`'s last row. */
  async function pageAfter(held: FollowedThread[]): Promise<{ rows: FollowedThread[], hasMore: boolean }> {
    const last = held.at(-1)
    // A row without a reply time gives no place to continue from: asking again would repeat page one.
    if (!last?.lastReplyAt) return { rows: held, hasMore: false }
    const page = await fetchPage({ before: last.lastReplyAt, beforeId: last.parentMessageId })
    // Merging by id still guards against a row that moved up between two pages.
    return { rows: merge(held, page.threads), hasMore: page.hasMore }
  }

  async function load(): Promise<void> {
    const mine = ++generation
    loading.value = true
    loadingMore.value = false
    rows.value = []
    hasMore.value = false
    try {
      const page = await fetchPage()
      if (mine !== generation) return
      rows.value = merge([], page.threads)
      hasMore.value = page.hasMore
    }
    catch {
      // The list stays as it was (empty); the panel offers nothing else to retry than reopening.
    }
    finally {
      if (mine === generation) loading.value = false
    }
  }

  async function loadMore(): Promise<void> {
    if (loading.value || loadingMore.value || !hasMore.value) return
    const mine = generation
    loadingMore.value = true
    try {
      const next = await pageAfter(rows.value)
      if (mine !== generation) return
      rows.value = next.rows
      hasMore.value = next.hasMore
    }
    catch {
      // Kept as it was; scrolling again retries.
    }
    finally {
      if (mine === generation) loadingMore.value = false
    }
  }

  /** Reloads without the loading state, keeping at least as many rows as were loaded. */
  async function reloadQuietly(): Promise<void> {
    if (loading.value) return
    const mine = ++generation
    loadingMore.value = false
    const wanted = Math.max(rows.value.length, 1)
    try {
      const first = await fetchPage()
      if (mine !== generation) return
      let next = { rows: merge([], first.threads), hasMore: first.hasMore }
      // Bounded: each round either adds rows or ends the paging.
      while (next.rows.length < wanted && next.hasMore) {
        const before = next.rows.length
        next = await pageAfter(next.rows)
        if (mine !== generation) return
        if (next.rows.length === before) break
      }
      rows.value = next.rows
      hasMore.value = next.hasMore
    }
    catch {
      // A failed quiet reload leaves the list as it was.
    }
  }

  function remove(parentId: string): FollowedThread | null {
    const row = rows.value.find(r => r.parentMessageId === parentId) ?? null
    if (row) rows.value = rows.value.filter(r => r !== row)
    return row
  }

  return { rows, hasMore, loading, loadingMore, load, loadMore, reloadQuietly, remove }
}
