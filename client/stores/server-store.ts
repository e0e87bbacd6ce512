// Stores kept per chat server ("auth-<serverKey>", "workspace-<serverKey>", ...). Each is
// created on first use and kept for the client run; its setup gets the server's identity
// and API client, so callers name the server and nothing else.
import { defineStore, type Pinia } from 'pinia'
import type { ApiClient } from '../api/client'
import { serverKey } from '../utils/url'
import { useServersStore } from './servers'

export interface ServerStoreContext {
  serverUrl: string
  serverKey: string
  /** The server's API client from the servers store (one per server for the session). */
  api: () => ApiClient
}

// Any store definition works here; the setup's own return type flows through `use`.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function defineServerStore<SS extends Record<string, any>>(kind: string, setup: (ctx: ServerStoreContext) => SS) {
  const build = (id: string, ctx: ServerStoreContext) => defineStore(id, () => setup(ctx))
  const definitions = new Map<string, ReturnType<typeof build>>()

  /** The store of `serverUrl` (created on first use). */
  function use(serverUrl: string, pinia?: Pinia) {
    const key = serverKey(serverUrl)
    const id = `${kind}-${key}`
    let definition = definitions.get(id)
    if (!definition) {
      const ctx: ServerStoreContext = {
        serverUrl,
        serverKey: key,
        api: () => useServersStore().getApiClient(serverUrl)!,
      }
      definitions.set(id, (definition = build(id, ctx)))
    }
    return definition(pinia)
  }
  return use
}
