// What every message body of a server shares: the channel directory, the workspace's custom
// emoji and the names for plain texts. Built once per store instance so that a change in one
// conversation does not re-run the pipeline of every row: the maps only change when their
// contents do.
import { computed, effectScope, type ComputedRef } from 'vue'
import type { BrowsableChannel } from '~/api/conversations'
import { useEmojiStore } from '~/stores/emoji'
import { useWorkspaceStore } from '~/stores/workspace'
import { attachmentUrl } from '~/utils/message-body/attachments'
import type { ChannelEntry } from '~/utils/message-body/render'

export interface MessageBodyContext {
  workspaceId: ComputedRef<string | null>
  channels: ComputedRef<ReadonlyMap<string, ChannelEntry>>
  customEmoji: ComputedRef<ReadonlyMap<string, string>>
  /** Loads the public channel directory once per workspace. */
  ensureDirectory: () => void
  /** Loads the custom emoji once per workspace. */
  ensureCustomEmoji: () => void
}

const shared = new WeakMap<object, MessageBodyContext>()

function build(serverUrl: string): MessageBodyContext {
  const ws = useWorkspaceStore(serverUrl)
  const emoji = useEmojiStore(serverUrl)
  const workspaceId = computed(() => ws.workspace?.id ?? null)
  const requestedDirectories = new Set<string>()

  const channelList = computed(() => {
    const rows: string[] = []
    for (const c of ws.conversations) {
      if (c.type === 'channel') rows.push(`${c.id}\u0000${c.name ?? ''}\u0000${c.slug ?? ''}`)
    }
    const directory = (workspaceId.value ? ws.channelDirectoriesByWorkspace[workspaceId.value] : null) as BrowsableChannel[] | null
    for (const c of directory ?? []) rows.push(`${c.id}\u0000${c.name ?? ''}\u0000${c.slug ?? ''}`)
    return rows.join('\u0001')
  })
  const channels = computed(() => {
    const map = new Map<string, ChannelEntry>()
    if (!channelList.value) return map
    for (const row of channelList.value.split('\u0001')) {
      const [id, name, slug] = row.split('\u0000') as [string, string, string]
      if (!map.has(id.toLowerCase())) map.set(id.toLowerCase(), { name, slug: slug || null })
    }
    return map
  })

  const customList = computed(() => (workspaceId.value ? emoji.customByWorkspace[workspaceId.value] : null) ?? [])
  const customEmoji = computed(() => {
    const map = new Map<string, string>()
    for (const e of customList.value) {
      const url = attachmentUrl(e.imageUrl, serverUrl)
      if (e.name) map.set(e.name.toLowerCase(), url)
      if (e.alias) map.set(e.alias.toLowerCase(), url)
    }
    return map
  })

  function ensureDirectory(): void {
    const id = workspaceId.value
    if (!id || requestedDirectories.has(id)) return
    requestedDirectories.add(id)
    ws.loadChannelDirectory().catch(() => {})
  }

  function ensureCustomEmoji(): void {
    if (workspaceId.value) void emoji.loadCustomEmoji(workspaceId.value)
  }

  return { workspaceId, channels, customEmoji, ensureDirectory, ensureCustomEmoji }
}

export function useMessageBodyContext(serverUrl: string): MessageBodyContext {
  const key = useWorkspaceStore(serverUrl)
  let context = shared.get(key)
  if (!context) {
    context = effectScope(true).run(() => build(serverUrl))!
    shared.set(key, context)
  }
  return context
}
