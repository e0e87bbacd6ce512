// What the server switchers do: switch, remove, add. Navigation is passed in so
// the rules stay testable without a router.
import type { ServerRecord } from './servers'
import { routes } from './routes'

export interface SwitcherStore {
  servers: readonly ServerRecord[]
  setActiveServer: (url: string) => void
  removeServer: (url: string) => void
  findServerByUrl: (url: string) => ServerRecord | undefined
  findServerBySlug: (slug: string) => ServerRecord | undefined
}

export type Navigate = (path: string) => unknown

export function switchToServer(store: SwitcherStore, navigate: Navigate, url: string): unknown {
  const server = store.findServerByUrl(url)
  if (!server) return undefined
  store.setActiveServer(url)
  return navigate(routes.serverHome(server.slug))
}

/** Removes a server; when the page shows that server, moves to the first remaining one or to add-server. */
export function removeServerAndLeave(store: SwitcherStore, navigate: Navigate, url: string, routeSlug: string | null | undefined): unknown {
  const shown = routeSlug ? store.findServerBySlug(routeSlug) : undefined
  store.removeServer(url)
  if (shown?.url !== url) return undefined
  const next = store.servers[0]
  return navigate(next ? routes.serverHome(next.slug) : routes.addServer())
}

export function goToAddServer(navigate: Navigate): unknown {
  return navigate(routes.addServer())
}

/** A server's address as the sidebar footer shows it: no scheme, no trailing "/". */
export function serverAddress(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '')
}
