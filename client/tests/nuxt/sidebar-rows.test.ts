import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useRouter } from '#imports'
import type { Conversation } from '~/api/conversations'
import { useServersStore } from '~/stores/servers'
import { useMessagesStore } from '~/stores/messages'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import MConversationItem from '~/components/molecules/sidebar/MConversationItem.vue'
import { createFakeApi, fail } from '../unit/support/fake-api-routes'

const URL_ = 'http://rows.test'

const channel = (extra: Partial<Conversation> = {}): Conversation =>
  ({ id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general', ...extra })

function setup(handlers: Record<string, unknown> = {}, role = 'member') {
  const servers = useServersStore()
  servers.registerServer({
    url: URL_, slug: 'rows', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const fake = createFakeApi(handlers)
  servers.getApiClient = () => fake.api
  const store = useWorkspaceStore(URL_)
  store.reset()
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  store.currentUserRole = role
  return { store, fake }
}

async function row(conversation: Conversation, props: Record<string, unknown> = {}) {
  return mountSuspended(MConversationItem, {
    attachTo: document.body,
    props: {
      conversation, href: '/s/rows/w/acme/c/general', active: false, unread: 0, mentions: 0, unreadThreads: 0, silenced: false,
      serverUrl: URL_, serverSlug: 'rows', workspaceSlug: 'acme', ...props,
    },
  })
}

const menuEntries = () => [...document.querySelectorAll('[data-test="row-menu"] [data-test^="row-menu-"]')]
  .map(e => e.getAttribute('data-test')!.replace('row-menu-', ''))

afterEach(() => {
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
})

describe('conversation row', () => {
  it.each([
    // unread, mentions, threads, silenced → badge shown, bold, dimmed
    [{ unread: 3, mentions: 2, unreadThreads: 1 }, 'mention', true, false],
    [{ unread: 3 }, 'unread', true, false],
    [{ unread: 5, silenced: true }, null, false, true],
    [{ mentions: 1, silenced: true }, 'mention', false, true],
    [{ unreadThreads: 120 }, 'threads', false, false],
    [{ unreadThreads: 2, silenced: true }, null, false, true],
  ])('%o shows badge %s', async (state, badge, bold, dimmed) => {
    setup()
    const w = await row(channel(), state)
    const badges = w.findAll('[data-test^="row-badge-"]').map(b => b.attributes('data-test')!.replace('row-badge-', ''))
    expect(badges).toEqual(badge ? [badge] : [])
    expect(w.classes().includes('m-conv-item--unread')).toBe(bold)
    expect(w.classes().includes('m-conv-item--silenced')).toBe(dimmed)
    if (badge === 'threads') {
      expect(w.get('[data-test="row-badge-threads"]').text()).toBe('99+')
      expect(w.get('[data-test="row-badge-threads"]').attributes('href')).toBe('/s/rows/w/acme/threads?conversation=c1')
    }
  })

  it('marks private accented channels with a lock, direct bots with a badge and no presence, and mixes the accent into the active background', async () => {
    setup()
    const accented = await row(channel({ isPrivate: true, accent: { hue: 200 } }), { active: true })
    expect(accented.find('.m-conv-item__mark.lucide-lock').exists()).toBe(true)
    expect(accented.classes()).toContain('k-accent')
    expect(accented.attributes('style')).toContain('--ch-hue: 200')
    const plain = await row(channel({ isPrivate: true }))
    expect(plain.find('.m-conv-item__mark.lucide-lock').exists()).toBe(false)
    const bot = await row({ id: 'd1', workspaceId: 'w1', type: 'direct', memberCount: 2, dmPartner: { id: 'b', displayName: 'Deploy', type: 'bot', status: 'online' } })
    expect(bot.find('[data-test="row-bot-badge"]').exists()).toBe(true)
    expect(bot.find('.a-avatar__presence').exists()).toBe(false)
    const person = await row({ id: 'd2', workspaceId: 'w1', type: 'direct', memberCount: 2, dmPartner: { id: 'u', displayName: 'Ben', status: 'busy', statusEmoji: '🗓', statusText: 'In a meeting' } })
    expect(person.find('.a-avatar__presence--busy').exists()).toBe(true)
    expect(person.get('[data-test="status-emoji"]').attributes('title')).toBe('In a meeting')
    const group = await row({ id: 'g1', workspaceId: 'w1', type: 'group', groupMembers: [{ id: 'a', displayName: 'Ada' }, { id: 'b', displayName: 'Ben' }] })
    expect(group.text()).toContain('Ada, Ben')
  })
})

describe('row menu', () => {
  it.each([
    ['admin on a channel with unread threads', 'admin', channel(), { unreadThreads: 1 },
      ['markRead', 'details', 'star', 'hide', 'level-all', 'level-mentions', 'level-nothing', 'addPeople', 'settings', 'leave']],
    ['member on a channel without unread', 'member', channel(), {},
      ['details', 'star', 'hide', 'level-all', 'level-mentions', 'level-nothing', 'leave']],
    ['admin in a direct conversation', 'admin', { id: 'd1', workspaceId: 'w1', type: 'direct', memberCount: 2, dmPartner: { id: 'u', displayName: 'Ben' } } as Conversation, { unread: 2 },
      ['markRead', 'details', 'star', 'hide', 'level-all', 'level-mentions', 'level-nothing']],
  ])('%s lists its entries in order', async (_name, role, c, state, expected) => {
    setup({}, role)
    const w = await row(c, state)
    await w.get('[data-test="row-menu-button"]').trigger('click')
    await flushPromises()
    expect(menuEntries()).toEqual(expected)
    // The badges give way to the menu.
    expect(w.find('[data-test^="row-badge-"]').exists()).toBe(false)
  })

  it('marks read with threads and clears the three counters, even when the server refuses', async () => {
    const { store, fake } = setup({
      'POST /api/v1/conversations/c1/read?includeThreads=true': fail(),
      'GET /api/v1/workspaces/w1/activities/unread-count': { unreadCount: 0 },
    })
    store.conversations = [channel()]
    store.unreadCounts = { c1: 3 }
    store.mentionCounts = { c1: 1 }
    store.unreadThreadCounts = { c1: 2 }
    const messages = useMessagesStore(URL_)
    messages.markThreadAsUnread('t1', 'c1')
    messages.markThreadAsUnread('t2', 'c2')
    const w = await row(channel(), { unread: 3, mentions: 1, unreadThreads: 2 })
    await w.get('[data-test="row-menu-button"]').trigger('click')
    await flushPromises()
    expect(document.querySelector('[data-test="row-menu-markRead"]')!.textContent).toContain('Also marks its threads as read')
    ;(document.querySelector('[data-test="row-menu-markRead"]') as HTMLElement).click()
    await flushPromises()
    expect(fake.calls.map(c => `${c.method} ${c.path}`)).toEqual([
      'POST /api/v1/conversations/c1/read?includeThreads=true',
      'GET /api/v1/workspaces/w1/activities/unread-count',
    ])
    expect([store.unreadCounts.c1, store.mentionCounts.c1, store.unreadThreadCounts.c1 ?? 0]).toEqual([0, 0, 0])
    // The conversation's unread threads leave the messages store's set; another's stays.
    expect(messages.unreadThreadIds).toEqual(['t2'])
    expect(document.querySelector('[data-test="row-menu"]')).toBeNull()
  })

  it('stores a level only when the server took it, and marks the current one', async () => {
    const { store, fake } = setup({ 'PUT /api/v1/conversations/c1/notification-preference': {} })
    store.conversations = [channel()]
    const w = await row(channel())
    const open = async () => {
      await w.get('[data-test="row-menu-button"]').trigger('click')
      await flushPromises()
    }
    const pick = async (level: string) => {
      ;(document.querySelector(`[data-test="row-menu-level-${level}"]`) as HTMLElement).click()
      await flushPromises()
    }
    await open()
    expect(document.querySelector('[data-test="row-menu-level-all"]')!.getAttribute('aria-checked')).toBe('true')
    await pick('nothing')
    expect(fake.calls.at(-1)!.body).toEqual({ level: 'nothing' })
    expect(store.getNotificationLevel('c1')).toBe('nothing')
    fake.handlers['PUT /api/v1/conversations/c1/notification-preference'] = fail()
    await open()
    expect(document.querySelector('[data-test="row-menu-level-nothing"]')!.getAttribute('aria-checked')).toBe('true')
    await pick('mentions')
    expect(store.getNotificationLevel('c1')).toBe('nothing')
  })

  it('emits star and hide, opens details with ?open=, and leaves only after the confirmation', async () => {
    const { store, fake } = setup({ 'POST /api/v1/conversations/c1/leave': {} }, 'admin')
    store.conversations = [channel()]
    const w = await row(channel(), { starred: true })
    const choose = async (entry: string) => {
      await w.get('[data-test="row-menu-button"]').trigger('click')
      await flushPromises()
      ;(document.querySelector(`[data-test="row-menu-${entry}"]`) as HTMLElement).click()
      await flushPromises()
    }
    await choose('star')
    await choose('hide')
    expect(w.emitted('toggle-star')).toEqual([[false]])
    expect(w.emitted('hide')).toHaveLength(1)

    // The page's own guards are not under test here: only where the row sends the user.
    const push = vi.spyOn(useRouter(), 'push').mockResolvedValue(undefined)
    await choose('settings')
    await choose('details')
    expect(push.mock.calls.map(([to]) => to)).toEqual(['/s/rows/w/acme/c/general?open=settings', '/s/rows/w/acme/c/general?open=info'])
    push.mockRestore()

    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    await choose('leave')
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to leave this conversation?')
    expect(fake.calls).toHaveLength(0)
    confirm.mockReturnValue(true)
    await choose('leave')
    expect(fake.calls.map(c => c.path)).toEqual(['/api/v1/conversations/c1/leave'])
    expect(store.conversations).toEqual([])
  })

  it('opens on a right click at the pointer; Escape closes it and returns focus, a press outside closes it', async () => {
    setup()
    const w = await row(channel())
    await w.trigger('contextmenu', { clientX: 40, clientY: 60 })
    await flushPromises()
    const menu = () => document.querySelector<HTMLElement>('[data-test="row-menu"]')
    expect(menu()).not.toBeNull()
    expect(document.activeElement?.getAttribute('data-test')).toBe('row-menu-details')
    menu()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }))
    expect(document.activeElement?.getAttribute('data-test')).toBe('row-menu-star')
    menu()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(menu()).toBeNull()
    expect(document.activeElement?.getAttribute('data-test')).toBe('row-menu-button')

    await w.get('[data-test="row-menu-button"]').trigger('click')
    await flushPromises()
    expect(menu()).not.toBeNull()
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flushPromises()
    expect(menu()).toBeNull()
  })
})
