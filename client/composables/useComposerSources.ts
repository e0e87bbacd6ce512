// The lists behind the composer's suggestions, loaded on demand and kept for the composer's life:
// mentionable members per conversation (answered from the cache at once, refreshed in the
// background after 60 s), mention groups once per workspace, slash commands once (asked again
// after a failure), the channel directory and custom emoji through the shared stores.
import { computed, reactive, ref } from 'vue'
import type { BrowsableChannel, MentionableUser } from '~/api/conversations'
import { composerApi, type MentionGroup, type SlashCommand } from '~/api/composer'
import { useMessageBodyContext } from '~/composables/useMessageBodyContext'
import { useEmojiStore } from '~/stores/emoji'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import { mergeChannels, type ChannelLike } from '~/utils/composer-suggest'
import { attachmentUrl } from '~/utils/message-body/attachments'

export const MEMBER_CACHE_MS = 60_000

interface MemberEntry { list: MentionableUser[], at: number, loading: Promise<void> | null }

export function useComposerSources(serverUrl: string, now: () => number = () => Date.now()) {
  const ws = useWorkspaceStore(serverUrl)
  const emoji = useEmojiStore(serverUrl)
  const body = useMessageBodyContext(serverUrl)
  const members = reactive(new Map<string, MemberEntry>())
  const groups = reactive(new Map<string, MentionGroup[]>())
  const groupLoads = new Set<string>()
  const commands = ref<SlashCommand[] | null>(null)
  let commandLoad: Promise<void> | null = null

  const api = () => useServersStore().getApiClient(serverUrl)

  /** Starts a (background) load of a conversation's members when the cache is missing or old. */
  function refreshMembers(conversationId: string): void {
    let entry = members.get(conversationId)
    if (!entry) {
      members.set(conversationId, { list: [], at: -Infinity, loading: null })
      entry = members.get(conversationId)!
    }
    if (entry.loading || now() - entry.at < MEMBER_CACHE_MS) return
    const target = entry
    target.loading = ws.fetchConversationMembers(conversationId)
      .then((list) => {
        target.list = list
        target.at = now()
      })
      .catch(() => {
        // A failed request keeps what was cached.
      })
      .finally(() => {
        target.loading = null
      })
  }

  function membersOf(conversationId: string): MentionableUser[] {
    return members.get(conversationId)?.list ?? []
  }

  function groupsOf(workspaceId: string): MentionGroup[] {
    return groups.get(workspaceId) ?? []
  }

  function ensureGroups(workspaceId: string): void {
    if (workspaceId && !groupLoads.has(workspaceId)) {
      groupLoads.add(workspaceId)
      const client = api()
      if (client) {
        composerApi.mentionGroups(client, workspaceId)
          .then(list => groups.set(workspaceId, list))
          .catch(() => groups.set(workspaceId, []))
      }
    }
  }

  /** Loads the command list once (null until loaded); a failure leaves it unloaded for the next ask. */
  function loadCommands(): Promise<void> {
    if (commands.value) return Promise.resolve()
    if (commandLoad) return commandLoad
    const client = api()
    if (!client) return Promise.resolve()
    commandLoad = composerApi.commands(client)
      .then((list) => {
        commands.value = list
      })
      .catch(() => {})
      .finally(() => {
        commandLoad = null
      })
    return commandLoad
  }

  const channels = computed<ChannelLike[]>(() => {
    const id = body.workspaceId.value
    const directory = ((id ? ws.channelDirectoriesByWorkspace[id] : null) ?? []) as BrowsableChannel[]
    const mine = ws.conversations.filter(c => c.type === 'channel')
    return mergeChannels(mine, directory)
  })

  function ensureChannels(): void {
    body.ensureDirectory()
  }

  const customEmoji = computed(() => {
    const id = body.workspaceId.value
    return ((id ? emoji.customByWorkspace[id] : null) ?? []).map(e => ({ ...e, imageUrl: attachmentUrl(e.imageUrl, serverUrl) }))
  })

  function ensureCustomEmoji(): void {
    body.ensureCustomEmoji()
  }

  function channelName(id: string): string | null {
    return body.channels.value.get(id.toLowerCase())?.name ?? null
  }

  return { membersOf, refreshMembers, groupsOf, ensureGroups, commands, loadCommands, channels, ensureChannels, customEmoji, ensureCustomEmoji, channelName }
}

export type ComposerSources = ReturnType<typeof useComposerSources>
