import { computed, onBeforeUnmount, onMounted, ref, type ComputedRef, type Ref } from 'vue'
import { fetchSystemStatus, type SystemStatus } from '~/api/system'
import { useAuthStore, type AuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import type { ServerRecord } from '~/utils/servers'
import { routes } from '~/utils/routes'

export interface AuthPageOptions {
  /** Apply the server's branding and read its status document on display (cleared on leaving). */
  branding?: boolean
  /** Send an unknown server to the add-server page. */
  requireServer?: boolean
}

export interface AuthPageContext {
  slug: string
  server: ServerRecord | null
  auth: AuthStore | null
  /** The status document once read; null until then or when the read failed. */
  status: Ref<SystemStatus | null>
  maintenance: ComputedRef<boolean>
  /** Reads the status document again (the maintenance view's retry). */
  retryStatus: () => Promise<void>
  statusLoading: Ref<boolean>
  appName: ComputedRef<string>
  logo: ComputedRef<string | null>
}

/** The server an authentication page belongs to, its auth store, branding and status. */
export function useAuthPage(options: AuthPageOptions = {}): AuthPageContext {
  const route = useRoute()
  const servers = useServersStore()
  const raw = route.params.serverSlug
  const slug = Array.isArray(raw) ? raw.join('/') : (raw ?? '')
  const server = servers.findServerBySlug(slug) ?? null
  const api = server ? servers.getApiClient(server.url) : null
  const auth = server ? useAuthStore(server.url) : null
  const status = ref<SystemStatus | null>(null)
  // A failure shown on another page of the family does not follow the user here.
  auth?.clearError()

  const statusLoading = ref(false)

  async function readStatus(): Promise<void> {
    if (!api) return
    statusLoading.value = true
    try {
      const document = await fetchSystemStatus(api)
      status.value = document
      if (document.branding) servers.applyBranding(document.branding)
    }
    catch {
      // The page stays usable with the stored branding.
    }
    finally {
      statusLoading.value = false
    }
  }

  onMounted(async () => {
    if (!server) {
      if (options.requireServer) await navigateTo(routes.addServer(), { replace: true })
      return
    }
    if (!options.branding) return
    servers.applyBranding(server.branding)
    await readStatus()
  })

  if (options.branding) onBeforeUnmount(() => servers.clearBranding())

  return {
    slug,
    server,
    auth,
    status,
    maintenance: computed(() => status.value?.maintenanceMode === true),
    retryStatus: readStatus,
    statusLoading,
    appName: computed(() => status.value?.appName || server?.appName || ''),
    logo: computed(() => servers.serverLogo),
  }
}
