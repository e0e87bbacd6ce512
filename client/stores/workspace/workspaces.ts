// Workspace operations: the list, switching, counters, members, people and invites.
import type { ServerStoreContext } from '../server-store'
import type { WorkspaceState } from './state'

export function workspaceOperations(_ctx: ServerStoreContext, _ws: WorkspaceState) {
  return {}
}
