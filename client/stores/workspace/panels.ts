// What the sidebar's panel block needs from the workspace store: the plugin directories of each
// workspace. They belong to the workspace they were asked for; a late answer for a workspace the
// user has left changes nothing on screen. (The activity badge lives in the activities store.)
import type { ServerStoreContext } from '../server-store'
import type { WorkspaceState } from './state'
import { panelsApi, type PluginDirectory } from '../../api/panels'

export function panelOperations(ctx: ServerStoreContext, ws: WorkspaceState) {
  const s = ws.state
  const activeId = () => s.workspace.value?.id ?? null

  const directoryTickets = new Map<string, number>()
  let ticket = 0

  ws.onReset(() => {
    directoryTickets.clear()
  })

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

  return { loadPluginDirectories, fetchUnreadThreadsPreview }
}
