// Copying a message's plain text or a link from its row, with feedback that lasts 1500 ms.
import { onBeforeUnmount, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import type { Message } from '~/api/messages'
import { useMessageBodyContext } from '~/composables/useMessageBodyContext'
import { useToastStore } from '~/stores/toasts'
import { toPlain } from '~/utils/message-plain'

export const MESSAGE_COPIED_MS = 1500

export function useMessageCopy(serverUrl: string, memberMap: () => Record<string, string>) {
  const { t } = useI18n()
  const toasts = useToastStore()
  const shared = useMessageBodyContext(serverUrl)
  const copied = ref<'text' | 'link' | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(text: string, kind: 'text' | 'link') {
    try {
      await navigator.clipboard.writeText(text)
    }
    catch {
      toasts.notify('error', t('workspace.chat.copyFailed'))
      return
    }
    copied.value = kind
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = null), MESSAGE_COPIED_MS)
  }

  /** The body as one line of plain text, mentions as names. */
  function plainText(message: Message): string {
    const channels = shared.channels.value
    const members = memberMap()
    return toPlain(message.content, {
      markdown: message.format !== 'plain',
      names: {
        memberName: userId => members[userId],
        channelName: channelId => channels.get(channelId.toLowerCase())?.name,
        unknownChannel: t('workspace.channelMention.unknown'),
        unknownUser: t('workspace.mention.unknownUser'),
      },
    })
  }

  onBeforeUnmount(() => clearTimeout(timer))
  return { copied, copyText: (m: Message) => copy(plainText(m), 'text'), copyLink: (url: string) => copy(url, 'link') }
}
