// One messages store per server ("messages-" + server key): the cached timelines of up to 8
// conversations, sending with rows shown before the server answers (kept in an outbox that
// survives a restart), edits, deletes, reactions and read receipts.
import { defineServerStore } from './server-store'
import { useAuthStore } from './auth'
import { useWorkspaceStore } from './workspace'
import { useActivitiesStore } from './activities'
import { createMessagesStore } from './messages/timeline'
import { createOutbox } from './messages/outbox'
import { StorageKeys } from '../utils/storage-keys'

export const useMessagesStore = defineServerStore('messages', ctx => createMessagesStore(ctx, {
  markRead: conversationId => useWorkspaceStore(ctx.serverUrl).markConversationRead(conversationId),
  currentUserId: () => useAuthStore(ctx.serverUrl).user?.id ?? null,
  outbox: createOutbox(StorageKeys.outbox(ctx.serverKey)),
  threadRead: () => {
    const workspace = useWorkspaceStore(ctx.serverUrl)
    const activities = useActivitiesStore(ctx.serverUrl)
    return {
      decrementUnreadThreadCount: conversationId => workspace.decrementUnreadThreadCount(conversationId),
      markThreadActivitiesRead: (parentId, wasUnread) => activities.markThreadActivitiesRead(parentId, { wasUnread }),
      recountActivities: () => activities.fetchUnreadCount(workspace.workspace?.id, { force: true }),
      activeConversationId: () => workspace.activeConversation?.id ?? null,
    }
  },
}))

export type MessagesStore = ReturnType<typeof useMessagesStore>
export type { LoadKind, ReceiptUser, SendOptions, ThreadReplyOptions } from './messages/timeline'
