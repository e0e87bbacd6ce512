// Every route of the app, built in one place. Slugs that come from server answers
// are URL-encoded here, so a crafted slug can only ever name a page of this app.

export type Query = Record<string, string>

const seg = (value: string) => encodeURIComponent(value)

/** The side panels that live beside the conversations of a workspace. */
export const PANELS = ['news', 'unreads', 'threads', 'drafts', 'reminders', 'bookmarks', 'files', 'hidden', 'directory'] as const
export type Panel = typeof PANELS[number]

/** A path with its query, for places that take a plain string (redirect parameters, links). */
export function withQuery(path: string, query?: Query | null): string {
  const entries = Object.entries(query ?? {}).filter(([, value]) => value !== undefined && value !== '')
  if (!entries.length) return path
  return `${path}?${new URLSearchParams(entries).toString()}`
}

export const routes = {
  root: () => '/',
  addServer: (redirect?: string) => withQuery('/add-server', redirect ? { redirect } : null),
  link: () => '/link',

  serverHome: (slug: string, options: { choose?: boolean } = {}) =>
    withQuery(`/s/${seg(slug)}`, options.choose ? { choose: '1' } : null),
  login: (slug: string, query?: Query) => withQuery(`/s/${seg(slug)}/login`, query),
  register: (slug: string, query?: Query) => withQuery(`/s/${seg(slug)}/register`, query),
  forgotPassword: (slug: string) => `/s/${seg(slug)}/forgot-password`,
  resetPassword: (slug: string, token?: string) => withQuery(`/s/${seg(slug)}/reset-password`, token ? { token } : null),
  verifyEmail: (slug: string, token?: string) => withQuery(`/s/${seg(slug)}/verify-email`, token ? { token } : null),
  /** The pages e-mail links open under a server ("reset-password", "verify-email"). */
  emailLinkPage: (slug: string, page: 'reset-password' | 'verify-email', token?: string) =>
    page === 'reset-password' ? routes.resetPassword(slug, token) : routes.verifyEmail(slug, token),

  workspace: (slug: string, workspaceSlug: string) => `/s/${seg(slug)}/w/${seg(workspaceSlug)}`,
  conversation: (slug: string, workspaceSlug: string, conversationSlug: string, query?: Query) =>
    withQuery(`${routes.workspace(slug, workspaceSlug)}/c/${seg(conversationSlug)}`, query),
  /** A message inside a conversation, optionally inside its thread. */
  message: (slug: string, workspaceSlug: string, conversationSlug: string, messageId: string, threadParentId?: string) =>
    routes.conversation(slug, workspaceSlug, conversationSlug,
      threadParentId ? { thread: threadParentId, highlight: messageId } : { highlight: messageId }),
  thread: (slug: string, workspaceSlug: string, conversationSlug: string, parentId: string) =>
    routes.conversation(slug, workspaceSlug, conversationSlug, { thread: parentId }),
  panel: (slug: string, workspaceSlug: string, panel: Panel, query?: Query) =>
    withQuery(`${routes.workspace(slug, workspaceSlug)}/${panel}`, query),
  /** The threads panel, optionally narrowed to one conversation's threads. */
  threadsPanel: (slug: string, workspaceSlug: string, conversationId?: string) =>
    routes.panel(slug, workspaceSlug, 'threads', conversationId ? { conversation: conversationId } : undefined),
  /** A plugin directory panel; `key` is plugin id + ":" + type key. */
  directory: (slug: string, workspaceSlug: string, key: string) => routes.panel(slug, workspaceSlug, 'directory', { list: key }),
  /** A conversation with one of its threads opened beside it. */
  openThread: (slug: string, workspaceSlug: string, conversationSlug: string, parentId: string) =>
    routes.conversation(slug, workspaceSlug, conversationSlug, { openThread: parentId }),
} as const

// Paths the startup router and guards treat as pages that need no server.
export const SERVERLESS_PAGES = new Set(['add-server', 'link'])

/** The Base64 form of a server URL that links carry in their `server` parameter. */
export function encodeServerParam(url: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(url)))
}

const EMAIL_LINK_PATH = /^\/(verify-email|reset-password)(?:\?|$)/

/**
 * A redirect back to an e-mail link, made to name the server just added: the start-up router
 * then opens the link under it even when several servers are registered.
 */
export function emailLinkRedirect(redirect: string, serverUrl: string): string {
  if (!EMAIL_LINK_PATH.test(redirect)) return redirect
  const url = new URL(redirect, 'http://app.invalid')
  if (!url.searchParams.has('server')) url.searchParams.set('server', encodeServerParam(serverUrl))
  return url.pathname + url.search
}
