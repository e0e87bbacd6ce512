import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import MMessageBody from '~/components/molecules/messages/MMessageBody.vue'
import MImageLightbox from '~/components/molecules/messages/MImageLightbox.vue'
import MMessageText from '~/components/molecules/messages/MMessageText.vue'
import type { Attachment, Message } from '~/api/messages'
import { useWorkspaceStore } from '~/stores/workspace'
import { useEmojiStore } from '~/stores/emoji'

const SERVER = 'https://body.example.com'
const ME = 'aa11bb22-0000-4000-8000-000000000001'
const OTHER = 'cc33dd44-0000-4000-8000-000000000002'
const CHANNEL = '0f0e0d0c-1111-4222-8333-444455556666'

function message(over: Partial<Message> = {}): Message {
  return {
    id: 'm1', conversationId: 'c1', senderId: OTHER, sender: { id: OTHER, displayName: 'Ben' },
    content: '', format: 'markdown', type: 'text', metadata: null, replyToId: null, quotedMessageId: null,
    quotedMessage: null, replyCount: 0, isEdited: false, editedAt: null, createdAt: '2026-12-15T10:00:00Z',
    reactions: null, myReactions: null, mentions: null, specialMentions: null, groupMentions: null, attachments: [],
    ...over,
  }
}

const file = (id: string, mimeType: string, filename = `${id}.bin`): Attachment =>
  ({ id, filename, mimeType, sizeBytes: 2048, downloadUrl: `/api/v1/files/${id}` })

async function mount(over: Partial<Message> = {}, props: Record<string, unknown> = {}) {
  const ws = useWorkspaceStore(SERVER)
  ws.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  ws.conversations = [{ id: CHANNEL, type: 'channel', name: 'general', slug: 'general' }]
  const loads: string[] = []
  ws.loadChannelDirectory = async () => {
    loads.push('directory')
    return []
  }
  const emoji = useEmojiStore(SERVER)
  emoji.loadCustomEmoji = async () => {}
  emoji.loadPacks = async () => {}
  const wrapper = await mountSuspended(MMessageBody, {
    props: { message: message(over), serverUrl: SERVER, currentUserId: ME, memberMap: { [ME]: 'Ayşe Kaya', [OTHER]: 'Ben' }, ...props },
    attachTo: document.body,
  })
  return { wrapper, loads }
}

afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('MMessageBody text', () => {
  it('acts on mentions and command chips, and asks the directory once for an unknown channel', async () => {
    const unknown = '99999999-1111-4222-8333-444455556666'
    const { wrapper, loads } = await mount({ content: `hi @[${ME}] see #[${CHANNEL}] #[${unknown}] and \`/deploy now\`` })
    const self = wrapper.get('.mention-user')
    expect(self.text()).toBe('@Ayşe Kaya')
    expect(self.classes()).toContain('mention-self')
    await self.trigger('click')
    expect(wrapper.emitted('openUserProfile')?.[0]?.[0]).toBe(ME)
    await wrapper.get('.cmd-chip').trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('insertCommand')).toEqual([['/deploy now']])
    await wrapper.get('.mention-channel:not(.mention-channel-unknown)').trigger('click')
    expect(wrapper.emitted('openConversation')).toEqual([['general']])
    expect(wrapper.get('.mention-channel-unknown').text()).toBe('#private-channel')
    await wrapper.setProps({ message: message({ id: 'm2', content: `again #[${unknown}]` }) })
    await flushPromises()
    expect(loads).toEqual(['directory'])
  })

  it('gives code blocks a copy button that says Copied for a while', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      // The text as the pipeline hands it over (happy-dom's sanitising drops pre; the unit tests
      // check the pipeline keeps it).
      const wrapper = await mountSuspended(MMessageText, { props: { html: '<pre><code>npm test\n</code></pre>' } })
      const button = wrapper.get('.m-message-text__copy')
      expect(button.text()).toBe('Copy code')
      await button.trigger('click')
      await flushPromises()
      expect(writeText).toHaveBeenCalledWith('npm test\n')
      expect(button.text()).toBe('Copied')
      vi.advanceTimersByTime(1500)
      expect(button.text()).toBe('Copy code')
    }
    finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['😀'.repeat(10), true],
    ['😀'.repeat(11), false],
    [':wave: :nope:', false],
  ])('%s is jumbo: %s', async (content, jumbo) => {
    const { wrapper } = await mount({ content })
    expect(wrapper.find('.m-message-text--jumbo').exists()).toBe(jumbo)
  })

  it('folds a tall body and opens it', async () => {
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(400)
    const { wrapper } = await mount({ content: 'long' })
    const toggle = wrapper.get('[data-test="fold-toggle"]')
    expect(toggle.text()).toBe('Show more')
    expect(wrapper.find('.m-message-text--clipped').exists()).toBe(true)
    await wrapper.get('[data-test="message-text"]').trigger('click')
    expect(wrapper.find('.m-message-text--clipped').exists()).toBe(false)
    expect(toggle.text()).toBe('Show less')
  })
})

describe('MMessageBody layouts', () => {
  it.each([
    [{ system_action: 'member_joined', system_params: { actorName: 'Deniz' } }, null, 'Deniz joined the channel'],
    [{ system_action: 'member_joined', system_params: { actorName: 'Deniz' } }, 'Deniz, Emre and Ben joined the channel', 'Deniz, Emre and Ben joined the channel'],
    [{ system_action: 'member_role_changed', system_params: { self: '1', targetName: 'Ben' } }, null, 'Ben stepped down as a channel admin'],
    [{ system_action: 'members_added_many', system_params: { actorName: 'A', first: 'B', second: 'C', count: 2 } }, null, 'A added B, C and 2 others to the channel'],
    [{ system_action: 'topic_changed', system_params: {} }, null, 'the body'],
  ])('system %j with join text %s reads %s', async (metadata, systemText, text) => {
    const { wrapper } = await mount({ type: 'system', content: 'the body', metadata }, { systemText })
    expect(wrapper.get('[data-test="system-pill"]').text()).toBe(text)
  })

  it('draws a feed alert as a card with the summary as body', async () => {
    const { wrapper } = await mount({ type: 'bot', content: '[FIRING:1] High error rate\n**service:** api\n**summary:** 5xx above 2%' }, { isFeed: true })
    expect(wrapper.get('[data-test="feed-status"]').text()).toBe('Firing')
    expect(wrapper.get('[data-test="feed-title"]').text()).toBe('High error rate')
    expect(wrapper.findAll('[data-test="feed-line"]').map(l => l.text())).toEqual(['5xx above 2%'])
    expect(wrapper.get('dt').text()).toBe('service')
  })

  it('shows a twice-forwarded message as two layers, the second indented', async () => {
    const { wrapper } = await mount({
      content: 'FYI\n\n---\nOriginal',
      metadata: { has_comment: true, forwarded_from: { conversation_id: CHANNEL, message_id: 'm9', forwarded_from: { conversation_name: 'old', original_sender_id: ME } } },
    })
    expect(wrapper.get('[data-test="forwarded-times"]').text()).toBe('Forwarded 2 times')
    const layers = wrapper.findAll('[data-test="forwarded-layer"]')
    expect(layers).toHaveLength(2)
    expect(layers[0]!.text()).toContain('#general')
    expect(layers[1]!.attributes('style')).toContain('margin-left: 0.75rem')
    expect(layers[1]!.text()).toContain('Ayşe Kaya')
    expect(layers[1]!.text()).toContain('Original')
  })

  it('quotes with the plain preview and goes to the quoted message', async () => {
    const { wrapper } = await mount({ quotedMessage: { id: 'q1', senderName: 'Ben', contentPreview: `**hi** @[${ME}]` } })
    const quote = wrapper.get('[data-test="quote-block"]')
    expect(quote.text()).toContain('hi @Ayşe Kaya')
    await quote.trigger('click')
    expect(wrapper.emitted('goToMessage')).toEqual([['q1']])
  })

  it.each([
    [OTHER, false, false],
    [ME, false, true],
    [OTHER, true, true],
  ])('link preview by %s (may delete others: %s) offers removal: %s', async (senderId, canDeleteOthers, offered) => {
    const metadata = { link_previews: [{ id: 'p1', url: 'https://youtu.be/dQw4w9WgXcQ', title: 'Video' }] }
    const { wrapper } = await mount({ senderId, metadata }, { canDeleteOthers })
    expect(wrapper.find('[data-test="link-preview-remove"]').exists()).toBe(offered)
    expect(wrapper.find('iframe').exists()).toBe(false)
    await wrapper.get('[data-test="link-preview-play"]').trigger('click')
    expect(wrapper.get('iframe').attributes('src')).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1')
    if (!offered) return
    await wrapper.get('[data-test="link-preview-remove"]').trigger('click')
    expect(wrapper.emitted('removeLinkPreview')).toBeUndefined()
    await wrapper.get('.m-confirm-dialog__confirm').trigger('click')
    expect(wrapper.emitted('removeLinkPreview')).toEqual([['p1']])
  })
})

describe('attachments', () => {
  it('shows four image tiles with +1, PDFs only on demand, downloads marked, no player no playback', async () => {
    const images = ['a', 'b', 'c', 'd', 'e'].map(id => file(id, 'image/png'))
    const { wrapper } = await mount({ attachments: [...images, file('doc', 'application/pdf'), file('song', 'audio/mpeg'), file('zip', 'application/zip')] })
    expect(wrapper.findAll('[data-test="image-tile"]')).toHaveLength(4)
    expect(wrapper.get('[data-test="more-images"]').text()).toBe('+1')
    expect(wrapper.find('[data-test="pdf"] iframe').exists()).toBe(false)
    await wrapper.get('[data-test="pdf-preview"]').trigger('click')
    expect(wrapper.get('[data-test="pdf"] iframe').attributes('src')).toBe(`${SERVER}/api/v1/files/doc`)
    expect(wrapper.get('[data-test="file"]').attributes('href')).toBe(`${SERVER}/api/v1/files/zip?download=1`)
    expect(wrapper.get('[data-test="audio"] button').attributes('disabled')).toBeDefined()
  })
})

describe('MImageLightbox keys', () => {
  it('moves, zooms and closes by key, stopping at the ends', async () => {
    const items = ['a', 'b', 'c'].map(id => file(id, 'image/png'))
    const wrapper = await mountSuspended(MImageLightbox, { props: { items, startIndex: 1, serverUrl: SERVER }, attachTo: document.body })
    const position = () => document.querySelector('[data-test="lightbox-position"]')!.textContent
    const zoom = () => document.querySelector('[data-test="lightbox-zoom"]')!.textContent!.trim()
    const press = async (key: string, init: KeyboardEventInit = {}) => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }))
      await flushPromises()
    }
    expect(position()).toBe('2 / 3')
    await press('+')
    await press('=')
    expect(zoom()).toBe('156%')
    await press('-')
    expect(zoom()).toBe('125%')
    await press('0')
    expect(zoom()).toBe('100%')
    await press('-')
    expect(zoom()).toBe('100%')
    await press('+')
    await press('ArrowRight')
    expect(position()).toBe('3 / 3')
    expect(zoom()).toBe('100%')
    await press('ArrowRight')
    expect(position()).toBe('3 / 3')
    await press('ArrowLeft')
    await press('ArrowLeft')
    await press('ArrowLeft')
    expect(position()).toBe('1 / 3')
    await press('+', { ctrlKey: true })
    expect(zoom()).toBe('100%')
    expect(wrapper.emitted('close')).toBeUndefined()
    await press('Escape')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('closes on the backdrop, not on the item', async () => {
    const wrapper = await mountSuspended(MImageLightbox, { props: { items: [file('a', 'image/png')], startIndex: 0, serverUrl: SERVER }, attachTo: document.body })
    ;(document.querySelector('[data-test="lightbox-image"]') as HTMLElement).click()
    expect(wrapper.emitted('close')).toBeUndefined()
    ;(document.querySelector('[data-test="lightbox"]') as HTMLElement).click()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})
