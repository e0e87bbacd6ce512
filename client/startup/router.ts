// The start-up router: runs before every navigation and decides whether the app
// needs a server first, which server "/" opens, and where e-mail links belong.
import { generateSlug, normaliseUrl, withoutTrailingSlash } from '../utils/url'
import type { ServerRecord, ValidatedServer } from '../utils/servers'
import { routes, SERVERLESS_PAGES } from '../utils/routes'

export interface StartupStore {
  servers: readonly ServerRecord[]
  loadFromStorage: () => void
  startupServer: (accept: (url: string) => boolean) => ServerRecord | undefined
  registerServer: (server: ValidatedServer) => ServerRecord
}

export interface StartupRouterDeps {
  store: StartupStore
  /** The configured recommended server; empty when there is none. */
  defaultServerUrl: () => string
  /** Quiet validation (no messages shown). */
  validate: (input: string) => Promise<ValidatedServer | null>
  /** Servers that can be opened without signing in again (a refresh token is stored). */
  accept: (url: string) => boolean
  /** Started the first time the router runs. */
  refreshInBackground: () => void
}

type QueryValue = string | null | (string | null)[] | undefined

export interface StartupRoute {
  path: string
  fullPath: string
  query: Record<string, QueryValue>
  params: Record<string, string | string[] | undefined>
}

export interface StartupRedirect {
  path: string
  query?: Record<string, string>
}

const EMAIL_LINK_PAGES = new Set(['reset-password', 'verify-email'])

/** Standard Base64 (spaces read back as "+", as query decoding turns them) into text. */
export function decodeBase64Text(encoded: string): string | null {
  try {
    const binary = atob(encoded.trim().replace(/ /g, '+').replace(/-/g, '+').replace(/_/g, '/'))
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, c => c.charCodeAt(0)))
  }
  catch {
    return null
  }
}

export function createStartupRouter(deps: StartupRouterDeps) {
  const { store } = deps
  let refreshStarted = false

  const configuredDefault = () => withoutTrailingSlash(deps.defaultServerUrl().trim())

  async function registerIfValid(url: string): Promise<ServerRecord | null> {
    const server = await deps.validate(url)
    return server ? store.registerServer(server) : null
  }

  // E-mail links point at the client itself; they belong to the server that sent them. A link
  // that carries its server's address (`server`, Base64) opens under that server when it is
  // registered, so a link is never sent back to the add-server page for a server it names.
  async function emailLinkServer(query: StartupRoute['query']): Promise<ServerRecord | undefined> {
    const carried = typeof query.server === 'string' ? decodeBase64Text(query.server) : null
    const named = carried ? normaliseUrl(carried) : ''
    const known = named ? store.servers.find(s => s.url === named) : undefined
    if (known) return known
    const fallback = configuredDefault()
    let server = fallback ? store.servers.find(s => withoutTrailingSlash(s.url) === fallback) : undefined
    if (!server && fallback) server = (await registerIfValid(fallback)) ?? undefined
    if (!server && store.servers.length === 1) server = store.servers[0]
    return server
  }

  // A shared or e-mailed server link opened before any server is registered.
  async function registerFromLink(slug: string, query: StartupRoute['query']): Promise<boolean> {
    const encoded = query.server
    if (typeof encoded === 'string' && encoded) {
      const url = decodeBase64Text(encoded)
      if (url && generateSlug(normaliseUrl(url)) === slug && await registerIfValid(url)) return true
    }
    const fallback = configuredDefault()
    if (fallback && generateSlug(normaliseUrl(fallback)) === slug && await registerIfValid(fallback)) return true
    return false
  }

  return async function route(to: StartupRoute): Promise<StartupRedirect | undefined> {
    if (store.servers.length === 0) store.loadFromStorage()
    if (!refreshStarted) {
      refreshStarted = true
      deps.refreshInBackground()
    }

    const page = to.path.replace(/^\/+|\/+$/g, '')
    if (EMAIL_LINK_PAGES.has(page)) {
      const server = await emailLinkServer(to.query)
      if (!server) return { path: routes.addServer(), query: { redirect: to.fullPath } }
      const token = to.query.token
      return { path: routes.emailLinkPage(server.slug, page as 'reset-password' | 'verify-email'), ...(typeof token === 'string' ? { query: { token } } : {}) }
    }

    if (to.path === '/') {
      const server = store.startupServer(deps.accept)
      return { path: server ? routes.serverHome(server.slug) : routes.addServer() }
    }

    if (store.servers.length === 0 && !SERVERLESS_PAGES.has(page)) {
      const slug = to.params.serverSlug
      if (typeof slug === 'string' && slug && await registerFromLink(slug, to.query)) return undefined
      return { path: routes.addServer() }
    }
    return undefined
  }
}
