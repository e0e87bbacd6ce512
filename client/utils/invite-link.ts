// The link an invite hands out: it opens the registration page of this server with the token,
// and carries the server's address so a client that does not know the server yet can add it.
import { encodeServerParam, routes } from './routes'

export interface InviteLinkServer {
  url: string
  slug: string
  appUrl?: string | null
}

export function inviteLink(server: InviteLinkServer, token: string): string {
  const origin = (server.appUrl?.trim() || server.url).replace(/\/+$/, '')
  // The Base64 text is escaped: unescaped, "+" reads back as a space and "/" or "=" may be cut.
  return `${origin}${routes.register(server.slug)}?invite=${encodeURIComponent(token)}`
    + `&server=${encodeURIComponent(encodeServerParam(server.url))}`
}
