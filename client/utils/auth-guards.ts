// The "auth" and "guest" route guards, free of the router so they can be exercised directly.
import type { ApiClient } from '../api/client'
import { hasRefreshToken } from '../api/tokens'
import type { ServerRecord } from './servers'

export interface GuardRoute {
  params: Record<string, string | string[] | undefined>
  query: Record<string, unknown>
}

/** The slice of the auth store the guards use. */
export interface GuardAuth {
  isAuthenticated: boolean
  refreshAccessToken(api: ApiClient): Promise<boolean>
  restoreSession(api: ApiClient): Promise<boolean>
  clearSession(api: ApiClient): void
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

export const loginPath = (slug: string) => `/s/${slug}/login`
export const serverIndexPath = (slug: string) => `/s/${slug}`
// The workspace slug comes from a server answer: encoded, it can only name a workspace page.
export const workspacePath = (slug: string, workspaceSlug: string) => `/s/${slug}/w/${encodeURIComponent(workspaceSlug)}`

function routeSlug(route: GuardRoute): string {
  const value = route.params.serverSlug
  return typeof value === 'string' ? value : Array.isArray(value) ? value.join('/') : ''
}

/**
 * The unauthorised handler of one navigation: it refreshes, and the first time a refresh
 * fails it ends the session and opens the sign-in page. It still answers the refresh result.
 */
export function navigationUnauthorizedHandler(auth: GuardAuth, api: ApiClient, slug: string, navigate: GuardDeps['navigate']) {
  let failed = false
  return async () => {
    const ok = await auth.refreshAccessToken(api)
    if (!ok && !failed) {
      failed = true
      auth.clearSession(api)
      void navigate(loginPath(slug))
    }
    return ok
  }
}

/** Answers the path to go to instead, or nothing to let the navigation pass. */
export async function authGuard(route: GuardRoute, deps: GuardDeps): Promise<string | undefined> {
  const slug = routeSlug(route)
  if (!slug) return undefined
  const server = deps.findServerBySlug(slug)
  if (!server) return '/add-server'
  deps.setActiveServer(server.url)
  const api = deps.getApiClient(server.url)
  if (!api) return loginPath(slug)
  const auth = deps.auth(server.url)
  api.setOnUnauthorized(navigationUnauthorizedHandler(auth, api, slug, deps.navigate))
  if (auth.isAuthenticated) return undefined
  if (await auth.restoreSession(api)) return undefined
  // Offline with a session still on record: the page opens and shows its own connection problem.
  return (deps.hasRefreshToken ?? hasRefreshToken)(server.url) ? undefined : loginPath(slug)
}

export async function guestGuard(route: GuardRoute, deps: GuardDeps): Promise<string | undefined> {
  const slug = routeSlug(route)
  if (!slug || route.query.invite !== undefined) return undefined
  const server = deps.findServerBySlug(slug)
  if (!server) return undefined
  const api = deps.getApiClient(server.url)
  if (!api) return undefined
  const auth = deps.auth(server.url)
  if (auth.isAuthenticated || await auth.restoreSession(api)) return serverIndexPath(slug)
  return undefined
}
