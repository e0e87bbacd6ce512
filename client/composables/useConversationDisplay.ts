// What conversation views need besides the store: the label a conversation goes by, its hue and
// the server's generated channel pattern.
import { useI18n } from 'vue-i18n'
import type { Conversation } from '~/api/conversations'
import { useServersStore } from '~/stores/servers'
import { conversationDisplayName, conversationHue } from '~/utils/conversations'

export function useConversationDisplay(serverUrl: string) {
  const { t } = useI18n()
  const servers = useServersStore()

  const label = (c: Conversation) =>
    conversationDisplayName(c, { you: t('workspace.sidebar.you'), untitled: t('workspace.sidebar.untitledConversation') })

  function patternUrl(c: Conversation): string | null {
    const pattern = servers.findServerByUrl(serverUrl)?.channelPattern
    if (!pattern?.enabled || c.type !== 'channel') return null
    return `${serverUrl.replace(/\/+$/, '')}/api/v1/avatars/generated/channel/${encodeURIComponent(pattern.style)}/${encodeURIComponent(c.id)}.svg`
  }

  function initialStyle(): string {
    return servers.findServerByUrl(serverUrl)?.channelPattern?.initialStyle || 'dim'
  }

  /** Props for AChannelIcon. */
  const iconProps = (c: Conversation) => ({
    name: c.name ?? label(c),
    avatarUrl: c.avatarUrl ?? null,
    isPrivate: c.isPrivate === true,
    hue: conversationHue(c),
    iconEmoji: c.iconEmoji ?? null,
    patternUrl: patternUrl(c),
    initialStyle: initialStyle(),
  })

  return { label, patternUrl, iconProps, hue: conversationHue }
}
