// What the GIF picker lists: trending GIFs, or search results once the user stops typing, page
// after page. Only the answer to the newest request for the text in the field is shown.
import { onBeforeUnmount, ref } from 'vue'
import type { ApiClient } from '../api/client'
import { search, trending, type GifPage } from '../api/gifs'
import type { GifItem } from '../utils/composer-types'

export const GIF_SEARCH_DELAY = 300

export type GifFeedStatus = 'idle' | 'loading' | 'ready' | 'error'

export function useGifFeed(api: () => ApiClient | null) {
  const query = ref('')
  /** The text the shown list answers ('' for trending). */
  const term = ref('')
  const items = ref<GifItem[]>([])
  const next = ref<string | null>(null)
  const provider = ref('')
  const status = ref<GifFeedStatus>('idle')
  const loadingMore = ref(false)
  const moreFailed = ref(false)
  let generation = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  function request(text: string, pos?: string | null): Promise<GifPage> {
    const client = api()
    if (!client) return Promise.reject(new Error('no API client'))
    return text ? search(client, text, pos) : trending(client, pos)
  }

  const current = (mine: number, text: string) => mine === generation && text === query.value.trim()

  async function load(text: string): Promise<void> {
    clearTimeout(timer)
    const mine = ++generation
    term.value = text
    status.value = 'loading'
    loadingMore.value = false
    moreFailed.value = false
    try {
      const page = await request(text)
      if (!current(mine, text)) return
      items.value = page.results
      next.value = page.next
      provider.value = page.provider
      status.value = 'ready'
    }
    catch {
      if (current(mine, text)) status.value = 'error'
    }
  }

  /** The field's text changed: search (or go back to trending) after a quiet moment. */
  function setQuery(text: string): void {
    query.value = text
    clearTimeout(timer)
    // Back to the text the list shows (or is being loaded for): nothing to ask again.
    if (text.trim() === term.value && (status.value === 'ready' || status.value === 'loading')) return
    timer = setTimeout(() => void load(text.trim()), GIF_SEARCH_DELAY)
  }

  /** Starts over with trending, as on opening. */
  function reset(): void {
    query.value = ''
    items.value = []
    next.value = null
    void load('')
  }

  async function loadMore(): Promise<void> {
    if (status.value !== 'ready' || !next.value || loadingMore.value) return
    const mine = generation
    const text = term.value
    loadingMore.value = true
    moreFailed.value = false
    try {
      const page = await request(text, next.value)
      if (!current(mine, text)) return
      const known = new Set(items.value.map(g => g.url))
      items.value = [...items.value, ...page.results.filter(g => !known.has(g.url))]
      next.value = page.next
      provider.value = page.provider
    }
    catch {
      if (current(mine, text)) moreFailed.value = true
    }
    finally {
      if (mine === generation) loadingMore.value = false
    }
  }

  function retry(): void {
    if (status.value === 'error') void load(query.value.trim())
    else void loadMore()
  }

  function stop(): void {
    clearTimeout(timer)
    generation++
  }

  onBeforeUnmount(stop)

  return { query, term, items, next, provider, status, loadingMore, moreFailed, setQuery, reset, loadMore, retry, stop }
}
