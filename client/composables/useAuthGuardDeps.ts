import { useServersStore } from '~/stores/servers'
import { useAuthStore } from '~/stores/auth'
import type { GuardDeps } from '~/utils/auth-guards'

/** What the route guards need, from the live stores and router. */
export function useAuthGuardDeps(): GuardDeps {
  const servers = useServersStore()
  // Captured now: the handler may navigate long after this navigation, outside any Nuxt context.
  const router = useRouter()
  return {
    findServerBySlug: slug => servers.findServerBySlug(slug),
    setActiveServer: url => servers.setActiveServer(url),
    getApiClient: url => servers.getApiClient(url),
    auth: url => useAuthStore(url),
    navigate: path => router.push(path),
  }
}
