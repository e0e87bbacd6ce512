// A channel's sheet (type, display fields, editor): loaded for the conversation, and again
// whenever its entry in `channelSheetVersions` changes. Late answers for another channel are dropped.
import { ref, watch, type Ref } from 'vue'
import type { ChannelSheet } from '~/api/conversations'
import { useWorkspaceStore } from '~/stores/workspace'

export function useChannelSheet(serverUrl: string, conversationId: Ref<string | null>) {
  const store = useWorkspaceStore(serverUrl)
  const sheet = ref<ChannelSheet | null>(null)
  const failed = ref(false)
  let generation = 0

  async function load() {
    const id = conversationId.value
    const mine = ++generation
    if (!id) {
      sheet.value = null
      return
    }
    try {
      const answer = await store.fetchChannelSheet(id)
      if (mine !== generation) return
      sheet.value = answer
      failed.value = false
      store.setConversationPluginType(id, answer.summary)
    }
    catch {
      if (mine === generation) failed.value = true
    }
  }

  watch(() => [conversationId.value, conversationId.value ? store.channelSheetVersions[conversationId.value] : 0], load, { immediate: true })

  return { sheet, failed, reload: load }
}
