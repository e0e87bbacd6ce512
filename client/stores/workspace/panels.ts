// What the sidebar's panel block needs from the workspace store: the unread activity count and
// the plugin directories of each workspace. Both belong to the workspace they were asked for; a
// late answer for a workspace the user has left changes nothing on screen.
import type { ServerStoreContext } from '../server-store'
import type { WorkspaceState } from './state'
import { panelsApi, type PluginDirectory } from '../../api/panels'

/** A second non-forced activity-count request for the same workspace within this time is skipped. */
export const ACTIVITY_THROTTLE_MS = 5000

export function panelOperations(ctx: ServerStoreContext, ws: WorkspaceState, now: () => number = Date.now) {
  const s = ws.state
  const activeId = () => s.workspace.value?.id ?? null

  const activityFlights = new Map<string, Promise<void>>()
  const activityAskedAt = new Map<string, number>()
  const directoryTickets = new Map<string, number>()
  let ticket = 0

  ws.onReset(() => {
    activityFlights.clear()
    activityAskedAt.clear()
    directoryTickets.clear()
  })

  /** Single-flight; throttled per workspace unless forced; errors keep the last count. */
  function fetchActivityUnreadCount(force = false): Promise<void> {
    const id = activeId()
    if (!id) return Promise.resolve()
    const running = activityFlights.get(id)
    if (running) return running
    const last = activityAskedAt.get(id)
    if (!force && last !== undefined && now() - last < ACTIVITY_THROTTLE_MS) return Promise.resolve()
    activityAskedAt.set(id, now())
    const flight = panelsApi.activityUnreadCount(ctx.api(), id)
      .then((count) => {
        if (activeId() === id) s.activityUnreadCount.value = count
      })
      .catch(() => {})
      .finally(() => activityFlights.delete(id))
    activityFlights.set(id, flight)
    return flight
  }

  /** The directories of the active workspace; the newest request wins; a failure leaves none. */
  async function loadPluginDirectories(): Promise<PluginDirectory[]> {
    const id = activeId()
    if (!id) return []
    const mine = ++ticket
    directoryTickets.set(id, mine)
    let list: PluginDirectory[]
    try {
      list = await panelsApi.pluginDirectories(ctx.api(), id)
    }
    catch {
      list = []
    }
    if (directoryTickets.get(id) !== mine) return s.pluginDirectoriesByWorkspace.value[id] ?? []
    s.pluginDirectoriesByWorkspace.value = { ...s.pluginDirectoriesByWorkspace.value, [id]: list }
    return list
  }

  const fetchUnreadThreadsPreview = (limit = 8) => {
    const id = activeId()
    return id ? panelsApi.unreadThreads(ctx.api(), id, limit) : Promise.resolve([])
  }

  return { fetchActivityUnreadCount, loadPluginDirectories, fetchUnreadThreadsPreview }
}
