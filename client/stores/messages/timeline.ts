// The message store's working part, free of Pinia so it can be built around a fake API client:
// cached timelines of up to 8 conversations, paging both ways, live arrivals while the window
// is detached from the newest message, the optimistic send protocol and its durable outbox,
// edits, deletes, reactions, receipts.
import type { ServerStoreContext } from '../server-store'
import { actionOperations } from './actions'
import { pagingOperations } from './paging'
import { rowOperations } from './rows'
import { sendingOperations } from './sending'
import { createState, type MessagesDeps } from './state'
import { threadOperations } from './threads'

export type { LoadKind, MessagesDeps, ReceiptUser, SendOptions } from './state'
export type { ThreadReadDeps, ThreadRealtimeHook, ThreadReplyOptions } from './threads'

export function createMessagesStore(ctx: Pick<ServerStoreContext, 'api'>, deps: MessagesDeps) {
  const s = createState(ctx, deps)
  const paging = pagingOperations(s)
  const rows = rowOperations(s)
  const sending = sendingOperations(s, rows, paging.fetchMessages)
  const actions = actionOperations(s, rows)
  const threads = threadOperations(s, rows, () => deps.threadRead?.() ?? null)

  return {
    isLoading: s.isLoading,
    getMessages: s.getMessages,
    isLoaded: s.isLoaded,
    getHasMore: s.getHasMore,
    getHasNewer: s.getHasNewer,
    getLiveArrivals: s.getLiveArrivals,
    getReadReceipts: s.getReadReceipts,
    isLoadingKind: s.isLoadingKind,
    hasUnreadThread: s.hasUnreadThread,
    ...paging,
    ...rows,
    ...sending,
    ...actions,
    ...threads,
    // Edits and deletions reach the reply lists and cached parents as well as the timelines.
    updateMessage: (m: Parameters<typeof rows.updateMessage>[0]) => {
      rows.updateMessage(m)
      threads.updateThreadMessage(m)
    },
    removeMessage: (id: string, conversationId: string) => {
      rows.removeMessage(id, conversationId)
      threads.removeThreadMessage(id)
    },
    reset: () => {
      s.reset()
      threads.resetThreads()
    },
  }
}

export type MessagesStoreCore = ReturnType<typeof createMessagesStore>
