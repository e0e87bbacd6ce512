import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import MThreadRepliesStrip from '~/components/molecules/messages/MThreadRepliesStrip.vue'
import OThreadPanel from '~/components/organisms/threads/OThreadPanel.vue'
import { composerApi } from '~/api/composer'
import type { Conversation } from '~/api/conversations'
import type { Message } from '~/api/messages'
import { resetKeptComposerUploadsForTests } from '~/composables/useComposerUploads'
import { readDraftBook, threadDraftKey, useDraftsStore } from '~/stores/drafts'
import { useServersStore } from '~/stores/servers'
import { useToastStore } from '~/stores/toasts'
import { SessionKeys, StorageKeys } from '~/utils/storage-keys'
import type { ComposerUploads } from '~/utils/composer-types'
import type { ValidatedServer } from '~/utils/servers'

const SERVER = 'http://thread.test'
const DRAFTS = StorageKeys.drafts(SERVER)
const CHANNEL: Conversation = { id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general' }
const DIRECT: Conversation = { id: 'd1', workspaceId: 'w1', type: 'direct', name: null, slug: 'd1' } as unknown as Conversation

const message = (id: string, senderId: string, extra: Partial<Message> = {}): Message => ({
  id, senderId, conversationId: 'c1', content: `text of ${id}`, type: 'text', createdAt: '2026-01-01T10:00:00Z',
  replyCount: 0, reactions: [], attachments: [], isEdited: false, sender: { id: senderId, displayName: senderId },
  ...extra,
}) as unknown as Message

// The editor as the composer sees it, so a test can send and watch what comes back.
let editorHtml = ''
const restored: string[] = []
const EditorStandIn = defineComponent({
  name: 'MMessageInput',
  props: ['initialContent', 'uploads', 'errorText', 'canSchedule', 'editingMessage', 'quotedMessage', 'placeholder'],
  emits: ['send', 'schedule', 'slashCommand', 'typing', 'cancelEdit', 'editLast', 'cancelQuote', 'draftChange', 'draftCleared'],
  setup(props, { expose }) {
    expose({
      focus: () => {},
      insertText: () => {},
      addFiles: (files: File[]) => (props.uploads as ComposerUploads).add(files),
      restore: (html: string) => {
        restored.push(html)
        editorHtml = html
      },
      getHtml: () => editorHtml,
    })
    return () => h('div', { 'data-test': 'editor-stand-in' }, String(props.errorText ?? ''))
  },
})

function registerServer() {
  useServersStore().registerServer({
    url: SERVER, slug: 'thread-test', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
}

async function mount(props: Record<string, unknown> = {}) {
  return mountSuspended(OThreadPanel, {
    props: {
      serverUrl: SERVER, conversation: CHANNEL, workspaceId: 'w1', parent: message('p1', 'ben', { replyCount: 2 }),
      replies: [], loading: false, loadingOlder: false, hasOlder: false, currentUserId: 'ayse', memberMap: {},
      messageLink: (m: Message) => `link/${m.id}`, loadReactionDetails: async () => [], loadEditHistory: async () => [],
      send: vi.fn(async () => {}), edit: vi.fn(async () => {}),
      ...props,
    },
    global: { stubs: { MMessageInput: EditorStandIn } },
  })
}

/** What the user typed, handed over by the editor (which empties itself), then settled. */
async function sendFrom(wrapper: Awaited<ReturnType<typeof mount>>, text: string) {
  const editor = wrapper.findComponent(EditorStandIn)
  editor.vm.$emit('draftChange', `<p>${text}</p>`, text)
  editorHtml = `<p>${text}</p>`
  editor.vm.$emit('send', { content: text, format: 'plain' })
  editorHtml = ''
  editor.vm.$emit('draftCleared')
  await flushPromises()
}

beforeEach(() => {
  resetKeptComposerUploadsForTests()
  localStorage.clear()
  useDraftsStore(SERVER).entries = readDraftBook(DRAFTS)
  restored.length = 0
  editorHtml = ''
  registerServer()
})

describe('the thread panel', () => {
  it.each([
    ['loading, nothing yet', { loading: true }, 'thread-loading', 'Loading...'],
    ['loaded, no replies', { parent: message('p1', 'ben') }, 'thread-no-replies', 'No replies yet'],
  ])('%s', async (_, props, shown, text) => {
    const wrapper = await mount(props)
    expect(wrapper.find(`[data-test="${shown}"]`).text()).toBe(text)
    expect(wrapper.findAll('[data-test="message-row"]')).toHaveLength(1)
  })

  it('shows the parent, the parent\'s reply count and the replies; earlier replies on request', async () => {
    const replies = [message('r1', 'ben'), message('r2', 'ayse')]
    const wrapper = await mount({ replies, hasOlder: true, parent: message('p1', 'ben', { replyCount: 40 }) })
    expect(wrapper.find('[data-test="thread-divider"]').text()).toBe('40 replies')
    expect(wrapper.findAll('[data-test="message-row"]').map(r => r.attributes('data-message-id'))).toEqual(['p1', 'r1', 'r2'])
    expect(wrapper.find('[data-test="thread-loading"]').exists()).toBe(false)
    await wrapper.find('[data-test="thread-load-older"]').trigger('click')
    expect(wrapper.emitted('loadOlder')).toHaveLength(1)
    await wrapper.setProps({ loadingOlder: true })
    const older = wrapper.find('[data-test="thread-load-older"]')
    expect(older.text()).toBe('Loading...')
    expect(older.attributes('disabled')).toBeDefined()
  })

  it.each<[string, Conversation, unknown]>([
    ['a channel with its own colour names it', { ...CHANNEL, accent: { hue: 200 } } as Conversation, { key: 'workspace.chat.thread.channelReplyPlaceholder', name: '#general' }],
    ['a plain channel', CHANNEL, { key: 'workspace.chat.thread.replyPlaceholder' }],
    ['a direct conversation', DIRECT, { key: 'workspace.chat.thread.replyPlaceholder' }],
  ])('composer placeholder: %s', async (_, conversation, expected) => {
    const wrapper = await mount({ conversation })
    expect(wrapper.findComponent(EditorStandIn).props('placeholder')).toEqual(expected)
  })

  it('offers following except on the user\'s own parent, and names the current state', async () => {
    const others = await mount({ parent: message('p1', 'ben', { isFollowing: true }) })
    const toggle = others.find('[data-test="thread-follow"]')
    expect(toggle.attributes('aria-label')).toBe('Unfollow message')
    await toggle.trigger('click')
    expect((others.emitted('toggleFollow')?.[0]?.[0] as Message).id).toBe('p1')
    const own = await mount({ parent: message('p1', 'ayse') })
    expect(own.find('[data-test="thread-follow"]').exists()).toBe(false)
  })

  it('offers "also send" in direct conversations only, sends it with the quote and resets it', async () => {
    const inChannel = await mount()
    expect(inChannel.find('[data-test="thread-also-send"]').exists()).toBe(false)

    const send = vi.fn(async () => {})
    const wrapper = await mount({ conversation: DIRECT, send, replies: [message('r1', 'ben')] })
    await wrapper.find('[data-test="thread-also-send"]').setValue(true)
    wrapper.findComponent({ name: 'MThreadBody' }).vm.$emit('quoteMessage', message('r1', 'ben'))
    await sendFrom(wrapper, 'both places')
    expect(send).toHaveBeenCalledWith({ content: 'both places', format: 'plain', quotedMessageId: 'r1', alsoSendToConversation: true })
    expect((wrapper.find('[data-test="thread-also-send"]').element as HTMLInputElement).checked).toBe(false)
    expect(wrapper.findComponent(EditorStandIn).props('quotedMessage')).toBeNull()
    await sendFrom(wrapper, 'thread only')
    expect(send).toHaveBeenLastCalledWith({ content: 'thread only', format: 'plain' })
  })

  it('keeps the thread draft until the reply was accepted: a refused reply comes back with a toast', async () => {
    let refuse!: (e: Error) => void
    const send = vi.fn(() => new Promise<void>((_, reject) => (refuse = reject)))
    const wrapper = await mount({ send })
    await sendFrom(wrapper, 'important answer')
    // On its way: the stored draft still holds it.
    expect(readDraftBook(DRAFTS)[threadDraftKey('p1')]?.plainText).toBe('important answer')
    refuse(Object.assign(new Error('boom'), { status: 500 }))
    await flushPromises()
    expect(restored).toEqual(['<p>important answer</p>'])
    expect(readDraftBook(DRAFTS)[threadDraftKey('p1')]?.plainText).toBe('important answer')
    expect(useToastStore().toasts.length).toBeGreaterThan(0)

    send.mockImplementationOnce(async () => {})
    await sendFrom(wrapper, 'important answer')
    expect(readDraftBook(DRAFTS)[threadDraftKey('p1')]).toBeUndefined()
  })

  it('runs a command in the thread; a refused one stays in the composer with its error and a toast', async () => {
    const run = vi.spyOn(composerApi, 'runCommand').mockResolvedValue(null)
    const wrapper = await mount()
    const editor = wrapper.findComponent(EditorStandIn)
    editorHtml = '<p>/shrug fine</p>'
    editor.vm.$emit('slashCommand', '/shrug fine')
    await flushPromises()
    expect(run).toHaveBeenCalledWith(expect.anything(), 'c1', '/shrug fine', 'p1')

    run.mockRejectedValueOnce(Object.assign(new Error('boom'), { status: 500 }))
    editorHtml = '<p>/shrug again</p>'
    editor.vm.$emit('slashCommand', '/shrug again')
    editorHtml = ''
    await flushPromises()
    expect(editor.text()).toBe('Failed to execute command')
    expect(restored).toContain('<p>/shrug again</p>')
    expect(useToastStore().toasts.map(t => t.type)).toContain('error')
    run.mockRestore()
  })

  it('shows where dropped files go while the host drags them over the panel', async () => {
    const wrapper = await mount()
    const el = wrapper.find('[data-test="thread-panel"]').element as HTMLElement
    expect(el.dataset.fileDropTarget).toMatch(/^drop-\d+$/)
    expect(wrapper.find('[data-test="drop-overlay"]').exists()).toBe(false)
    el.classList.add('file-drop-target-active')
    await vi.waitFor(() => expect(wrapper.find('[data-test="drop-overlay"]').text()).toBe('Drop the files here to attach them'))
    el.classList.remove('file-drop-target-active')
    await vi.waitFor(() => expect(wrapper.find('[data-test="drop-overlay"]').exists()).toBe(false))
  })

  it('opens at the stored width, or at 384 when the stored one is out of range', async () => {
    localStorage.setItem(StorageKeys.threadWidth, '520')
    expect((await mount()).find('[data-test="thread-panel"]').attributes('style')).toContain('width: 520px')
    localStorage.setItem(StorageKeys.threadWidth, '900')
    expect((await mount()).find('[data-test="thread-panel"]').attributes('style')).toContain('width: 384px')
  })
})

describe('the new-replies strip', () => {
  it('counts the threads, opens the list and stays dismissed for that conversation only', async () => {
    sessionStorage.clear()
    const strip = await mountSuspended(MThreadRepliesStrip, { props: { conversationId: 'c1', count: 2 } })
    expect(strip.find('[data-test="thread-strip"]').text()).toContain('New replies in 2 threads')
    expect(strip.find('strong').text()).toBe('2 threads')
    await strip.find('[data-test="thread-strip-show"]').trigger('click')
    expect(strip.emitted('show')).toHaveLength(1)
    await strip.find('[data-test="thread-strip-dismiss"]').trigger('click')
    expect(strip.find('[data-test="thread-strip"]').exists()).toBe(false)
    expect(sessionStorage.getItem(SessionKeys.threadStripDismissed('c1'))).toBe('1')

    await strip.setProps({ conversationId: 'c2' })
    expect(strip.find('[data-test="thread-strip"]').exists()).toBe(true)
    const again = await mountSuspended(MThreadRepliesStrip, { props: { conversationId: 'c1', count: 3 } })
    expect(again.find('[data-test="thread-strip"]').exists()).toBe(false)
    const none = await mountSuspended(MThreadRepliesStrip, { props: { conversationId: 'c3', count: 0 } })
    expect(none.find('[data-test="thread-strip"]').exists()).toBe(false)
  })
})
