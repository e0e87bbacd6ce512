// The registered chat servers and one API client per server.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { createApiClient, type ApiClient } from '../api/client'
import { StorageKeys, readJson, writeJson } from '../utils/storage-keys'
import {
  chooseStartupServer,
  clearBrandingVariables,
  mergeServerRecord,
  parseServerList,
  recordFromValidated,
  setBrandingVariables,
  type Branding,
  type ServerRecord,
  type ValidatedServer,
} from '../utils/servers'

function readLastActive(): string | null {
  try {
    const value = globalThis.localStorage?.getItem(StorageKeys.lastActiveServer)
    return value || null
  }
  catch {
    return null
  }
}

export const useServersStore = defineStore('servers', () => {
  const servers = ref<ServerRecord[]>([])
  // Null at every start; only setActiveServer sets it.
  const activeServerUrl = ref<string | null>(null)
  const clients = new Map<string, ApiClient>()

  const serverLogo = ref<string | null>(null)
  const serverFavicon = ref<string | null>(null)
  let brandingVariables: string[] = []

  function save(): void {
    writeJson(StorageKeys.servers, servers.value)
  }

  function loadFromStorage(): void {
    servers.value = parseServerList(readJson<unknown>(StorageKeys.servers, []))
  }

  function addServer(record: ServerRecord): void {
    const index = servers.value.findIndex(s => s.url === record.url)
    if (index >= 0) servers.value[index] = mergeServerRecord(servers.value[index]!, record)
    else servers.value.push(record)
    save()
  }

  /** Stored tokens of the server stay: signing in again after re-adding it needs no new sign-in. */
  function removeServer(url: string): void {
    servers.value = servers.value.filter(s => s.url !== url)
    clients.delete(url)
    if (activeServerUrl.value === url) {
      const next = servers.value[0]
      if (next) setActiveServer(next.url)
      else activeServerUrl.value = null
    }
    save()
  }

  function setActiveServer(url: string): void {
    activeServerUrl.value = url
    try {
      globalThis.localStorage?.setItem(StorageKeys.lastActiveServer, url)
    }
    catch {
      // Losing the memory of the last server only changes which one opens next time.
    }
  }

  function startupServer(accept: (url: string) => boolean): ServerRecord | undefined {
    return chooseStartupServer(servers.value, readLastActive(), accept)
  }

  /** Created on first request and kept for the session; null when no server is named or active. */
  function getApiClient(url?: string | null): ApiClient | null {
    const key = url || activeServerUrl.value
    if (!key) return null
    let client = clients.get(key)
    if (!client) clients.set(key, (client = createApiClient(key)))
    return client
  }

  function findServerBySlug(slug: string): ServerRecord | undefined {
    return servers.value.find(s => s.slug === slug)
  }

  function findServerByUrl(url: string): ServerRecord | undefined {
    return servers.value.find(s => s.url === url)
  }

  /** Adds a freshly validated server and makes it the active one. */
  function registerServer(server: ValidatedServer): ServerRecord {
    addServer(recordFromValidated(server))
    setActiveServer(server.url)
    return findServerByUrl(server.url)!
  }

  function clearBranding(): void {
    const root = globalThis.document?.documentElement
    if (root) clearBrandingVariables(root, brandingVariables)
    brandingVariables = []
    serverLogo.value = null
    serverFavicon.value = null
  }

  function applyBranding(branding: Branding | null | undefined): void {
    clearBranding()
    if (!branding) return
    const root = globalThis.document?.documentElement
    if (root) brandingVariables = setBrandingVariables(root, branding)
    serverLogo.value = branding.logoUrl || null
    serverFavicon.value = branding.faviconUrl || null
  }

  return {
    servers,
    activeServerUrl,
    serverLogo,
    serverFavicon,
    loadFromStorage,
    addServer,
    removeServer,
    setActiveServer,
    startupServer,
    getApiClient,
    findServerBySlug,
    findServerByUrl,
    registerServer,
    applyBranding,
    clearBranding,
  }
})
