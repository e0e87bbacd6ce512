// The auto-away monitor of the workspace layout's server: started when the server is known,
// stopped and started again when it changes (or idleness would be reported to the wrong
// server), and stopped with its listeners and timers when the layout goes.
import { onBeforeUnmount, watch, type Ref } from 'vue'
import { useAuthStore } from '~/stores/auth'
import { createAutoAwayMonitor, type AutoAwayMonitor } from '~/utils/auto-away'

export function useAutoAway(serverUrl: Ref<string | null>): void {
  let monitor: AutoAwayMonitor | null = null
  const stop = () => {
    monitor?.stop()
    monitor = null
  }
  watch(serverUrl, (url) => {
    stop()
    if (!url) return
    const auth = useAuthStore(url)
    monitor = createAutoAwayMonitor({
      serverUrl: url,
      status: () => auth.user?.status ?? null,
      send: update => auth.updateUserStatus(update),
      target: window,
      doc: document,
    })
    monitor.start()
  }, { immediate: true })
  onBeforeUnmount(stop)
}
