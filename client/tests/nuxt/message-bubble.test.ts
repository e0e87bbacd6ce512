import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import MMessageBubble from '~/components/molecules/messages/MMessageBubble.vue'
import AReadReceipt from '~/components/atoms/AReadReceipt.vue'
import MEmojiPicker from '~/components/molecules/messages/MEmojiPicker.vue'
import type { EditHistoryEntry, Message, ReactionDetail, ReadReceipt } from '~/api/messages'
import { useWorkspaceStore } from '~/stores/workspace'
import { useEmojiStore } from '~/stores/emoji'
import { StorageKeys } from '~/utils/storage-keys'

const SERVER = 'https://bubble.example.com'
const ME = 'me'
const BEN = 'ben'

function message(over: Partial<Message> = {}): Message {
  return {
    id: 'm1', conversationId: 'c1', senderId: BEN, sender: { id: BEN, displayName: 'Ben' },
    content: 'Hello **there**', format: 'markdown', type: 'text', metadata: null, replyToId: null, quotedMessageId: null,
    quotedMessage: null, replyCount: 0, isEdited: false, editedAt: null, createdAt: '2026-12-15T10:00:00Z',
    reactions: null, myReactions: null, mentions: null, specialMentions: null, groupMentions: null, attachments: [],
    ...over,
  }
}

type Props = InstanceType<typeof MMessageBubble>['$props']

const mounted: VueWrapper[] = []

async function row(over: Partial<Message> = {}, props: Partial<Props> = {}) {
  const ws = useWorkspaceStore(SERVER)
  ws.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  ws.loadChannelDirectory = async () => []
  const emoji = useEmojiStore(SERVER)
  emoji.loadCustomEmoji = async () => {}
  emoji.loadPacks = async () => {}
  const wrapper = await mountSuspended(MMessageBubble, {
    props: {
      message: message(over), serverUrl: SERVER, currentUserId: ME, memberMap: { [BEN]: 'Ben', [ME]: 'Me' },
      showHeader: true, conversationType: 'channel', messageLink: `${SERVER}/s/x/w/acme/c/general?highlight=m1`,
      loadReactionDetails: async () => [], loadEditHistory: async () => [],
      ...props,
    } as Props,
    attachTo: document.body,
  })
  mounted.push(wrapper)
  return wrapper
}

async function toolbarItems(wrapper: VueWrapper) {
  await wrapper.trigger('mouseenter')
  return wrapper.findAll('[data-test="message-toolbar"] [data-action]').map(b => b.attributes('data-action'))
}

async function menuItems(wrapper: VueWrapper) {
  await wrapper.trigger('contextmenu', { clientX: 40, clientY: 40 })
  const items = [...document.querySelectorAll<HTMLElement>('[data-test="message-menu"] [data-action]')].map(b => b.dataset.action)
  document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
  await flushPromises()
  return items
}

const forwarded = { forwarded_from: { messageId: 'x' } }

afterEach(() => {
  vi.useRealTimers()
  while (mounted.length) mounted.pop()!.unmount()
  document.body.innerHTML = ''
})

describe('message row actions', () => {
  const ALL = ['react', 'reply', 'quote', 'forward', 'copyText', 'pin', 'follow', 'bookmark', 'remind', 'select', 'edit', 'delete', 'seenBy']
  const without = (...ids: string[]) => ALL.filter(id => !ids.includes(id))
  const seenBy: ReadReceipt[] = []

  it.each<[string, Partial<Message>, Partial<Props>, string[]]>([
    ['someone else\'s message', {}, { seenBy }, without('pin', 'edit', 'delete')],
    ['my message', { senderId: ME }, { seenBy }, without('pin', 'follow')],
    ['someone else\'s, for a moderator who may pin', {}, { seenBy, canPin: true, canDeleteOthers: true }, without('edit')],
    ['someone else\'s system line, for a moderator', { type: 'system' }, { seenBy, canDeleteOthers: true }, without('pin', 'edit', 'delete')],
    ['my forwarded message', { senderId: ME, metadata: forwarded }, { seenBy }, without('pin', 'follow', 'edit')],
    ['a direct conversation (no "Seen by")', {}, { seenBy, conversationType: 'direct' }, without('pin', 'edit', 'delete', 'seenBy')],
    ['the thread panel', { senderId: ME }, { seenBy, inThread: true }, without('pin', 'follow', 'reply', 'seenBy')],
    ['no readers computed', {}, {}, without('pin', 'edit', 'delete', 'seenBy')],
    ['a row still sending', { senderId: ME, localState: 'sending' }, { seenBy }, []],
    ['selection mode', {}, { seenBy, selectionMode: true }, []],
  ])('toolbar on %s', async (_name, over, props, expected) => {
    expect(await toolbarItems(await row(over, props))).toEqual(expected)
  })

  const MENU = ['react', 'reply', 'openThread', 'quote', 'forward', 'copyText', 'copyMessageLink', 'pin', 'follow', 'bookmark', 'remind', 'select', 'edit', 'delete']
  const menuWithout = (...ids: string[]) => MENU.filter(id => !ids.includes(id))

  it.each<[string, Partial<Message>, Partial<Props>, string[]]>([
    ['someone else\'s message', {}, {}, menuWithout('pin', 'edit', 'delete')],
    ['my message in the thread panel', { senderId: ME }, { inThread: true, canPin: true }, menuWithout('reply', 'openThread', 'follow')],
    ['someone else\'s, for a moderator', {}, { canDeleteOthers: true }, menuWithout('pin', 'edit')],
    ['my forwarded message', { senderId: ME, metadata: forwarded }, {}, menuWithout('pin', 'follow', 'edit')],
    ['a failed row', { senderId: ME, localState: 'failed' }, {}, []],
    ['selection mode', {}, { selectionMode: true }, []],
  ])('context menu on %s', async (_name, over, props, expected) => {
    expect(await menuItems(await row(over, props))).toEqual(expected)
  })

  it('offers copying and opening a link only when the right click was on a link in the body', async () => {
    const wrapper = await row({ content: 'see https://example.org/page' })
    await vi.waitFor(() => expect(wrapper.find('.m-message-body a[href]').exists()).toBe(true))
    await wrapper.get('.m-message-body a[href]').trigger('contextmenu', { clientX: 10, clientY: 10 })
    const items = [...document.querySelectorAll<HTMLElement>('[data-test="message-menu"] [data-action]')].map(b => b.dataset.action)
    expect(items.slice(0, 3)).toEqual(['copyLink', 'openLink', 'react'])
  })

  it('moves through the menu with the arrow keys, Home and End, and closes on Escape', async () => {
    const wrapper = await row()
    await wrapper.trigger('contextmenu', { clientX: 10, clientY: 10 })
    const menu = document.querySelector<HTMLElement>('[data-test="message-menu"]')!
    const focused = () => (document.activeElement as HTMLElement).dataset.action
    await flushPromises()
    expect(focused()).toBe('react')
    const key = (k: string) => menu.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }))
    key('ArrowUp')
    expect(focused()).toBe('select')
    key('ArrowDown')
    expect(focused()).toBe('react')
    key('End')
    expect(focused()).toBe('select')
    key('Home')
    expect(focused()).toBe('react')
    key('Escape')
    await flushPromises()
    expect(document.querySelector('[data-test="message-menu"]')).toBeNull()

    // A scroll or a resize closes it too.
    for (const event of ['scroll', 'resize']) {
      await wrapper.trigger('contextmenu', { clientX: 10, clientY: 10 })
      await flushPromises()
      expect(document.querySelector('[data-test="message-menu"]')).not.toBeNull()
      window.dispatchEvent(new Event(event))
      await flushPromises()
      expect(document.querySelector('[data-test="message-menu"]'), event).toBeNull()
    }
  })

  it('shows the toolbar when focus enters the row, and moves through it with the arrow keys', async () => {
    const wrapper = await row({ senderId: ME })
    ;(wrapper.element as HTMLElement).focus()
    await flushPromises()
    const buttons = wrapper.findAll('[data-test="message-toolbar"] [data-action]')
    expect(buttons.length).toBeGreaterThan(3)
    ;(buttons[0]!.element as HTMLElement).focus()
    const toolbar = wrapper.get('[data-test="message-toolbar"]')
    const focused = () => (document.activeElement as HTMLElement).dataset.action
    await toolbar.trigger('keydown', { key: 'ArrowLeft' })
    expect(focused()).toBe('delete')
    await toolbar.trigger('keydown', { key: 'ArrowRight' })
    expect(focused()).toBe('react')
    await toolbar.trigger('keydown', { key: 'End' })
    expect(focused()).toBe('delete')
  })

  it('asks before deleting, and emits the delete only once confirmed', async () => {
    const wrapper = await row({ senderId: ME })
    await wrapper.trigger('mouseenter')
    await wrapper.get('[data-action="delete"]').trigger('click')
    expect(wrapper.text()).toContain('Are you sure you want to delete this message?')
    expect(wrapper.emitted('deleteMessage')).toBeUndefined()
    await wrapper.get('.m-confirm-dialog__cancel').trigger('click')
    expect(wrapper.emitted('deleteMessage')).toBeUndefined()

    await wrapper.get('[data-action="delete"]').trigger('click')
    await wrapper.get('.m-confirm-dialog__confirm').trigger('click')
    expect(wrapper.emitted('deleteMessage')).toEqual([[wrapper.props('message')]])
  })

  it('copies the plain text and the message link, and says so for 1500 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const writes: string[] = []
    vi.spyOn(navigator.clipboard, 'writeText').mockImplementation(async (text: string) => {
      writes.push(text)
    })
    const wrapper = await row()
    await wrapper.trigger('mouseenter')
    await wrapper.get('[data-action="copyText"]').trigger('click')
    await flushPromises()
    expect(writes).toEqual(['Hello there'])
    expect(wrapper.get('[role="status"]').text()).toBe('Message copied')
    vi.advanceTimersByTime(1499)
    await flushPromises()
    expect(wrapper.find('.m-bubble__copied').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper.find('.m-bubble__copied').exists()).toBe(false)

    await wrapper.trigger('contextmenu', { clientX: 10, clientY: 10 })
    document.querySelector<HTMLElement>('[data-test="message-menu"] [data-action="copyMessageLink"]')!.click()
    await flushPromises()
    expect(writes[1]).toBe(wrapper.props('messageLink'))
  })
})

describe('message row states', () => {
  it('a failed send says "Not sent." and offers Try again and Delete; a sending one is busy', async () => {
    const wrapper = await row({ senderId: ME, localState: 'failed', id: 'local-1', clientKey: 'local-1' })
    expect(wrapper.attributes('data-client-key')).toBe('local-1')
    expect(wrapper.get('[data-test="local-send-failed"]').text()).toContain('Not sent.')
    await wrapper.get('[data-test="local-send-retry"]').trigger('click')
    await wrapper.get('[data-test="local-send-discard"]').trigger('click')
    expect(wrapper.emitted('retry')).toHaveLength(1)
    expect(wrapper.emitted('discard')).toHaveLength(1)
    expect(wrapper.emitted('openThread')).toBeUndefined()

    await wrapper.setProps({ message: message({ senderId: ME, localState: 'sending', id: 'local-1', clientKey: 'local-1' }) })
    expect(wrapper.find('[data-test="local-send-failed"]').exists()).toBe(false)
    expect(wrapper.attributes('aria-busy')).toBe('true')
  })

  it('shows a bot\'s own name and icon with the BOT badge, and no sender card', async () => {
    const wrapper = await row({ type: 'bot', metadata: { botUsername: 'Deploy Bot', bot_icon_url: 'https://cdn.example.com/bot.png' } })
    expect(wrapper.text()).toContain('Deploy Bot')
    expect(wrapper.get('[data-test="bot-badge"]').text()).toBe('BOT')
    expect(wrapper.get('.m-bubble__bot-icon').attributes('src')).toBe('https://cdn.example.com/bot.png')
    expect(wrapper.find('[data-test="sender-name"]').exists()).toBe(false)
  })

  it('opens the sender card after 350 ms over the name and closes it 180 ms after leaving', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row()
    const name = wrapper.get('[data-test="sender-name"]')
    const card = () => document.querySelector('[data-test="sender-card"]')
    await name.trigger('mouseenter')
    vi.advanceTimersByTime(349)
    await flushPromises()
    expect(card()).toBeNull()
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(card()?.textContent).toContain('Ben')
    await name.trigger('mouseleave')
    vi.advanceTimersByTime(179)
    await flushPromises()
    expect(card()).not.toBeNull()
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(card()).toBeNull()
  })
})

describe('reaction chips', () => {
  const users = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `u${i + 1}`, displayName: `U${i + 1}` }))

  it('mark mine, toggle on click, and name at most ten reactors after resting 300 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const loads: string[] = []
    const details: ReactionDetail[] = [{ emoji: '🎉', count: 13, users: users(13) }, { emoji: '👍', count: 2, users: users(2) }]
    const wrapper = await row({ reactions: { '👍': 2, '🎉': 13 }, myReactions: ['👍'] }, {
      loadReactionDetails: async (id: string) => {
        loads.push(id)
        return details
      },
    })
    const chips = wrapper.findAll('[data-test="reaction-chip"]')
    expect(chips.map(c => [c.attributes('data-emoji'), c.attributes('aria-pressed')])).toEqual([['👍', 'true'], ['🎉', 'false']])
    await chips[1]!.trigger('click')
    expect(wrapper.emitted('toggleReaction')).toEqual([[wrapper.props('message'), '🎉']])
    expect(wrapper.emitted('openThread')).toBeUndefined()

    const wrap = wrapper.findAll('.m-reactions__wrap')[1]!
    await wrap.trigger('mouseenter')
    vi.advanceTimersByTime(299)
    expect(loads).toEqual([])
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(loads).toEqual(['m1'])
    expect(wrapper.get('[data-test="reaction-tooltip"]').text()).toBe('U1, U2, U3, U4, U5, U6, U7, U8, U9, U10 +3 more')

    // Moving onto the tooltip keeps it; leaving both closes it after 150 ms.
    await wrap.trigger('mouseleave')
    vi.advanceTimersByTime(100)
    await wrapper.get('[data-test="reaction-tooltip"]').trigger('mouseenter')
    vi.advanceTimersByTime(500)
    await flushPromises()
    expect(wrapper.find('[data-test="reaction-tooltip"]').exists()).toBe(true)
    await wrapper.get('[data-test="reaction-tooltip"]').trigger('mouseleave')
    vi.advanceTimersByTime(149)
    await flushPromises()
    expect(wrapper.find('[data-test="reaction-tooltip"]').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper.find('[data-test="reaction-tooltip"]').exists()).toBe(false)
  })

  it('draws a custom emoji reaction as its image', async () => {
    const emoji = useEmojiStore(SERVER)
    emoji.customByWorkspace = { w1: [{ id: 'e1', name: 'party', imageUrl: 'https://cdn.example.com/party.png' }] }
    const wrapper = await row({ reactions: { ':party:': 1 } })
    expect(wrapper.get('[data-test="reaction-chip"] img').attributes('src')).toBe('https://cdn.example.com/party.png')
  })
})

describe('edit history', () => {
  it('lists "Now" then each earlier version by editor and time, with the old text as text', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let answer!: (entries: EditHistoryEntry[]) => void
    const wrapper = await row({ isEdited: true, editedAt: '2026-12-15T11:00:00Z', content: 'final' }, {
      loadEditHistory: () => new Promise(resolve => (answer = resolve)),
    })
    await wrapper.get('[data-test="edited-marker"]').trigger('click')
    const dialog = () => wrapper.get('[data-test="edit-history"]')
    expect(dialog().text()).toContain('Loading...')
    answer([
      { id: 'h1', editedByName: null, editedAt: '2026-12-15T10:30:00Z', previousContent: '<img src=x onerror="window.__hit=1">' },
      { id: 'h2', editedByName: 'Ben', editedAt: '2026-12-15T10:45:00Z', previousContent: 'second' },
    ])
    await flushPromises()
    const versions = dialog().findAll('.m-edit-history__version')
    expect(versions.map(v => v.get('.m-edit-history__head').text().split(' · ')[0])).toEqual(['Now', 'Ben', 'Someone'])
    expect(versions.map(v => v.get('.m-edit-history__text').text())).toEqual(['final', 'second', '<img src=x onerror="window.__hit=1">'])
    expect(dialog().find('img').exists()).toBe(false)
    // Reading the history is not a click on the row.
    await versions[1]!.trigger('click')
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('openThread')).toBeUndefined()
  })

  it.each<[string, () => Promise<EditHistoryEntry[]>, string]>([
    ['a failure', () => Promise.reject(new Error('500')), 'Could not load the edit history.'],
    ['no entries', async () => [], 'No earlier versions'],
  ])('says so on %s', async (_name, load, text) => {
    const wrapper = await row({ isEdited: true }, { loadEditHistory: load })
    await wrapper.get('[data-test="edited-marker"]').trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-test="edit-history"]').text()).toContain(text)
  })
})

describe('row clicks', () => {
  const clickBody = async (wrapper: VueWrapper, pointerType = 'mouse') => {
    const text = wrapper.get('.m-message-body')
    text.element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerType }))
    await text.trigger('click')
  }

  it.each<[string, Partial<Message>, string | null]>([
    ['a message opens its own thread', {}, 'm1'],
    ['a thread reply opens its parent\'s thread', { replyToId: 'p1', isBroadcast: true }, 'p1'],
    ['a row still sending ignores the click', { localState: 'sending', senderId: ME }, null],
  ])('%s after 250 ms', async (_name, over, expected) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row(over)
    await vi.waitFor(() => expect(wrapper.find('.m-message-body').exists()).toBe(true))
    await clickBody(wrapper)
    vi.advanceTimersByTime(249)
    expect(wrapper.emitted('openThread')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(wrapper.emitted('openThread')).toEqual(expected ? [[expected]] : undefined)
  })

  it('does not open the thread when text got selected, nor for clicks on controls', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row({ reactions: { '👍': 1 } })
    await clickBody(wrapper)
    vi.spyOn(window, 'getSelection').mockReturnValue({ toString: () => 'Hello' } as Selection)
    vi.advanceTimersByTime(250)
    vi.restoreAllMocks()
    await wrapper.get('[data-test="reaction-chip"]').trigger('click')
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('openThread')).toBeUndefined()
  })

  it('a touch tap shows the toolbar instead; in selection mode a click toggles the selection', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row()
    await clickBody(wrapper, 'touch')
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('openThread')).toBeUndefined()
    expect(wrapper.classes()).toContain('m-bubble--active')
    expect(wrapper.find('[data-test="message-toolbar"]').exists()).toBe(true)
    // Tapping elsewhere clears it.
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await flushPromises()
    expect(wrapper.classes()).not.toContain('m-bubble--active')

    await wrapper.setProps({ selectionMode: true })
    await clickBody(wrapper)
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('toggleSelected')).toHaveLength(1)
    expect(wrapper.emitted('openThread')).toBeUndefined()
  })

  it('a command chip inserts its command instead of opening the thread', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row({ content: 'try `/remind me`' })
    await vi.waitFor(() => expect(wrapper.find('.cmd-chip').exists()).toBe(true))
    await wrapper.get('.cmd-chip').trigger('click')
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('insertCommand')).toEqual([['/remind me']])
    expect(wrapper.emitted('openThread')).toBeUndefined()
  })
})

describe('thread summary', () => {
  it.each<[string, boolean, string, string | undefined]>([
    ['followed', true, 'Following', 'Unfollow'],
    ['not followed', false, 'Follow', undefined],
  ])('%s: says so, toggles without opening the thread', async (_name, isFollowing, text, title) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const wrapper = await row({ replyCount: 2, isFollowing })
    const follow = wrapper.get('[data-test="thread-summary-follow"]')
    expect(follow.text()).toBe(text)
    expect(follow.attributes('title')).toBe(title)
    await follow.trigger('click')
    vi.advanceTimersByTime(250)
    expect(wrapper.emitted('toggleFollow')).toHaveLength(1)
    expect((wrapper.emitted('toggleFollow')![0] as [Message])[0].id).toBe('m1')
    expect(wrapper.emitted('openThread')).toBeUndefined()
    await wrapper.get('[data-test="thread-summary"]').trigger('click')
    expect(wrapper.emitted('openThread')).toEqual([['m1']])
  })
})

describe('read receipts and the emoji picker', () => {
  const readers = (n: number): ReadReceipt[] => Array.from({ length: n }, (_, i) => ({ userId: `u${i}`, displayName: `R${i + 1}`, lastReadAt: null }))

  it.each<[number, string, string]>([
    [1, 'Seen by R1', 'R1'],
    [3, 'Seen by 3', 'R1, R2, R3'],
    [12, 'Seen by 12', 'R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, …'],
  ])('%i reader(s): summary and tooltip', async (n, label, tooltip) => {
    const wrapper = await mountSuspended(AReadReceipt, { props: { readers: readers(n) } })
    const button = wrapper.get('[data-test="read-receipt"]')
    expect(button.get('.a-read-receipt__label').text()).toBe(label)
    expect(button.attributes('title')).toBe(tooltip)
    expect(button.findAll('.a-read-receipt__face')).toHaveLength(Math.min(n, 3))
    await button.trigger('click')
    expect(wrapper.findAll('li')).toHaveLength(n)
  })

  it('the "Seen by" button lists the readers, or says no one has seen it', async () => {
    const wrapper = await row({}, { seenBy: [] })
    await wrapper.trigger('mouseenter')
    await wrapper.get('[data-action="seenBy"]').trigger('click')
    await flushPromises()
    expect(document.querySelector('[data-test="seen-by"]')?.textContent).toContain('No one has seen it yet')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(document.querySelector('[data-test="seen-by"]')).toBeNull()

    await wrapper.setProps({ seenBy: readers(2) })
    await wrapper.get('[data-action="seenBy"]').trigger('click')
    await flushPromises()
    expect(document.querySelector('[data-test="seen-by"] h3')?.textContent?.trim()).toBe('Seen by 2')
  })

  it('searches, picks custom emoji as :name:, and remembers what was used', async () => {
    localStorage.removeItem(StorageKeys.emojiUsage)
    const wrapper = await mountSuspended(MEmojiPicker, { props: { customEmoji: [{ name: 'partyparrot', imageUrl: 'https://cdn.example.com/p.png' }] } })
    const cells = () => wrapper.findAll('[data-emoji]').map(c => c.attributes('data-emoji'))
    expect(wrapper.find('[data-tab="frequent"]').exists()).toBe(false)
    await wrapper.get('[data-test="emoji-search"]').setValue('party')
    expect(cells().slice(0, 2)).toEqual([':partyparrot:', '🥳'])
    await wrapper.get('[data-emoji=":partyparrot:"]').trigger('click')
    await wrapper.get('[data-test="emoji-search"]').setValue('zzzqqq')
    expect(wrapper.text()).toContain('No emoji found')
    expect(wrapper.emitted('select')).toEqual([[':partyparrot:']])

    const again = await mountSuspended(MEmojiPicker, { props: { customEmoji: [] } })
    // A custom emoji the workspace no longer has is not offered.
    expect(again.find('[data-tab="frequent"]').exists()).toBe(true)
    await again.get('[data-tab="frequent"]').trigger('click')
    expect(again.findAll('[data-emoji]')).toHaveLength(0)
  })
})
