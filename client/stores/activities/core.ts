// The activity list behind the Activity panel and the sidebar's activity badge, free of Pinia
// so it can be built around a fake API client. Answers for a filter or list that has since
// changed are dropped by generation, never by comparing filters (A → B → A would pass).
import { computed, ref, shallowRef, type Ref } from 'vue'
import type { ApiClient } from '../../api/client'
import { activitiesApi, normaliseActivity, type Activity, type ActivityFilter, type ThreadGroup } from '../../api/activities'
import { threadsApi } from '../../api/threads'
import { createSharedCount } from '../shared-count'

/** Realtime insertion keeps at most this many activities. */
export const ACTIVITY_LIST_CAP = 500
/** A non-forced count request within this time of the previous one is skipped. */
export const COUNT_THROTTLE_MS = 5000
/** Ids remembered for deduping re-delivered activities (beyond the list itself). */
const SEEN_CAP = 5000
const THREAD_TYPES = new Set(['thread_reply', 'mention', 'quote'])

export interface ActivitiesDeps {
  now?: () => number
}

const matchesFilter = (a: Activity, filter: ActivityFilter): boolean => {
  switch (filter) {
    case 'all': return true
    case 'unread': return !a.isRead
    case 'mentions': return a.type === 'mention' || a.type === 'quote'
    case 'reactions': return a.type === 'reaction'
    default: return false
  }
}

const inThread = (a: Activity, parentId: string) => THREAD_TYPES.has(a.type) && a.metadata.parent_id === parentId

export function createActivitiesStore(api: () => ApiClient, deps: ActivitiesDeps = {}) {
  const now = deps.now ?? Date.now
  const activities = shallowRef<Activity[]>([])
  const threadGroups = shallowRef<ThreadGroup[]>([])
  const unreadCount = ref(0)
  const threadUnreadCount = ref(0)
  const loads = ref(0)
  const isLoading = computed(() => loads.value > 0)
  const hasMore = ref(true)
  const filter = ref<ActivityFilter>('all')
  // The workspace the counts belong to: a late answer for another one changes nothing.
  let countWorkspaceId: string | null = null
  let listGeneration = 0
  const seen = new Map<string, true>()

  function remember(id: string): void {
    seen.set(id, true)
    if (seen.size > SEEN_CAP) seen.delete(seen.keys().next().value!)
  }

  // Counts of a workspace left meanwhile change nothing.
  const sharedCount = (request: (workspaceId: string) => Promise<number>, target: Ref<number>) => createSharedCount({
    request,
    apply: (id, n) => {
      if (id === countWorkspaceId) target.value = n
    },
    throttleMs: COUNT_THROTTLE_MS,
    now,
  })
  const activityCounter = sharedCount(id => activitiesApi.unreadCount(api(), id), unreadCount)
  const threadCounter = sharedCount(id => threadsApi.unreadCount(api(), id), threadUnreadCount)

  function fetchUnreadCount(workspaceId: string | null | undefined, options: { force?: boolean } = {}): Promise<void> {
    if (!workspaceId) return Promise.resolve()
    countWorkspaceId = workspaceId
    return activityCounter.run(workspaceId, options.force === true)
  }

  function fetchThreadUnreadCount(workspaceId: string | null | undefined): Promise<void> {
    if (!workspaceId) return Promise.resolve()
    countWorkspaceId = workspaceId
    return threadCounter.run(workspaceId, false)
  }

  /** A page for the current filter: replaces the list, or with `before` appends to it. */
  async function fetchActivities(workspaceId: string, options: { before?: string | null } = {}): Promise<void> {
    const current = filter.value
    if (current === 'threads') return
    const before = options.before ?? null
    // A fresh page outdates every answer before it; a next page only what the list changes.
    const generation = before ? listGeneration : ++listGeneration
    loads.value++
    try {
      if (current === 'replies') {
        const page = await activitiesApi.threadGroups(api(), workspaceId, before)
        if (generation !== listGeneration) return
        if (before) {
          const held = new Set(threadGroups.value.map(g => g.activity.id))
          threadGroups.value = [...threadGroups.value, ...page.items.filter(g => !held.has(g.activity.id))]
        }
        else threadGroups.value = page.items
        hasMore.value = page.hasMore
      }
      else {
        const page = await activitiesApi.list(api(), workspaceId, current, before)
        if (generation !== listGeneration) return
        for (const a of page.items) remember(a.id)
        if (before) {
          const held = new Set(activities.value.map(a => a.id))
          activities.value = [...activities.value, ...page.items.filter(a => !held.has(a.id))]
        }
        else activities.value = page.items
        hasMore.value = page.hasMore
      }
    }
    finally {
      loads.value--
    }
  }

  function setFilter(next: ActivityFilter, workspaceId?: string | null): Promise<void> {
    if (next === filter.value) return Promise.resolve()
    filter.value = next
    listGeneration++
    activities.value = []
    threadGroups.value = []
    hasMore.value = true
    return workspaceId ? fetchActivities(workspaceId) : Promise.resolve()
  }

  /** A realtime activity: listed when the filter shows it, counted when unread, once per id. */
  function addActivity(raw: unknown): void {
    const a = normaliseActivity(raw)
    if (!a || seen.has(a.id) || activities.value.some(x => x.id === a.id)) return
    remember(a.id)
    if (!a.isRead) unreadCount.value++
    if (matchesFilter(a, filter.value)) {
      let list = [a, ...activities.value]
      if (list.length > ACTIVITY_LIST_CAP) {
        list = list.slice(0, ACTIVITY_LIST_CAP)
        hasMore.value = true
      }
      activities.value = list
    }
    else if (filter.value === 'replies' && a.type === 'thread_reply') {
      const parentId = a.metadata.parent_id
      const old = threadGroups.value.find(g => g.activity.metadata.parent_id === parentId)
      const group: ThreadGroup = {
        activity: a,
        unreadCount: (old?.unreadCount ?? 0) + (a.isRead ? 0 : 1),
        replyCount: (old?.replyCount ?? 0) + 1,
      }
      threadGroups.value = [group, ...threadGroups.value.filter(g => g !== old)]
    }
  }

  /**
   * Read at once here; the returned promise settles when the server has answered (never
   * rejecting), so a caller can recount after the server knows of the read.
   */
  function markActivityRead(id: string): Promise<void> {
    const held = activities.value.find(a => a.id === id)
    if (held?.isRead) return Promise.resolve()
    if (held) {
      activities.value = activities.value.map(a => (a.id === id ? { ...a, isRead: true } : a))
      unreadCount.value = Math.max(0, unreadCount.value - 1)
    }
    return activitiesApi.markRead(api(), id).then(() => undefined, () => undefined)
  }

  /**
   * The thread's reply, mention and quote activities become read. The thread count drops only
   * when this thread was unread (`wasUnread`, or an unread activity or group of it was held):
   * opening a read thread must not lower another thread's count.
   */
  function markThreadActivitiesRead(parentId: string, options: { wasUnread?: boolean } = {}): boolean {
    let changed = 0
    const list = activities.value.map((a) => {
      if (a.isRead || !inThread(a, parentId)) return a
      changed++
      return { ...a, isRead: true }
    })
    if (changed) {
      activities.value = list
      unreadCount.value = Math.max(0, unreadCount.value - changed)
    }
    let groupUnread = false
    const groups = threadGroups.value.map((g) => {
      if (g.activity.metadata.parent_id !== parentId || g.unreadCount === 0) return g
      groupUnread = true
      return { ...g, unreadCount: 0, activity: { ...g.activity, isRead: true } }
    })
    if (groupUnread) threadGroups.value = groups
    const wasUnread = options.wasUnread === true || changed > 0 || groupUnread
    if (wasUnread) threadUnreadCount.value = Math.max(0, threadUnreadCount.value - 1)
    return wasUnread
  }

  /** The user read the conversation elsewhere: its mentions and quotes outside threads are read. */
  function markConversationActivitiesRead(conversationId: string): void {
    let changed = 0
    const list = activities.value.map((a) => {
      if (a.isRead || a.conversationId !== conversationId || a.metadata.parent_id) return a
      if (a.type !== 'mention' && a.type !== 'quote') return a
      changed++
      return { ...a, isRead: true }
    })
    if (!changed) return
    activities.value = list
    unreadCount.value = Math.max(0, unreadCount.value - changed)
  }

  /** True when the server took it; on failure nothing changes. */
  async function markAllRead(workspaceId: string): Promise<boolean> {
    try {
      await activitiesApi.markAllRead(api(), workspaceId)
    }
    catch {
      return false
    }
    unreadCount.value = 0
    threadUnreadCount.value = 0
    activities.value = activities.value.map(a => (a.isRead ? a : { ...a, isRead: true }))
    threadGroups.value = threadGroups.value.map(g => (g.unreadCount === 0 && g.activity.isRead ? g : { ...g, unreadCount: 0, activity: { ...g.activity, isRead: true } }))
    return true
  }

  function $reset(): void {
    listGeneration++
    activities.value = []
    threadGroups.value = []
    unreadCount.value = 0
    threadUnreadCount.value = 0
    hasMore.value = true
    filter.value = 'all'
    countWorkspaceId = null
    seen.clear()
    activityCounter.reset()
    threadCounter.reset()
  }

  return {
    activities,
    threadGroups,
    unreadCount,
    threadUnreadCount,
    isLoading,
    hasMore,
    filter,
    fetchActivities,
    setFilter,
    fetchUnreadCount,
    fetchThreadUnreadCount,
    markAllRead,
    addActivity,
    markActivityRead,
    markThreadActivitiesRead,
    markConversationActivitiesRead,
    $reset,
  }
}

export type ActivitiesStoreCore = ReturnType<typeof createActivitiesStore>
