// The GIFs chosen lately on one server, most recent first, kept in local storage.
import type { GifItem } from './composer-types'
import { StorageKeys, readJson, writeJson } from './storage-keys'

export const MAX_GIF_RECENTS = 12

const isHttp = (value: unknown): value is string => typeof value === 'string' && /^https?:\/\//i.test(value)

// The stored list may be old or edited by hand: keep only usable entries, once per URL.
function clean(list: unknown): GifItem[] {
  if (!Array.isArray(list)) return []
  const seen = new Set<string>()
  const out: GifItem[] = []
  for (const raw of list) {
    if (typeof raw !== 'object' || raw === null) continue
    const r = raw as Partial<GifItem>
    if (!isHttp(r.url) || seen.has(r.url)) continue
    seen.add(r.url)
    out.push({
      id: typeof r.id === 'string' ? r.id : r.url,
      url: r.url,
      preview: isHttp(r.preview) ? r.preview : r.url,
      width: typeof r.width === 'number' ? r.width : 0,
      height: typeof r.height === 'number' ? r.height : 0,
    })
    if (out.length === MAX_GIF_RECENTS) break
  }
  return out
}

export function readGifRecents(serverUrl: string): GifItem[] {
  return clean(readJson<unknown>(StorageKeys.gifRecents(serverUrl), []))
}

/** Puts the GIF first (dropping an earlier entry with its URL) and answers the new list. */
export function recordGifRecent(serverUrl: string, gif: GifItem): GifItem[] {
  const list = clean([gif, ...readGifRecents(serverUrl).filter(g => g.url !== gif.url)])
  writeJson(StorageKeys.gifRecents(serverUrl), list)
  return list
}
