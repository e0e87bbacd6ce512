// Conversation operations: lookup, lifecycle, membership, flags, pictures and channel sheets.
import type { ServerStoreContext } from '../server-store'
import type { WorkspaceState } from './state'

export function conversationOperations(_ctx: ServerStoreContext, _ws: WorkspaceState) {
  return {}
}
