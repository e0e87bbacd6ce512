import { computed } from 'vue'
import { useAuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import type { PreferenceServer } from '~/stores/preferences-sync'
import { serverKey } from '~/utils/url'

// One description per server: the synchronisation tells servers apart by identity.
const described = new Map<string, PreferenceServer>()

/** The active server as the preference synchronisation sees it: its API client and its signed-in user. */
export function activePreferenceServer(): PreferenceServer | null {
  const servers = useServersStore()
  const url = servers.activeServerUrl
  const api = url ? servers.getApiClient(url) : null
  if (!url || !api) return null
  let server = described.get(url)
  if (!server || server.api !== api) {
    const auth = useAuthStore(url)
    server = { key: serverKey(url), api, user: () => auth.user }
    described.set(url, server)
  }
  return server
}

/** For the workspace layout: keeps the global preferences in step with the active server's signed-in user. */
export function useSignedInPreferenceSync(): void {
  const servers = useServersStore()
  usePreferenceSync(computed(() => (servers.activeServerUrl ? activePreferenceServer() : null)))
}
