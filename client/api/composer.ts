// What the composer asks the server for its suggestion lists (the slash commands and the
// workspace's mention groups), and running a slash command.
import type { ApiClient } from './client'

export interface SlashCommand {
  name: string
  description: string
}

export interface MentionGroup {
  handle: string
  name: string
  memberCount: number
}

export const composerApi = {
  commands: (api: ApiClient) =>
    api.get<{ commands?: SlashCommand[] }>('/api/v1/commands')
      .then(a => (Array.isArray(a?.commands) ? a.commands.filter(c => c && typeof c.name === 'string') : [])),
  mentionGroups: (api: ApiClient, workspaceId: string) =>
    api.get<{ mentionGroups?: MentionGroup[] }>(`/api/v1/workspaces/${encodeURIComponent(workspaceId)}/mention-groups`)
      .then(a => (Array.isArray(a?.mentionGroups) ? a.mentionGroups.filter(g => g && typeof g.handle === 'string') : [])),
  /** Runs a slash command; the result's panels and dialogs belong to the plugin views. */
  runCommand: (api: ApiClient, conversationId: string, command: string, parentMessageId?: string | null) =>
    api.post<Record<string, unknown> | null>(`/api/v1/conversations/${encodeURIComponent(conversationId)}/commands`,
      parentMessageId ? { command, parentMessageId } : { command }),
}
