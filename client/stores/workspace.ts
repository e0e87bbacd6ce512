// One workspace store per server ("workspace-" + server key): the user's workspaces there, the
// active one's conversations, members and the counters every other view reads.
import { defineServerStore } from './server-store'
import { createWorkspaceState } from './workspace/state'
import { workspaceOperations } from './workspace/workspaces'
import { conversationOperations } from './workspace/conversations'
import { panelOperations } from './workspace/panels'

export const useWorkspaceStore = defineServerStore('workspace', (ctx) => {
  const ws = createWorkspaceState(ctx.serverKey)
  const workspaces = workspaceOperations(ctx, ws)
  // Conversation operations that change the list reload it the way every other view does.
  const conversations = conversationOperations(ctx, ws, {
    refetchConversations: async () => {
      const id = ws.state.workspace.value?.id
      if (id) await workspaces.fetchConversations(id)
    },
  })
  return {
    ...ws.state,
    ...ws.derived,
    ...workspaces,
    ...conversations,
    ...panelOperations(ctx, ws),
    reset: ws.resetState,
  }
})

export type WorkspaceStore = ReturnType<typeof useWorkspaceStore>
