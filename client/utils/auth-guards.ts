// The "auth" and "guest" route guards, free of the router so they can be exercised directly.
import type { ApiClient } from '../api/client'
import { hasRefreshToken } from '../api/tokens'
import type { ServerRecord } from './servers'
import { routes } from './routes'

export interface GuardRoute {
  params: Record<string, string | string[] | undefined>
  query: Record<string, unknown>
}

/** The slice of the auth store the guards use. */
export interface GuardAuth {
  isAuthenticated: boolean
  refreshAccessToken(): Promise<boolean>
  restoreSession(): Promise<boolean>
  clearSession(): void
}

export interface GuardDeps {
  findServerBySlug(slug: string): ServerRecord | undefined
  setActiveServer(url: string): void
  getApiClient(url: string): ApiClient | null
  auth(serverUrl: string): GuardAuth
  /** Leaves for another page outside the navigation being guarded. */
  navigate(path: string): unknown
  /** Whether a refresh token is stored for the server (the token store by default). */
  hasRefreshToken?: (url: string) => boolean
}

function routeSlug(route: GuardRoute): string {
  const value = route.params.serverSlug
  return typeof value === 'string' ? value : Array.isArray(value) ? value.join('/') : ''
}

/**
 * The unauthorised handler of one navigation: it refreshes, and the first time a refresh
 * fails it ends the session and opens the sign-in page. It still answers the refresh result.
 */
export function navigationUnauthorizedHandler(auth: GuardAuth, slug: string, navigate: GuardDeps['navigate']) {
  let failed = false
  return async () => {
    const ok = await auth.refreshAccessToken()
    if (!ok && !failed) {
      failed = true
      auth.clearSession()
      void navigate(routes.login(slug))
    }
    return ok
  }
}

/** Answers the path to go to instead, or nothing to let the navigation pass. */
export async function authGuard(route: GuardRoute, deps: GuardDeps): Promise<string | undefined> {
  const slug = routeSlug(route)
  if (!slug) return undefined
  const server = deps.findServerBySlug(slug)
  if (!server) return routes.addServer()
  deps.setActiveServer(server.url)
  const api = deps.getApiClient(server.url)
  if (!api) return routes.login(slug)
  const auth = deps.auth(server.url)
  api.setOnUnauthorized(navigationUnauthorizedHandler(auth, slug, deps.navigate))
  if (auth.isAuthenticated) return undefined
  if (await auth.restoreSession()) return undefined
  // Offline with a session still on record: the page opens and shows its own connection problem.
  return (deps.hasRefreshToken ?? hasRefreshToken)(server.url) ? undefined : routes.login(slug)
}

export async function guestGuard(route: GuardRoute, deps: GuardDeps): Promise<string | undefined> {
  const slug = routeSlug(route)
  if (!slug) return undefined
  const server = deps.findServerBySlug(slug)
  if (!server) return undefined
  const api = deps.getApiClient(server.url)
  if (!api) return undefined
  const auth = deps.auth(server.url)
  const signedIn = auth.isAuthenticated || await auth.restoreSession()
  // An invite is for the page to accept: a signed-in user joins there instead of leaving.
  if (route.query.invite !== undefined) return undefined
  return signedIn ? routes.serverHome(slug) : undefined
}
