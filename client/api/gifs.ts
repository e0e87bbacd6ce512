// GIF search through the chat server, which talks to the GIF provider on the client's behalf.
import type { GifItem } from '../utils/composer-types'
import type { ApiClient } from './client'

export const GIF_PAGE_SIZE = 20

export interface GifPage {
  results: GifItem[]
  /** Handed back as `pos` for the following page; null at the end. */
  next: string | null
  provider: string
}

/**
 * An image address the picker may load: http(s) only, relative addresses taken as the server's
 * own. Anything else (data:, javascript:, file:) gives null.
 */
export function gifImageUrl(value: unknown, baseUrl: string): string | null {
  if (typeof value !== 'string' || !value.trim()) return null
  try {
    const url = new URL(value.trim(), `${baseUrl}/`)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null
  }
  catch {
    return null
  }
}

const size = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0)

function gifItem(raw: unknown, baseUrl: string): GifItem | null {
  if (typeof raw !== 'object' || raw === null) return null
  const r = raw as Record<string, unknown>
  const url = gifImageUrl(r.url, baseUrl)
  if (!url) return null
  const id = typeof r.id === 'string' && r.id ? r.id : typeof r.id === 'number' ? String(r.id) : url
  return { id, url, preview: gifImageUrl(r.preview, baseUrl) ?? url, width: size(r.width), height: size(r.height) }
}

/** The answer with missing or unusable members filled in or dropped. */
export function normaliseGifPage(raw: unknown, baseUrl: string): GifPage {
  const body = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>
  const results = Array.isArray(body.results)
    ? body.results.map(item => gifItem(item, baseUrl)).filter((item): item is GifItem => item !== null)
    : []
  const next = typeof body.next === 'string' && body.next ? body.next : typeof body.next === 'number' ? String(body.next) : null
  return { results, next, provider: typeof body.provider === 'string' ? body.provider : '' }
}

async function page(api: ApiClient, kind: 'trending' | 'search', params: Record<string, string>, pos?: string | null): Promise<GifPage> {
  const query = new URLSearchParams({ ...params, limit: String(GIF_PAGE_SIZE) })
  if (pos) query.set('pos', pos)
  return normaliseGifPage(await api.get(`/api/v1/gifs/${kind}?${query.toString()}`), api.getBaseUrl())
}

export function trending(api: ApiClient, pos?: string | null): Promise<GifPage> {
  return page(api, 'trending', {}, pos)
}

export function search(api: ApiClient, q: string, pos?: string | null): Promise<GifPage> {
  return page(api, 'search', { q }, pos)
}
