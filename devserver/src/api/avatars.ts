// Generated pictures for users and channels without one. They are public
// (image elements send no token) and say "*" to every origin: the app also
// fetches them without credentials to draw them on a canvas for their tint,
// which a reflected origin would not allow from an opaque one.
import { notFound, type Reply } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'
import { AVATAR_STYLES, CHANNEL_PATTERN_STYLES, patternSvg, type PatternStyle } from '../lib/patterns.ts'

function svg(style: PatternStyle, id: string): Reply {
  return {
    status: 200,
    body: patternSvg(style, id),
    headers: {
      'Content-Type': 'image/svg+xml; charset=utf-8',
      'Cache-Control': 'public, max-age=86400',
      'Access-Control-Allow-Origin': '*',
      'X-Content-Type-Options': 'nosniff',
    },
  }
}

const isStyle = <T extends string>(styles: readonly T[], value: string): value is T => (styles as readonly string[]).includes(value)

export const avatarRoutes: Route[] = [
  open('GET', '/avatars/generated/:style/:userId.svg', ({ app, params }) => {
    const style = params['style']!
    if (!isStyle(AVATAR_STYLES, style) || !app.store.users.has(params['userId']!)) throw notFound()
    return svg(style, params['userId']!)
  }),

  open('GET', '/avatars/generated/channel/:style/:id.svg', ({ app, params }) => {
    const style = params['style']!
    if (!isStyle(CHANNEL_PATTERN_STYLES, style) || !app.store.conversations.has(params['id']!)) throw notFound()
    return svg(style, params['id']!)
  }),
]
