// A small pretend network for discovery and API client tests: origins answer
// from a table of paths; unknown origins refuse the connection.
export interface FakeAnswer {
  status?: number
  body?: string
  type?: string
}

export type FakeRoute = FakeAnswer | ((init: RequestInit | undefined) => FakeAnswer | Promise<FakeAnswer>)

export function json(value: unknown, status = 200): FakeAnswer {
  return { status, body: JSON.stringify(value), type: 'application/json' }
}

export function html(text: string, status = 200): FakeAnswer {
  return { status, body: text, type: 'text/html; charset=utf-8' }
}

export function createFakeNetwork(origins: Record<string, Record<string, FakeRoute>>) {
  const requests: { url: string, init?: RequestInit }[] = []

  async function answer(url: string, init?: RequestInit): Promise<Response> {
    requests.push({ url, init })
    const parsed = new URL(url)
    const paths = origins[parsed.origin]
    if (!paths) throw new TypeError('Failed to fetch')
    const route = paths[parsed.pathname + parsed.search]
    if (!route) return new Response('not found', { status: 404, headers: { 'content-type': 'text/plain' } })
    const a = typeof route === 'function' ? await route(init) : route
    const status = a.status ?? 200
    // Bytes, not a string, so the transport adds no content type of its own.
    const body = status === 204 || status === 205 ? null : new TextEncoder().encode(a.body ?? '')
    return new Response(body, { status, headers: a.type ? { 'content-type': a.type } : {} })
  }

  const fetch = ((input: RequestInfo | URL, init?: RequestInit) => answer(String(input), init)) as typeof globalThis.fetch

  // The announcement fetch: body text of a 2xx answer, else nothing.
  async function fetchText(url: string): Promise<string | null> {
    try {
      const response = await answer(url)
      return response.ok ? await response.text() : null
    }
    catch {
      return null
    }
  }

  return { fetch, fetchText, requests, urls: () => requests.map(r => r.url) }
}
