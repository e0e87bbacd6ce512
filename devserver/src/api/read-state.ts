// Read marks: the point up to which the user has read a conversation, from
// which every unread and mention counter is derived.
import { notFound, noContent } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { canReadConversation } from '../store/access.ts'
import { markConversationActivitiesRead, markRead } from '../store/activities.ts'
import { publishReadReceipt } from '../ws/publish.ts'

export const readStateRoutes: Route[] = [
  // includeThreads=true also marks the followed threads of the conversation.
  authed('POST', '/conversations/:id/read', ({ app, auth, params, query }) => {
    const conversation = app.store.conversations.get(params['id']!)
    if (!conversation || !canReadConversation(app.store, auth.user.id, conversation)) throw notFound('Conversation not found')
    const member = app.store.conversationMember(conversation.id, auth.user.id)
    // Readers of a public channel they have not joined have no mark to move.
    if (!member) return noContent()
    const now = app.clock.now()
    member.lastReadAt = now
    if (query.get('includeThreads') === 'true') {
      for (const follow of app.store.threadFollows.values()) {
        if (follow.userId === auth.user.id && app.store.messages.get(follow.parentMessageId)?.conversationId === conversation.id) {
          follow.lastReadAt = now
        }
      }
      markRead(app.store, a => a.userId === auth.user.id && a.conversationId === conversation.id && a.metadata['parent_id'] !== undefined
        && a.type !== 'reaction')
    }
    // Mentions and quotes there have now been seen.
    markConversationActivitiesRead(app.store, auth.user.id, conversation.id)
    publishReadReceipt(app, conversation, auth.user, now)
    return noContent()
  }),
]
