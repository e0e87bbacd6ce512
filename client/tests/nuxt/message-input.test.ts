import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { reactive } from 'vue'
import type { Editor } from '@tiptap/vue-3'
import MMessageInput from '~/components/molecules/composer/MMessageInput.vue'
import type { Message } from '~/api/messages'
import { composerApi } from '~/api/composer'
import { useComposerSources } from '~/composables/useComposerSources'
import { useWorkspaceStore } from '~/stores/workspace'
import { useEmojiStore } from '~/stores/emoji'
import type { ComposerUploads, PendingFile } from '~/utils/composer-types'

const SERVER = 'https://composer.example.com'
const CHLOE = '3f2a9c1e-0b7d-4c55-9a10-7e6f5d4c3b2a'
const CHARLIE = '9b1c2d3e-0000-4000-8000-000000000001'
const CHANNEL_ID = '11111111-2222-4333-8444-555555555555'

type Props = InstanceType<typeof MMessageInput>['$props']

function uploads(files: PendingFile[] = []): ComposerUploads {
  return reactive({
    files,
    add: vi.fn(),
    get hasFiles() { return this.files.length > 0 },
    get allCompleted() { return this.files.every(f => f.status === 'completed') },
  })
}

function message(content: string, over: Partial<Message> = {}): Message {
  return {
    id: 'm1', conversationId: 'c1', senderId: 'me', sender: { id: 'me', displayName: 'Ayşe' }, content, format: 'markdown',
    type: 'text', metadata: null, replyToId: null, quotedMessageId: null, quotedMessage: null, replyCount: 0, isEdited: false,
    editedAt: null, createdAt: '2026-12-15T10:00:00Z', reactions: null, myReactions: null, mentions: null, specialMentions: null,
    groupMentions: null, attachments: [], ...over,
  }
}

const mounted: VueWrapper[] = []

async function composer(props: Partial<Props> = {}) {
  const ws = useWorkspaceStore(SERVER)
  ws.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  ws.loadChannelDirectory = async () => []
  ws.fetchConversationMembers = vi.fn(async () => [
    { id: CHARLIE, displayName: 'Ben Charles', username: 'ben' },
    { id: CHLOE, displayName: 'Chloé Martin', username: 'chloe' },
  ])
  const emoji = useEmojiStore(SERVER)
  emoji.loadCustomEmoji = async () => {}
  const wrapper = await mountSuspended(MMessageInput, {
    props: {
      conversationId: 'c1', serverUrl: SERVER, workspaceId: 'w1', conversationType: 'channel', conversationName: 'general',
      memberMap: { [CHLOE]: 'Chloé Martin' }, uploads: uploads(), ...props,
    } as Props,
    attachTo: document.body,
  })
  mounted.push(wrapper)
  const dom = await vi.waitFor(() => {
    const el = wrapper.find('[data-test="composer"]').element as HTMLElement & { editor?: Editor }
    if (!el?.editor) throw new Error('editor not ready')
    return el
  })
  return { wrapper, editor: dom.editor!, dom }
}

/** Types as a user would: each character through the editor's text input (input rules run). */
async function type(editor: Editor, text: string) {
  for (const char of text) {
    const { view } = editor
    const { from, to } = view.state.selection
    const handled = view.someProp('handleTextInput', f => f(view, from, to, char, () => view.state.tr.insertText(char, from, to)))
    if (!handled) view.dispatch(view.state.tr.insertText(char, from, to))
  }
  await flushPromises()
}

async function press(dom: HTMLElement, key: string, init: KeyboardEventInit = {}) {
  dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }))
  await flushPromises()
}

const sent = (wrapper: VueWrapper) => wrapper.emitted('send')?.map(([payload]) => payload) ?? []

beforeEach(() => {
  vi.spyOn(composerApi, 'commands').mockResolvedValue([{ name: 'giphy', description: 'Post a GIF' }, { name: 'away', description: 'Set away' }])
  vi.spyOn(composerApi, 'mentionGroups').mockResolvedValue([{ handle: 'designers', name: 'Design team', memberCount: 4 }])
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  vi.restoreAllMocks()
})

describe('MMessageInput sending', () => {
  it('sends plain text verbatim on Enter and clears at once', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, '  hello there  ')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: '  hello there  ', format: 'plain' }])
    expect(editor.isEmpty).toBe(true)
    expect(wrapper.emitted('draftCleared')).toHaveLength(1)
  })

  it('sends Markdown once a word is bold, and Shift+Enter breaks the line instead of sending', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, 'plain ')
    editor.commands.toggleBold()
    await type(editor, 'loud')
    editor.commands.toggleBold()
    await press(dom, 'Enter', { shiftKey: true })
    await type(editor, 'next')
    expect(sent(wrapper)).toEqual([])
    await wrapper.find('[data-test="composer-send"]').trigger('click')
    expect(sent(wrapper)).toEqual([{ content: 'plain **loud**\nnext', format: 'markdown' }])
  })

  it('does not send while an input method is composing', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, 'にほん')
    await press(dom, 'Enter', { isComposing: true, keyCode: 229 })
    expect(sent(wrapper)).toEqual([])
    expect(editor.getText()).toBe('にほん')
  })

  it('waits for uploads, and sends files alone as an empty plain body', async () => {
    const file: PendingFile = {
      id: 'f1', file: null, name: 'a.png', size: 1, mimeType: 'image/png', progress: 10, status: 'uploading',
      previewUrl: null, attachmentId: null, error: null, errorKind: null,
    }
    const state = uploads([file])
    const { wrapper, dom } = await composer({ uploads: state })
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([])
    expect(wrapper.find('[data-test="composer-send"]').attributes('disabled')).toBeDefined()
    state.files[0]!.status = 'completed'
    await flushPromises()
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: '', format: 'plain' }])
  })
})

describe('MMessageInput keys', () => {
  it('Enter in a list adds an item; "1. " starts a numbered list but "3. " does not', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, '3. x')
    expect(editor.isActive('orderedList')).toBe(false)
    editor.commands.setContent('')
    await type(editor, '1. first')
    expect(editor.isActive('orderedList')).toBe(true)
    await press(dom, 'Enter')
    await type(editor, 'second')
    expect(sent(wrapper)).toEqual([])
    await press(dom, 'Enter', { ctrlKey: true })
    expect(sent(wrapper)).toEqual([{ content: '1. first\n2. second', format: 'markdown' }])
  })

  it('"```js" + Enter makes a JavaScript code block; Enter adds lines, Ctrl+Enter sends', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, '```js')
    await press(dom, 'Enter')
    expect(editor.isActive('codeBlock', { language: 'js' })).toBe(true)
    await type(editor, 'let a = 1')
    await press(dom, 'Enter')
    await type(editor, 'a -> b :) ')
    expect(sent(wrapper)).toEqual([])
    await press(dom, 'Enter', { ctrlKey: true })
    // Input rules (arrows, emoticons) leave code alone.
    expect(sent(wrapper)).toEqual([{ content: '```js\nlet a = 1\na -> b :) \n```', format: 'markdown' }])
  })

  it('replaces emoticons and typography outside code', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, ':) ok <3 a -> b x:)y ')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: '🙂 ok ❤️ a → b x:)y ', format: 'plain' }])
  })

  it('ArrowUp in an empty editor asks to edit the last message; Escape ends an edit, then a quote', async () => {
    const { wrapper, editor, dom } = await composer()
    await press(dom, 'ArrowUp')
    expect(wrapper.emitted('editLast')).toHaveLength(1)
    await type(editor, 'x')
    await press(dom, 'ArrowUp')
    expect(wrapper.emitted('editLast')).toHaveLength(1)

    await wrapper.setProps({ quotedMessage: message('quoted **text**', { id: 'q1' }) })
    expect(wrapper.find('[data-test="composer-quote-bar"]').text()).toContain('quoted text')
    await press(dom, 'Escape')
    expect(wrapper.emitted('cancelQuote')).toHaveLength(1)
    await wrapper.setProps({ editingMessage: message('old') })
    await press(dom, 'Escape')
    expect(wrapper.emitted('cancelEdit')).toHaveLength(1)
    expect(wrapper.emitted('cancelQuote')).toHaveLength(1)
  })
})

describe('MMessageInput slash commands', () => {
  it('warns about an unknown command (also when sent before the list arrived), clears the warning on an edit, and sends it as text on request', async () => {
    let answer: (list: { name: string, description: string }[]) => void = () => {}
    vi.mocked(composerApi.commands).mockReturnValueOnce(new Promise(resolve => (answer = resolve)))
    const { wrapper, editor, dom } = await composer()
    await type(editor, '/nosuch x')
    await press(dom, 'Enter')
    expect(wrapper.find('[data-test="composer-slash-warning"]').exists()).toBe(false)
    answer([{ name: 'giphy', description: 'Post a GIF' }])
    await flushPromises()
    expect(wrapper.find('[data-test="composer-slash-warning"]').text()).toContain('/nosuch')
    expect(composerApi.commands).toHaveBeenCalledTimes(1)
    expect(sent(wrapper)).toEqual([])
    await type(editor, 'y')
    expect(wrapper.find('[data-test="composer-slash-warning"]').exists()).toBe(false)
    await press(dom, 'Enter')
    await wrapper.find('[data-test="composer-send-as-text"]').trigger('click')
    expect(sent(wrapper)).toEqual([{ content: '/nosuch xy', format: 'plain' }])
    expect(wrapper.emitted('slashCommand')).toBeUndefined()
  })

  it('emits a known command, and "//" text is an ordinary message', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, '/gi')
    await flushPromises()
    expect(wrapper.findAll('[data-test="composer-suggestion"] .m-suggestions__main').map(o => o.text())).toEqual(['/giphy'])
    await type(editor, 'phy cats')
    await press(dom, 'Enter')
    expect(wrapper.emitted('slashCommand')).toEqual([['/giphy cats']])
    await type(editor, '//x')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: '//x', format: 'plain' }])
  })
})

describe('MMessageInput mentions and edits', () => {
  it('"@ch" + Enter chooses the best-ranked member and sends the token', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, 'hi @ch')
    await vi.waitFor(() => expect(wrapper.findAll('[data-test="composer-suggestion"]').length).toBeGreaterThan(0), { timeout: 5_000 })
    const list = wrapper.find('[data-test="composer-suggestions"] [role="listbox"]')
    expect(list.findAll('[role="option"] .m-suggestions__main').map(o => o.text())).toEqual(['@Chloé Martin', '@Ben Charles', '@channel'])
    const options = list.findAll('[role="option"]')
    expect(dom.getAttribute('aria-activedescendant')).toBe(options[0]!.attributes('id'))
    // Up and Down go round.
    await press(dom, 'ArrowUp')
    expect(dom.getAttribute('aria-activedescendant')).toBe(options[2]!.attributes('id'))
    await press(dom, 'ArrowDown')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([])
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: `hi @[${CHLOE}]`, format: 'markdown' }])
  })

  it('Backspace after a mention gives back its trigger', async () => {
    const { editor, dom } = await composer()
    await type(editor, '@ben')
    await vi.waitFor(() => expect(dom.getAttribute('aria-activedescendant')).toBeTruthy(), { timeout: 5_000 })
    await press(dom, 'Tab')
    expect(editor.getText()).toBe('@Ben Charles ')
    editor.commands.setTextSelection(editor.state.selection.from - 1)
    await press(dom, 'Backspace')
    expect(editor.getText()).toBe('@ ')
  })

  // Bodies with formatting and mentions go through the editor in jsdom (tests/unit/composer-editor.test.ts):
  // happy-dom's parser makes the sanitiser drop markup here.
  it('loads an edited message, saves it, keeps it out of the draft and gives the draft back after the edit', async () => {
    const { wrapper, editor, dom } = await composer()
    await type(editor, 'draft')
    await wrapper.setProps({ editingMessage: message('old words') })
    await flushPromises()
    expect(wrapper.find('[data-test="composer-edit-bar"]').text()).toContain('Editing message...')
    expect(editor.getText()).toBe('old words')
    expect(editor.state.selection.from).toBe(editor.state.doc.content.size - 1)
    await type(editor, '!')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: 'old words!', format: 'plain' }])
    const drafts = wrapper.emitted('draftChange')?.length
    await wrapper.setProps({ editingMessage: message('again', { id: 'm2' }) })
    await type(editor, '?')
    expect(wrapper.emitted('draftChange')?.length).toBe(drafts)
    // Ending the edit brings back what was being written before it.
    await wrapper.setProps({ editingMessage: null })
    expect(editor.getText()).toBe('draft')
  })
})

describe('MMessageInput other suggestions', () => {
  it('Escape hides a list without ending the quote; channels and emoji are chosen with Tab', async () => {
    const ws = useWorkspaceStore(SERVER)
    ws.conversations = [{ id: CHANNEL_ID, type: 'channel', name: 'general', isPrivate: false }]
    const { wrapper, editor, dom } = await composer({ quotedMessage: message('q') })
    await type(editor, '@')
    await vi.waitFor(() => expect(wrapper.find('[data-test="composer-suggestions"]').exists()).toBe(true), { timeout: 5_000 })
    await press(dom, 'Escape')
    expect(wrapper.find('[data-test="composer-suggestions"]').exists()).toBe(false)
    expect(wrapper.emitted('cancelQuote')).toBeUndefined()

    await type(editor, ' #gen')
    expect(wrapper.find('[data-test="composer-suggestions"]').attributes('data-kind')).toBe('channel')
    await press(dom, 'Tab')
    await type(editor, ':smil')
    expect(wrapper.find('[data-test="composer-suggestions"]').attributes('data-kind')).toBe('emoji')
    await press(dom, 'Tab')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: `@ #[${CHANNEL_ID}] 😃`, format: 'markdown' }])
  })

  it('answers members from the cache, refreshes them in the background after 60 s, keeps them on failure', async () => {
    await composer()
    let now = 0
    const sources = useComposerSources(SERVER, () => now)
    const ws = useWorkspaceStore(SERVER)
    const fetch = vi.mocked(ws.fetchConversationMembers)
    fetch.mockClear()
    sources.refreshMembers('c9')
    await flushPromises()
    expect(sources.membersOf('c9').map(m => m.id)).toEqual([CHARLIE, CHLOE])
    now = 59_999
    sources.refreshMembers('c9')
    expect(fetch).toHaveBeenCalledTimes(1)
    now = 60_000
    fetch.mockRejectedValueOnce(new Error('down'))
    sources.refreshMembers('c9')
    expect(sources.membersOf('c9')).toHaveLength(2)
    await flushPromises()
    expect(fetch).toHaveBeenCalledTimes(2)
    expect(sources.membersOf('c9')).toHaveLength(2)
  })

  it('asks for the command list once, and again after a failure', async () => {
    await composer()
    const sources = useComposerSources(SERVER)
    vi.mocked(composerApi.commands).mockClear().mockRejectedValueOnce(new Error('down'))
    sources.loadCommands()
    await flushPromises()
    expect(sources.commands.value).toBeNull()
    sources.loadCommands()
    await flushPromises()
    sources.loadCommands()
    expect(composerApi.commands).toHaveBeenCalledTimes(2)
    expect(sources.commands.value?.map(c => c.name)).toEqual(['giphy', 'away'])
  })
})

describe('MMessageInput toolbar and bars', () => {
  it('names every toolbar button and keeps them in their order', async () => {
    const { wrapper } = await composer({ gifsEnabled: true, canSchedule: true })
    const buttons = wrapper.findAll('[data-test="composer-toolbar"] button')
    expect(buttons.map(b => b.attributes('data-test'))).toEqual([
      'composer-bold', 'composer-italic', 'composer-strike', 'composer-code', 'composer-codeBlock', 'composer-blockquote',
      'composer-bulletList', 'composer-orderedList', 'composer-link', 'composer-attach', 'composer-emoji', 'composer-gif',
      'composer-schedule', 'composer-send',
    ])
    expect(buttons.every(b => !!b.attributes('aria-label'))).toBe(true)
  })

  it('makes a code block of several paragraphs, and links a selection through the address field', async () => {
    const { wrapper, editor } = await composer()
    editor.commands.setContent('<p>one</p><p>two</p>')
    editor.commands.selectAll()
    await wrapper.find('[data-test="composer-codeBlock"]').trigger('click')
    expect(editor.getJSON().content).toEqual([{ type: 'codeBlock', attrs: { language: null }, content: [{ type: 'text', text: 'one\ntwo' }] }])

    editor.commands.setContent('<p>site</p>')
    editor.commands.selectAll()
    await wrapper.find('[data-test="composer-link"]').trigger('click')
    const field = wrapper.find('[data-test="composer-link-field"]')
    await field.setValue('  example.com ')
    await field.trigger('keydown', { key: 'Enter' })
    expect(editor.getHTML()).toContain('href="https://example.com"')
    expect(wrapper.find('[data-test="composer-link-field"]').exists()).toBe(false)
    // The button on a link removes it; Escape in the field cancels.
    await wrapper.find('[data-test="composer-link"]').trigger('click')
    expect(editor.getHTML()).not.toContain('href')
    await wrapper.find('[data-test="composer-link"]').trigger('click')
    await wrapper.find('[data-test="composer-link-field"]').trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('[data-test="composer-link-field"]').exists()).toBe(false)
  })

  it('sends a chosen GIF with the text and drops it on a conversation switch', async () => {
    const { wrapper, editor, dom } = await composer({ gifsEnabled: true })
    const gif = { id: 'g1', url: 'https://gif.test/cat.gif', preview: 'https://gif.test/cat-small.gif', width: 10, height: 10 }
    const choose = async () => {
      await wrapper.find('[data-test="composer-gif"]').trigger('click')
      const picker = await vi.waitFor(() => {
        const found = wrapper.findComponent({ name: 'MGifPicker' })
        if (!found.exists()) throw new Error('no picker yet')
        return found
      }, { timeout: 10_000 })
      picker.vm.$emit('select', gif)
      await flushPromises()
    }
    await choose()
    expect(wrapper.find('[data-test="composer-gif-preview"]').text()).toContain('This GIF will be sent with your next message.')
    await press(dom, 'Enter')
    expect(sent(wrapper)).toEqual([{ content: '![GIF](https://gif.test/cat.gif)', format: 'markdown' }])
    expect(wrapper.find('[data-test="composer-gif-preview"]').exists()).toBe(false)

    await choose()
    await wrapper.setProps({ conversationId: 'c2' })
    expect(wrapper.find('[data-test="composer-gif-preview"]').exists()).toBe(false)
    await type(editor, 'x')
    await press(dom, 'Enter')
    expect(sent(wrapper)[1]).toEqual({ content: 'x', format: 'plain' })
  })

  it('counts from 15000 characters, says a long message goes as a file, and refuses a long edit', async () => {
    const { wrapper, editor } = await composer()
    editor.commands.setContent(`<p>${'a'.repeat(14999)}</p>`)
    await flushPromises()
    expect(wrapper.find('[data-test="composer-counter"]').exists()).toBe(false)
    editor.commands.setContent(`<p>${'a'.repeat(15000)}</p>`)
    await flushPromises()
    expect(wrapper.find('[data-test="composer-counter"]').text()).toBe('15000/16000')
    editor.commands.setContent(`<p>${'a'.repeat(16001)}</p>`)
    await flushPromises()
    expect(wrapper.find('[data-test="composer-counter"]').text()).toBe('Message will be sent as a file')
    expect(wrapper.find('[data-test="composer-send"]').attributes('disabled')).toBeUndefined()
    expect(wrapper.find('[data-test="composer-schedule"]').attributes('disabled')).toBeDefined()

    await wrapper.setProps({ editingMessage: message('short') })
    editor.commands.setContent(`<p>${'a'.repeat(16001)}</p>`)
    await flushPromises()
    expect(wrapper.find('[data-test="composer-counter"]').text()).toBe('An edit can be at most 16000 characters')
    expect(wrapper.find('[data-test="composer-send"]').attributes('disabled')).toBeDefined()
  })

  it('schedules the converted body, and not with files pending', async () => {
    const { wrapper, editor } = await composer({ canSchedule: true })
    await type(editor, 'later')
    await wrapper.find('[data-test="composer-schedule"]').trigger('click')
    const picker = await vi.waitFor(() => {
      const found = wrapper.findComponent({ name: 'MSchedulePicker' })
      if (!found.exists()) throw new Error('no picker yet')
      return found
    }, { timeout: 10_000 })
    picker.vm.$emit('pick', '2026-12-16T09:00:00.000Z')
    await flushPromises()
    expect(wrapper.emitted('schedule')).toEqual([[{ content: 'later', format: 'plain', at: '2026-12-16T09:00:00.000Z' }]])
    expect(editor.isEmpty).toBe(true)

    const file: PendingFile = {
      id: 'f1', file: null, name: 'a.txt', size: 1, mimeType: 'text/plain', progress: 100, status: 'completed',
      previewUrl: null, attachmentId: 'a1', error: null, errorKind: null,
    }
    await wrapper.setProps({ uploads: uploads([file]) })
    await type(editor, 'x')
    const button = wrapper.find('[data-test="composer-schedule"]')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.attributes('title')).toBe('Messages with attachments cannot be scheduled')
    await wrapper.setProps({ editingMessage: message('old') })
    expect(wrapper.find('[data-test="composer-schedule"]').exists()).toBe(false)
  })

  it('shows the accent placeholder with the name highlighted only while empty, and the notice instead when posting is off', async () => {
    const { wrapper, editor } = await composer({ accentHue: 200, conversationName: 'design' })
    const placeholder = wrapper.find('[data-test="composer-placeholder"]')
    expect(placeholder.text()).toBe('Write in design...')
    expect(placeholder.find('span').text()).toBe('design')
    expect(wrapper.find('[data-test="composer"]').attributes('aria-label')).toBe('Write in design...')
    // A given text (a thread's) replaces the conversation's, its name still highlighted.
    await wrapper.setProps({ placeholder: { key: 'workspace.chat.thread.channelReplyPlaceholder', name: '#design' } })
    expect(placeholder.text()).toBe('Reply in #design...')
    expect(placeholder.find('span').text()).toBe('#design')
    expect(wrapper.find('[data-test="composer"]').attributes('aria-label')).toBe('Reply in #design...')
    await type(editor, 'x')
    expect(wrapper.find('[data-test="composer-placeholder"]').exists()).toBe(false)
    await wrapper.setProps({ disabled: true, disabledNotice: 'Only admins can post here.', errorText: 'Failed' })
    expect(wrapper.find('[data-test="composer-disabled"]').text()).toBe('Only admins can post here.')
    expect(wrapper.find('[data-test="composer"]').exists()).toBe(false)
  })

  it('replaces the content for a command chip in one undoable step, and inserts at the caret', async () => {
    const { wrapper, editor } = await composer()
    await type(editor, 'typed')
    const input = wrapper.vm as unknown as { insertText: (t: string) => void, insertAtCaret: (t: string) => void, getHtml: () => string }
    input.insertText('/giphy cats')
    expect(editor.getText()).toBe('/giphy cats ')
    editor.commands.undo()
    expect(editor.getText()).toBe('typed')
    editor.commands.focus('end')
    input.insertAtCaret(' <b>not markup</b>')
    expect(editor.getText()).toBe('typed <b>not markup</b>')
    expect(input.getHtml()).toBe('<p>typed &lt;b&gt;not markup&lt;/b&gt;</p>')
  })
})
