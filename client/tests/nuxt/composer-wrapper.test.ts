import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import OMessageInput from '~/components/organisms/composer/OMessageInput.vue'
import type { Conversation } from '~/api/conversations'
import type { Message } from '~/api/messages'
import { resetKeptComposerUploadsForTests } from '~/composables/useComposerUploads'
import { useServerRealtime } from '~/composables/useWorkspaceRealtime'
import { readDraftBook, useDraftsStore } from '~/stores/drafts'
import { useServersStore } from '~/stores/servers'
import { StorageKeys } from '~/utils/storage-keys'
import type { ComposerUploads } from '~/utils/composer-types'
import type { ValidatedServer } from '~/utils/servers'

const SERVER = 'http://composer.test'
const DRAFTS = StorageKeys.drafts(SERVER)
const CONVERSATION: Conversation = { id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general' }

// The editor as the wrapper sees it: props in, events out, the exposed handle.
const editorProps: Record<string, unknown>[] = []
let editorHtml = ''
const restored: string[] = []
const EditorStandIn = defineComponent({
  name: 'MMessageInput',
  props: ['initialContent', 'uploads', 'errorText', 'gifsEnabled', 'canSchedule', 'editingMessage', 'conversationType', 'conversationName'],
  emits: ['send', 'schedule', 'slashCommand', 'typing', 'cancelEdit', 'editLast', 'cancelQuote', 'draftChange', 'draftCleared'],
  setup(props, { expose }) {
    editorProps.push(props)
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

/** The server's draft book as stored now (the store reads storage once per client run). */
function storeDrafts(book: Record<string, unknown>) {
  localStorage.setItem(DRAFTS, JSON.stringify(book))
  useDraftsStore(SERVER).entries = readDraftBook(DRAFTS)
}

function registerServer(features: string[] = []) {
  useServersStore().registerServer({
    url: SERVER, slug: 'composer-test', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features, wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
}

async function mount(props: Partial<InstanceType<typeof OMessageInput>['$props']> = {}) {
  const wrapper = await mountSuspended(OMessageInput, {
    props: {
      conversation: CONVERSATION, serverUrl: SERVER, workspaceId: 'w1', memberMap: {}, draftKey: 'c1',
      submit: vi.fn(async () => {}), submitSchedule: vi.fn(async () => {}), ...props,
    },
    global: { stubs: { MMessageInput: EditorStandIn } },
  })
  const editor = wrapper.findComponent(EditorStandIn)
  return { wrapper, editor, props: editorProps[editorProps.length - 1]! }
}

beforeEach(() => {
  resetKeptComposerUploadsForTests()
  localStorage.clear()
  storeDrafts({})
  editorProps.length = 0
  restored.length = 0
  editorHtml = ''
})
afterEach(() => vi.useRealTimers())

describe('the composer around the editor', () => {
  it('opens with the stored draft: its HTML for the editor, its attachments as completed files', async () => {
    registerServer(['gifs'])
    storeDrafts({
      c1: { content: '<p>half <strong>written</strong></p>', plainText: 'half written', updatedAt: 1, attachments: [{ attachmentId: 'a1', name: 'cat.png', size: 5, mimeType: 'image/png' }] },
    })
    const { wrapper, props } = await mount()
    expect(props.initialContent).toBe('<p>half <strong>written</strong></p>')
    expect(props.gifsEnabled).toBe(true)
    expect(props.canSchedule).toBe(true)
    const file = wrapper.find('[data-test="pending-file"]')
    expect(file.attributes('data-status')).toBe('completed')
    expect(file.find('img').attributes('src')).toBe(`${SERVER}/api/v1/attachments/a1`)
  })

  it('every typing event goes to the realtime client; changes are saved a second later and at unmount', async () => {
    registerServer()
    const realtime = useServerRealtime(SERVER)
    const sendTyping = vi.spyOn(realtime.manager, 'sendTyping').mockImplementation(() => {})
    const { wrapper, editor } = await mount({ parentMessageId: null })
    editor.vm.$emit('typing')
    editor.vm.$emit('typing')
    expect(sendTyping.mock.calls).toEqual([['c1', null], ['c1', null]])

    editor.vm.$emit('draftChange', '<p>soon</p>', 'soon')
    await vi.waitFor(() => expect(readDraftBook(DRAFTS).c1?.plainText).toBe('soon'), { timeout: 2000 })
    editor.vm.$emit('draftChange', '<p>at once</p>', 'at once')
    wrapper.unmount()
    expect(readDraftBook(DRAFTS).c1?.plainText).toBe('at once')
  })

  it('a refused send shows the send error to the editor and gives it the text back', async () => {
    registerServer()
    const submit = vi.fn(() => Promise.reject(new Error('500')))
    const { editor } = await mount({ submit })
    editorHtml = '<p>lost?</p>'
    editor.vm.$emit('send', { content: 'lost?', format: 'plain' })
    // The editor empties itself once it handed the text over.
    editorHtml = ''
    await flushPromises()
    expect(submit).toHaveBeenCalledWith({ content: 'lost?', format: 'plain' })
    expect(restored).toEqual(['<p>lost?</p>'])
    expect(editor.text()).toBe('Failed to send message. Please try again.')
  })

  it('an edit neither saves nor removes the conversation\'s draft', async () => {
    registerServer()
    storeDrafts({ c1: { content: '<p>my draft</p>', plainText: 'my draft', updatedAt: 1 } })
    const editing = { id: 'm1', content: 'old' } as Message
    const submit = vi.fn(async () => {})
    const { wrapper, editor } = await mount({ editingMessage: editing, submit })
    editorHtml = '<p>old, changed</p>'
    editor.vm.$emit('send', { content: 'old, changed', format: 'plain' })
    editor.vm.$emit('draftCleared')
    await flushPromises()
    expect(submit).toHaveBeenCalledWith({ content: 'old, changed', format: 'plain' })
    wrapper.unmount()
    expect(readDraftBook(DRAFTS).c1?.plainText).toBe('my draft')
  })

  it('files attached before switching away are still listed on coming back', async () => {
    registerServer()
    const first = await mount()
    ;(first.editor.vm as unknown as { addFiles: (f: File[]) => void }).addFiles([new File(['x'], 'keep-me.txt')])
    await vi.waitFor(() => expect(first.wrapper.find('[data-test="pending-file"]').exists()).toBe(true))
    first.wrapper.unmount()
    const again = await mount()
    expect(again.wrapper.find('[data-test="pending-file"]').text()).toContain('keep-me.txt')
  })

  it('in a thread: typing names the parent, no scheduling', async () => {
    registerServer()
    const sendTyping = vi.spyOn(useServerRealtime(SERVER).manager, 'sendTyping').mockImplementation(() => {})
    const { editor, props } = await mount({ parentMessageId: 'p1', draftKey: 'thread:p1' })
    expect(props.canSchedule).toBe(false)
    editor.vm.$emit('typing')
    expect(sendTyping).toHaveBeenCalledWith('c1', 'p1')
  })
})
