// What runs once at client start, before the first navigation: (a) start the
// client header, (b) theme and chat font, (c) preferences and language, (d) the
// server registry, (e) the default unauthorised handler on every server's client.
import type { ApiClient, UnauthorizedHandler } from '../api/client'
import { primeClientHeader } from '../api/client-header'
import type { ServerRecord } from '../utils/servers'

export interface StartupHooks<I18n = unknown> {
  /** Theme and chat font, before the first page is drawn. */
  applyInitialAppearance(): void | Promise<void>
  /** Global preferences and the interface language. */
  loadPreferencesAndLanguage(i18n: I18n): void | Promise<void>
  /** The handler a server's API client gets at start; null installs none. */
  defaultUnauthorizedHandler(serverUrl: string, client: ApiClient): UnauthorizedHandler | null
}

export interface StartupServers {
  servers: readonly ServerRecord[]
  loadFromStorage: () => void
  getApiClient: (url?: string | null) => ApiClient | null
}

export interface StartupContext<I18n> {
  i18n: I18n
  servers: StartupServers
  hooks: StartupHooks<I18n>
  primeHeader?: () => Promise<string>
  log?: (message: string, error: unknown) => void
}

/** Gives every registered server's API client the default unauthorised handler. */
export function installDefaultHandlers(servers: StartupServers, hooks: Pick<StartupHooks, 'defaultUnauthorizedHandler'>): void {
  for (const { url } of servers.servers) {
    const client = servers.getApiClient(url)
    if (client) client.setOnUnauthorized(hooks.defaultUnauthorizedHandler(url, client))
  }
}

export async function runStartupSequence<I18n>(ctx: StartupContext<I18n>): Promise<void> {
  const log = ctx.log ?? ((message, error) => console.warn(message, error))
  // Started, not awaited: requests wait for it themselves.
  void (ctx.primeHeader ?? primeClientHeader)()
  // A failing step degrades the start instead of stopping it.
  const step = async (name: string, run: () => void | Promise<void>) => {
    try {
      await run()
    }
    catch (error) {
      log(`[Startup] ${name} failed`, error)
    }
  }
  await step('appearance', () => ctx.hooks.applyInitialAppearance())
  await step('preferences', () => ctx.hooks.loadPreferencesAndLanguage(ctx.i18n))
  await step('servers', () => ctx.servers.loadFromStorage())
  await step('unauthorised handlers', () => installDefaultHandlers(ctx.servers, ctx.hooks))
}
