// Scheduled messages: a message the server sends later, on its clock.
import type { ApiClient } from './client'
import type { MessageFormat } from './messages'

export interface ScheduledMessage {
  id: string
  conversationId: string
  content: string
  format: MessageFormat
  scheduledAt: string
  replyToId?: string | null
}

export interface ScheduleBody {
  content: string
  format: MessageFormat
  /** ISO-8601, in the future. */
  scheduledAt: string
  replyToId?: string
}

export const scheduledApi = {
  create: (api: ApiClient, conversationId: string, body: ScheduleBody) =>
    api.post<{ scheduledMessage?: ScheduledMessage } | null>(`/api/v1/conversations/${encodeURIComponent(conversationId)}/scheduled-messages`, body)
      .then(answer => answer?.scheduledMessage ?? null),
}
