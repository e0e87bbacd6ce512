// A list loaded page by page by offset. The offset is the number of rows held and pages merge by
// id, so rows removed or added between pages neither open gaps nor repeat; every load carries a
// sequence number and only the newest one's answer is applied (a reset drops pages in flight).
import { appendById } from './side-panels'

export interface PagerState<T> {
  rows: T[]
  more: boolean
  loading: boolean
  failed: boolean
  loaded: boolean
}

export interface OffsetPager<T> {
  readonly state: PagerState<T>
  /** Starts again from offset 0; answers to earlier loads are dropped. */
  reset: () => Promise<void>
  /** The next page, unless one is loading or the list is complete. */
  more: () => Promise<void>
  /** Drops a row the server no longer holds. */
  drop: (id: string) => void
  /** Drops every answer still on its way. */
  stop: () => void
}

export function createOffsetPager<T>(options: {
  pageSize: number
  key: (row: T) => string
  /** A page; `total` (when the server tells it) ends the list once that many rows are held. */
  load: (offset: number, limit: number) => Promise<{ rows: T[], total?: number }>
  onChange: (state: PagerState<T>) => void
}): OffsetPager<T> {
  const state: PagerState<T> = { rows: [], more: false, loading: false, failed: false, loaded: false }
  let sequence = 0
  let total: number | undefined

  const changed = () => options.onChange(state)

  async function load(reset: boolean): Promise<void> {
    const mine = ++sequence
    if (reset) {
      state.rows = []
      total = undefined
      state.loaded = false
    }
    state.loading = true
    state.failed = false
    changed()
    try {
      const page = await options.load(state.rows.length, options.pageSize)
      if (mine !== sequence) return
      state.rows = appendById(state.rows, page.rows, options.key)
      if (typeof page.total === 'number') total = page.total
      // A short page ends the list even when the total promised more (rows removed meanwhile).
      state.more = page.rows.length >= options.pageSize && (total === undefined || state.rows.length < total)
      state.loaded = true
    }
    catch {
      if (mine === sequence) state.failed = true
    }
    finally {
      if (mine === sequence) {
        state.loading = false
        changed()
      }
    }
  }

  return {
    state,
    reset: () => load(true),
    more: () => (state.loading || !state.more || state.failed ? Promise.resolve() : load(false)),
    drop(id) {
      const before = state.rows.length
      state.rows = state.rows.filter(r => options.key(r) !== id)
      if (state.rows.length === before) return
      if (total !== undefined) total--
      changed()
    },
    stop() {
      sequence++
    },
  }
}

/** Runs `fn` once `ms` after the last call; `cancel` forgets a pending run. */
export function createDebounce(ms: number, fn: () => void) {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    call() {
      if (timer !== null) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        fn()
      }, ms)
    },
    cancel() {
      if (timer !== null) clearTimeout(timer)
      timer = null
    },
  }
}
