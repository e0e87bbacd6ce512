// One workspace store per server ("workspace-" + server key): the user's workspaces there, the
// active one's conversations, members and the counters every other view reads.
import { defineServerStore } from './server-store'
import { createWorkspaceState } from './workspace/state'
import { workspaceOperations } from './workspace/workspaces'
import { conversationOperations } from './workspace/conversations'

export const useWorkspaceStore = defineServerStore('workspace', (ctx) => {
  const ws = createWorkspaceState(ctx.serverKey)
  return {
    ...ws.state,
    ...ws.derived,
    ...workspaceOperations(ctx, ws),
    ...conversationOperations(ctx, ws),
    reset: ws.resetState,
  }
})

export type WorkspaceStore = ReturnType<typeof useWorkspaceStore>
