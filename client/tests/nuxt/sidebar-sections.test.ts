import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import type { Conversation } from '~/api/conversations'
import { sidebarApi, type SidebarLayout } from '~/api/sidebar'
import { forgetSidebarCollapseSets } from '~/composables/useSidebarCollapse'
import { useAuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import { StorageKeys } from '~/utils/storage-keys'
import OSidebarConversations from '~/components/organisms/sidebar/OSidebarConversations.vue'

let serial = 0

// Each test gets its own server, so the per-server stores start empty.
function setup(conversations: Conversation[], layout: SidebarLayout = { folders: [], conversationPreferences: [] }, sectionOrder?: string[]) {
  const url = `http://sections-${++serial}.test`
  useServersStore().registerServer({
    url, slug: `sections-${serial}`, appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const store = useWorkspaceStore(url)
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  store.conversations = conversations
  useAuthStore(url).user = { id: 'me', displayName: 'Me', email: 'me@x.test', preferences: sectionOrder ? { sidebarSectionOrder: sectionOrder } : {} } as never
  vi.spyOn(sidebarApi, 'layout').mockResolvedValue(layout)
  return { url, store, slug: `sections-${serial}` }
}

const channel = (i: number): Conversation => ({ id: `c${i}`, workspaceId: 'w1', type: 'channel', name: `channel-${String(i).padStart(3, '0')}`, slug: `channel-${i}` })
const direct = (i: number): Conversation => ({
  id: `d${i}`, workspaceId: 'w1', type: 'direct', memberCount: 2, dmPartner: { id: `u${i}`, displayName: `Person ${i}` },
  // Newest first: d1 is the most recent.
  lastMessage: { id: `m${i}`, content: '', createdAt: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString() },
})

const sectionIds = (w: { findAll: (s: string) => { attributes: (n: string) => string | undefined }[] }) =>
  w.findAll('[data-test="sidebar-section"]').map(s => s.attributes('data-section-id'))

afterEach(() => {
  vi.restoreAllMocks()
  localStorage.clear()
  forgetSidebarCollapseSets()
})

describe('sidebar sections', () => {
  it('places sections in the stored order, lists folders and shows Starred only when it has rows', async () => {
    const { url } = setup([channel(1), channel(2), direct(1)], {
      folders: [{ id: 'f1', name: 'Work', sortOrder: 0 }],
      conversationPreferences: [{ conversationId: 'c2', sidebarSection: 'folder:f1', sortOrder: 0, isStarred: false, hiddenAt: null }],
    }, ['dms', 'channels', 'folder:gone'])
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url } })
    await flushPromises()
    expect(sectionIds(sidebar)).toEqual(['dms', 'groups', 'channels', 'folder:f1'])
    expect(sidebar.get('[data-section-id="folder:f1"]').text()).toContain('channel-002')
    expect(sidebar.get('[data-section-id="channels"]').text()).not.toContain('channel-002')
    // The two controls come after every section.
    const lastSection = sidebar.findAll('[data-test="sidebar-section"]').at(-1)!.element
    for (const control of ['create-folder', 'edit-sections']) {
      expect(lastSection.compareDocumentPosition(sidebar.get(`[data-test="${control}"]`).element) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    }
  })

  it('shows the first 20 direct conversations plus the one with a mention, and toggles the rest', async () => {
    const { url, store } = setup(Array.from({ length: 25 }, (_, i) => direct(i + 1)))
    store.mentionCounts = { d23: 1 }
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url } })
    await flushPromises()
    const rows = () => sidebar.findAll('[data-section-id="dms"] li[data-conversation-id]')
    expect(rows()).toHaveLength(21)
    expect(rows()[20]!.attributes('data-conversation-id')).toBe('d23')
    expect(sidebar.get('[data-test="show-more"]').text()).toBe('Show more (4)')
    await sidebar.get('[data-test="show-more"]').trigger('click')
    expect(rows()).toHaveLength(25)
    expect(sidebar.get('[data-test="show-more"]').text()).toBe('Show less')
  })

  it('counts a closed section: a muted conversation\'s unread count shows nothing, its mention does', async () => {
    const muted = { ...channel(1), isMuted: true }
    const { url, store, slug } = setup([muted])
    localStorage.setItem(StorageKeys.sidebarCollapse(slug, 'w1'), JSON.stringify(['channels']))
    store.unreadCounts = { c1: 5 }
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url } })
    await flushPromises()
    const section = () => sidebar.get('[data-section-id="channels"]')
    expect(section().find('[data-test="section-badge"]').exists()).toBe(false)
    expect(section().find('li[data-conversation-id]').exists()).toBe(false)
    store.mentionCounts = { c1: 1 }
    await flushPromises()
    expect(section().get('[data-test="section-badge"]').text()).toBe('1')
    await section().get('[data-test="section-toggle"]').trigger('click')
    expect(section().find('[data-test="section-badge"]').exists()).toBe(false)
    expect(JSON.parse(localStorage.getItem(StorageKeys.sidebarCollapse(slug, 'w1'))!)).toEqual([])
  })

  it('redraws only the touched row and its own list when a message arrives', async () => {
    const list = [...Array.from({ length: 30 }, (_, i) => channel(i)), ...Array.from({ length: 30 }, (_, i) => direct(i + 1))]
    const { url, store } = setup(list)
    const redrawn: { name: string, row: string | null, section: string | null }[] = []
    let counting = false
    const mixin = {
      beforeUpdate(this: { $options: { __name?: string }, $el: Node | null }) {
        if (!counting) return
        const el = this.$el?.nodeType === 1 ? this.$el as Element : this.$el?.parentElement ?? null
        redrawn.push({
          name: this.$options.__name ?? '',
          row: el?.closest('[data-conversation-id]')?.getAttribute('data-conversation-id') ?? null,
          section: el?.closest('[data-section-id]')?.getAttribute('data-section-id') ?? null,
        })
      },
    }
    await mountSuspended(OSidebarConversations, { props: { serverUrl: url }, global: { mixins: [mixin] } })
    await flushPromises()
    counting = true
    // d20 gets a new message: it moves to the top of Direct Messages and gains an unread count.
    store.noteLastMessage('d20', { id: 'new', content: 'hi', createdAt: '2026-02-01T00:00:00Z' })
    store.unreadCounts = { ...store.unreadCounts, d20: 1 }
    await flushPromises()
    counting = false
    // Only d20's row (with what it holds) and the list it sits in render again.
    expect([...new Set(redrawn.filter(r => r.row).map(r => r.row))]).toEqual(['d20'])
    expect(redrawn.filter(r => !r.row && r.name).map(r => `${r.name}:${r.section}`)).toEqual(['OSidebarRows:dms'])
  })

  it('refuses empty, too long and duplicate folder names and keeps the dialog open until the folder exists', async () => {
    const { url } = setup([channel(1)], { folders: [{ id: 'f1', name: 'Work', sortOrder: 0 }], conversationPreferences: [] })
    const create = vi.spyOn(sidebarApi, 'createFolder').mockRejectedValueOnce(new Error('500')).mockResolvedValue({ id: 'f2', name: 'Later', sortOrder: 1 })
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url }, attachTo: document.body })
    await flushPromises()
    await sidebar.get('[data-test="create-folder"]').trigger('click')
    const input = sidebar.get('[data-test="folder-name"]')
    const submit = () => sidebar.get('[data-test="create-folder-submit"]')
    for (const [name, error] of [['   ', null], ['x'.repeat(51), 'Folder name cannot exceed 50 characters'], [' work ', 'A folder with this name already exists']] as const) {
      await input.setValue(name)
      expect(submit().attributes('disabled'), name).toBeDefined()
      if (error) expect(sidebar.get('[data-test="create-folder-form"]').text()).toContain(error)
    }
    expect(input.attributes('maxlength')).toBe('50')
    await input.setValue(' Later ')
    await sidebar.get('[data-test="create-folder-form"]').trigger('submit')
    await flushPromises()
    // The first attempt failed: the dialog and the name stay, and it can be tried again as it is.
    expect((sidebar.get('[data-test="folder-name"]').element as HTMLInputElement).value).toBe(' Later ')
    expect(submit().attributes('disabled')).toBeUndefined()
    await sidebar.get('[data-test="create-folder-form"]').trigger('submit')
    await flushPromises()
    expect(create).toHaveBeenLastCalledWith(expect.anything(), 'w1', 'Later')
    expect(sectionIds(sidebar)).toContain('folder:f2')
    sidebar.unmount()
  })

  it('saves the list a drag left and the list it landed in, each whole', async () => {
    const { url } = setup([channel(1), channel(2), channel(3), channel(4)], {
      folders: [{ id: 'f1', name: 'Work', sortOrder: 0 }],
      conversationPreferences: [
        { conversationId: 'c3', sidebarSection: 'folder:f1', sortOrder: 0, isStarred: false, hiddenAt: null },
        { conversationId: 'c4', sidebarSection: 'folder:f1', sortOrder: 1, isStarred: false, hiddenAt: null },
      ],
    })
    const save = vi.spyOn(sidebarApi, 'saveLayout').mockResolvedValue(undefined)
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url } })
    await flushPromises()
    const lists = sidebar.findAllComponents({ name: 'draggable' })
    const channels = lists.find(l => l.attributes('data-section-id') === 'channels')!
    const folder = lists.find(l => l.attributes('data-section-id') === 'folder:f1')!
    // What the drag library reports when #channel-001 is dropped between the folder's two rows.
    const moved = (channels.props('modelValue') as { c: Conversation }[])[0]!
    folder.vm.$emit('update:modelValue', [...(folder.props('modelValue') as unknown[]).slice(0, 1), moved, ...(folder.props('modelValue') as unknown[]).slice(1)])
    folder.vm.$emit('change', { added: { element: moved, newIndex: 1 } })
    channels.vm.$emit('update:modelValue', (channels.props('modelValue') as unknown[]).slice(1))
    channels.vm.$emit('change', { removed: { element: moved, oldIndex: 0 } })
    await flushPromises()
    expect(save.mock.calls.map(call => call[2])).toEqual([
      [
        { conversationId: 'c3', sidebarSection: 'folder:f1', sortOrder: 0 },
        { conversationId: 'c1', sidebarSection: 'folder:f1', sortOrder: 1 },
        { conversationId: 'c4', sidebarSection: 'folder:f1', sortOrder: 2 },
      ],
      [{ conversationId: 'c2', sidebarSection: null, sortOrder: 0 }],
    ])
    const rowsOf = (id: string) => sidebar.findAll(`[data-section-id="${id}"] li[data-conversation-id]`).map(r => r.attributes('data-conversation-id'))
    expect(rowsOf('folder:f1')).toEqual(['c3', 'c1', 'c4'])
    expect(rowsOf('channels')).toEqual(['c2'])
  })

  it('shows a failed section order save and puts the old order back', async () => {
    const { url } = setup([channel(1)])
    let refuse!: (err: Error) => void
    vi.spyOn(sidebarApi, 'saveSectionOrder').mockReturnValue(new Promise((_resolve, reject) => (refuse = reject)))
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: url }, attachTo: document.body })
    await flushPromises()
    await sidebar.get('[data-test="edit-sections"]').trigger('click')
    const items = () => sidebar.findAll('[data-test="section-order-item"]').map(i => i.attributes('data-section-id'))
    expect(items()).toEqual(['starred', 'channels', 'dms', 'groups'])
    expect(sidebar.findAll('[data-test="section-up"]')[0]!.attributes('disabled')).toBeDefined()
    await sidebar.findAll('[data-test="section-up"]')[2]!.trigger('click')
    expect(items()).toEqual(['starred', 'dms', 'channels', 'groups'])
    await sidebar.get('[data-test="section-order-save"]').trigger('click')
    expect(sectionIds(sidebar)).toEqual(['dms', 'channels', 'groups'])
    refuse(new Error('500'))
    await flushPromises()
    expect(sidebar.get('[data-test="section-order-failed"]').text()).toBe('Could not save the section order.')
    expect(sectionIds(sidebar)).toEqual(['channels', 'dms', 'groups'])
    sidebar.unmount()
  })
})
