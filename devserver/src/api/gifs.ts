// A local stand-in for a GIF search service: trending and search over the
// catalogue drawn in code (lib/fake-gifs.ts), paged with an opaque `pos`,
// the files served by this server. `provider` names the service it
// pretends to be (a setting), which decides the client's attribution.
import type { App } from '../app.ts'
import { badRequest, notFound, ok, type Reply } from '../http/reply.ts'
import { authed, open, type RequestContext, type Route } from '../http/router.ts'
import { FAKE_GIFS, findGif, GIF_SIZE, gifFile, searchGifs, type FakeGif } from '../lib/fake-gifs.ts'

const LIMIT_DEFAULT = 20
const LIMIT_MAX = 50

export function gifRecord(app: App, gif: FakeGif) {
  const base = `${app.urls.api}/api/v1/gifs/media`
  return {
    id: gif.id,
    title: gif.title,
    url: `${base}/${gif.id}.gif`,
    preview: `${base}/${gif.id}-preview.gif`,
    width: GIF_SIZE.width,
    height: GIF_SIZE.height,
  }
}

// One page of the list: `pos` is where the previous page stopped ("" or
// absent: the start); `next` is "" after the last page.
function page({ app, query }: RequestContext, list: readonly FakeGif[]): Reply {
  const limitText = query.get('limit')
  const limit = limitText === null || limitText === '' ? LIMIT_DEFAULT : Number(limitText)
  if (!Number.isInteger(limit) || limit < 1 || limit > LIMIT_MAX) throw badRequest(`limit must be a whole number from 1 to ${LIMIT_MAX}`)
  const pos = query.get('pos') ?? ''
  if (!/^\d{0,6}$/.test(pos)) throw badRequest('pos must be the next value of the previous page')
  const from = Number(pos)
  const slice = list.slice(from, from + limit)
  return ok({
    results: slice.map(g => gifRecord(app, g)),
    next: from + limit < list.length ? String(from + limit) : '',
    provider: app.config.gifProvider,
  })
}

export const gifRoutes: Route[] = [
  authed('GET', '/gifs/trending', ctx => page(ctx, FAKE_GIFS)),

  authed('GET', '/gifs/search', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim()
    if (q === '') throw badRequest('q is required')
    return page(ctx, searchGifs(q))
  }),

  // Image sources, so without a token, like pictures.
  open('GET', '/gifs/media/:name.gif', ({ params }): Reply => {
    const name = params['name']!
    const preview = name.endsWith('-preview')
    const gif = findGif(preview ? name.slice(0, -'-preview'.length) : name)
    if (!gif) throw notFound('GIF not found')
    return {
      status: 200,
      body: gifFile(gif, preview),
      headers: { 'Content-Type': 'image/gif', 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'public, max-age=31536000, immutable' },
    }
  }),
]
