// What the composer asks of the server besides sending: scheduling a message for later and
// running a slash command.
import type { ApiClient } from './client'
import type { MessageFormat } from './messages'

const enc = (value: string) => encodeURIComponent(value)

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

export const composerApi = {
  schedule: (api: ApiClient, conversationId: string, body: ScheduleBody) =>
    api.post<{ scheduledMessage?: ScheduledMessage } | null>(`/api/v1/conversations/${enc(conversationId)}/scheduled-messages`, body)
      .then(answer => answer?.scheduledMessage ?? null),
  /** Runs a slash command; the result's panels and dialogs belong to the plugin views. */
  runCommand: (api: ApiClient, conversationId: string, command: string, parentMessageId?: string | null) =>
    api.post<Record<string, unknown> | null>(`/api/v1/conversations/${enc(conversationId)}/commands`,
      parentMessageId ? { command, parentMessageId } : { command }),
}
