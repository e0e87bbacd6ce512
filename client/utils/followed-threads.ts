// The Threads panel's list: pages by the last row's reply time, and a quiet reload that keeps as
// many rows as were loaded. The server's `before` is exclusive on time alone, so a page boundary
// between threads answered in the same millisecond would skip the later ones; asking from one
// millisecond later and dropping the rows already held keeps them. Answers that belong to an
// older load (another filter, a newer reload) are dropped.
import { ref, shallowRef } from 'vue'
import type { FollowedThread } from '../api/panels'
import type { FollowedThreadsPage } from '../api/threads'

export const THREADS_PAGE = 30

export type FetchThreadsPage = (before?: string) => Promise<FollowedThreadsPage>

/** A `before` that still includes threads whose last reply has the given time. */
export function inclusiveBefore(lastReplyAt: string): string | undefined {
  const at = Date.parse(lastReplyAt)
  return Number.isNaN(at) ? undefined : new Date(at + 1).toISOString()
}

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

  /** The page after `held`; the exclusive form only when the inclusive one brought nothing new. */
  async function pageAfter(held: FollowedThread[]): Promise<{ rows: FollowedThread[], hasMore: boolean }> {
    const last = held.at(-1)?.lastReplyAt
    const inclusive = last ? inclusiveBefore(last) : undefined
    const page = await fetchPage(inclusive ?? last ?? undefined)
    let next = merge(held, page.threads)
    if (next.length === held.length && page.hasMore && inclusive && last) {
      // More threads share this time than a page holds: the rest of them cannot be reached.
      const exclusive = await fetchPage(last)
      next = merge(held, exclusive.threads)
      return { rows: next, hasMore: exclusive.hasMore }
    }
    return { rows: next, hasMore: page.hasMore }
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
