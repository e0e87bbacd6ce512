// The Unreads panel's previews: the latest min(count, 3) messages of each unread conversation,
// fetched again only when that conversation's count changes. An answer for a count that has
// since changed is dropped, so a slow early answer never replaces a newer one.

export const PREVIEW_LIMIT = 3

export interface UnreadPreviews<M> {
  /** Asks for the conversations whose count differs from the last one asked for. */
  sync: (counts: Readonly<Record<string, number>>) => void
  get: (conversationId: string) => readonly M[] | undefined
  /** Drops every answer still on its way. */
  stop: () => void
}

export function createUnreadPreviews<M>(options: {
  load: (conversationId: string, limit: number) => Promise<M[]>
  onChange: (previews: ReadonlyMap<string, readonly M[]>) => void
}): UnreadPreviews<M> {
  const asked = new Map<string, number>()
  const previews = new Map<string, readonly M[]>()
  let stopped = false

  async function fetchFor(id: string, count: number) {
    try {
      const messages = await options.load(id, Math.min(count, PREVIEW_LIMIT))
      if (stopped || asked.get(id) !== count) return
      // Newest first from the server, shown oldest first.
      previews.set(id, [...messages].reverse())
      options.onChange(previews)
    }
    catch {
      // A failed preview leaves the conversation's row without previews; the next count retries.
      if (asked.get(id) === count) asked.delete(id)
    }
  }

  return {
    sync(counts) {
      if (stopped) return
      let changed = false
      for (const id of [...asked.keys()]) {
        if ((counts[id] ?? 0) > 0) continue
        asked.delete(id)
        changed = previews.delete(id) || changed
      }
      for (const [id, count] of Object.entries(counts)) {
        if (count <= 0 || asked.get(id) === count) continue
        asked.set(id, count)
        void fetchFor(id, count)
      }
      if (changed) options.onChange(previews)
    },
    get: id => previews.get(id),
    stop() {
      stopped = true
    },
  }
}
