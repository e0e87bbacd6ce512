// Names for the mention and channel tokens in message texts shown outside the timeline (the
// panels' previews): the workspace's members, loaded once when nothing has loaded them yet, and
// the channels the message bodies already know.
import { computed, watch, type ComputedRef } from 'vue'
import { useI18n } from 'vue-i18n'
import type { ReferenceNames } from '~/realtime/text'
import { useWorkspaceStore } from '~/stores/workspace'
import { useMessageBodyContext } from './useMessageBodyContext'

export function usePreviewNames(serverUrl: string): ComputedRef<ReferenceNames> {
  const { t } = useI18n()
  const store = useWorkspaceStore(serverUrl)
  const body = useMessageBodyContext(serverUrl)
  watch(() => store.workspace?.id, (id) => {
    if (id && !store.members.length) void store.fetchMembers(id)
  }, { immediate: true })
  const members = computed(() => new Map(store.members.map(m => [m.userId, m.user?.displayName])))
  return computed(() => ({
    memberName: id => members.value.get(id),
    channelName: id => body.channels.value.get(id.toLowerCase())?.name,
    unknownChannel: t('workspace.channelMention.unknown'),
    unknownUser: t('workspace.mention.unknownUser'),
  }))
}
