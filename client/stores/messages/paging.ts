// Loading a conversation's timeline: the latest page, older pages (the window stays at 300
// and detaches from the newest message past it) and newer pages back towards the newest.
import { messagesApi, type Message } from '../../api/messages'
import { PAGE_SIZE, WINDOW, appendBeforeLocalTail, cutServerRows, isLocal, newestServerId, normaliseMessage, oldestServerId, serverCount } from './list'
import { EMPTY, type State } from './state'

export function pagingOperations(s: State) {
  const { ctx, deps, timelines, inFlight, generations, flightKey, generation, touch, noteUnreadThreads, ownedLocal, absorbKeyed } = s

  async function fetchLatest(conversationId: string): Promise<void> {
    const gen = generation(conversationId) + 1
    generations.set(conversationId, gen)
    const key = flightKey(conversationId, 'latest')
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE })
    }
    finally {
      // Only the newest latest-page request owns the marker.
      if (generation(conversationId) === gen) inFlight.delete(key)
    }
    if (generation(conversationId) !== gen) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const old = timelines.get(conversationId)?.messages ?? EMPTY
    const locals = old.filter(isLocal)
    for (const row of deps.outbox.rows(conversationId)) {
      if (ownedLocal(row) && !locals.some(m => m.id === row.id)) locals.push(row)
    }
    const seen = new Set(rows.map(m => m.id))
    timelines.set(conversationId, {
      messages: [...rows, ...absorbKeyed(locals, rows).filter(m => !seen.has(m.id))],
      hasMore: page.length >= PAGE_SIZE,
      hasNewer: false,
      detachedIds: new Set(),
      detachedArrivals: false,
    })
    touch(conversationId)
  }

  async function fetchOlder(conversationId: string): Promise<void> {
    const key = flightKey(conversationId, 'older')
    const start = timelines.get(conversationId)
    // The cursor is the oldest row the server knows: a local row may stand first after a cut.
    const before = start ? oldestServerId(start.messages) : null
    if (!before || inFlight.has(key)) return
    const gen = generation(conversationId)
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE, before })
    }
    finally {
      inFlight.delete(key)
    }
    const tl = timelines.get(conversationId)
    // A page computed before a latest reload (or for another oldest row) would leave a gap.
    if (!tl || generation(conversationId) !== gen || oldestServerId(tl.messages) !== before) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const list = absorbKeyed(tl.messages, rows)
    const present = new Set(list.map(m => m.id))
    let messages = [...rows.filter(m => !present.has(m.id)), ...list]
    let hasNewer = tl.hasNewer
    if (serverCount(messages) > WINDOW) {
      messages = cutServerRows(messages, WINDOW, 'end')
      hasNewer = true
    }
    timelines.set(conversationId, {
      ...tl,
      messages,
      hasMore: page.length < PAGE_SIZE ? false : tl.hasMore,
      hasNewer,
    })
    touch(conversationId)
  }

  /**
   * The latest page, or with `before` (the oldest row the caller shows) the page before the
   * oldest loaded message.
   */
  function fetchMessages(conversationId: string, before?: string): Promise<void> {
    return before ? fetchOlder(conversationId) : fetchLatest(conversationId)
  }

  async function fetchNewerMessages(conversationId: string): Promise<void> {
    const key = flightKey(conversationId, 'newer')
    const start = timelines.get(conversationId)
    if (!start?.hasNewer || inFlight.has(key)) return
    const after = newestServerId(start.messages)
    if (!after) return
    const gen = generation(conversationId)
    inFlight.add(key)
    let page: Message[]
    try {
      page = await messagesApi.page(ctx.api(), conversationId, { limit: PAGE_SIZE, after })
    }
    finally {
      inFlight.delete(key)
    }
    const tl = timelines.get(conversationId)
    if (!tl || generation(conversationId) !== gen || newestServerId(tl.messages) !== after) return
    const me = deps.currentUserId()
    const rows = page.map(m => normaliseMessage(m, me)).reverse()
    noteUnreadThreads(rows)
    const list = absorbKeyed(tl.messages, rows)
    const present = new Set(list.map(m => m.id))
    let messages = appendBeforeLocalTail(list, rows.filter(m => !present.has(m.id)))
    let hasMore = tl.hasMore
    if (serverCount(messages) > WINDOW) {
      messages = cutServerRows(messages, WINDOW, 'start')
      hasMore = true
    }
    const full = page.length >= PAGE_SIZE
    // Live messages seen while detached may have come after the server built this page.
    const again = !full && tl.detachedArrivals
    const hasNewer = full || again
    timelines.set(conversationId, {
      ...tl,
      messages,
      hasMore,
      hasNewer,
      detachedArrivals: again ? false : tl.detachedArrivals,
      detachedIds: hasNewer ? tl.detachedIds : new Set(),
    })
    touch(conversationId)
    if (again) await fetchNewerMessages(conversationId)
  }

  return { fetchMessages, fetchNewerMessages }
}
