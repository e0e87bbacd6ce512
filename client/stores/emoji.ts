// A server's emoji beyond the standard table: each workspace's custom emoji and the animated
// emoji packs. Read once and kept; a failed read is forgotten so a later row may try again, but a
// server without the endpoint (404) is asked once.
import { ref } from 'vue'
import { ApiError } from '../api/errors'
import { defineServerStore } from './server-store'
import { usablePacks, type EmojiPack } from '../utils/message-body/emoji-packs'

export interface CustomEmoji {
  id: string
  workspaceId?: string
  name: string
  alias?: string | null
  imageUrl: string
  createdById?: string
}

const isMissing = (error: unknown) => error instanceof ApiError && error.status === 404

export const useEmojiStore = defineServerStore('emoji', (ctx) => {
  const customByWorkspace = ref<Record<string, CustomEmoji[]>>({})
  const packs = ref<EmojiPack[]>([])
  const customLoads = new Map<string, Promise<void>>()
  let packsLoad: Promise<void> | null = null

  function loadCustomEmoji(workspaceId: string, force = false): Promise<void> {
    const running = customLoads.get(workspaceId)
    if (running && !force) return running
    const load = ctx.api().get<{ emojis?: CustomEmoji[] }>(`/api/v1/workspaces/${encodeURIComponent(workspaceId)}/emojis`)
      .then((answer) => {
        customByWorkspace.value = { ...customByWorkspace.value, [workspaceId]: Array.isArray(answer.emojis) ? answer.emojis : [] }
      })
      .catch((error: unknown) => {
        if (!isMissing(error)) customLoads.delete(workspaceId)
      })
    customLoads.set(workspaceId, load)
    return load
  }

  function loadPacks(): Promise<void> {
    packsLoad ??= ctx.api().get<{ packs?: unknown }>('/api/v1/emoji-packs')
      .then((answer) => {
        packs.value = usablePacks(answer.packs)
      })
      .catch((error: unknown) => {
        if (!isMissing(error)) packsLoad = null
      })
    return packsLoad
  }

  function reset(): void {
    customByWorkspace.value = {}
    packs.value = []
    customLoads.clear()
    packsLoad = null
  }

  return { customByWorkspace, packs, loadCustomEmoji, loadPacks, reset }
})
