import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mockNuxtImport, mountSuspended } from '@nuxt/test-utils/runtime'
import type { Conversation } from '~/api/conversations'
import { useDraftsStore } from '~/stores/drafts'
import { useServersStore } from '~/stores/servers'
import { useSidebarLayoutStore } from '~/stores/sidebar-layout'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import ODraftsPanel from '~/components/organisms/panels/ODraftsPanel.vue'
import OUnreadsPanel from '~/components/organisms/panels/OUnreadsPanel.vue'
import OBookmarksPanel from '~/components/organisms/panels/OBookmarksPanel.vue'
import OFilesPanel from '~/components/organisms/panels/OFilesPanel.vue'
import OHiddenConversationsPanel from '~/components/organisms/panels/OHiddenConversationsPanel.vue'
import ORemindersPanel from '~/components/organisms/panels/ORemindersPanel.vue'
import { createFakeApi, fail, held, type Handler } from '../unit/support/fake-api-routes'

const URL_ = 'http://side.test'

const nav = vi.hoisted(() => ({ to: [] as string[] }))
mockNuxtImport('navigateTo', () => (to: string) => {
  nav.to.push(to)
  return Promise.resolve()
})
mockNuxtImport('useRoute', () => () => ({ params: { serverSlug: 'side', workspaceSlug: 'acme' }, query: {} }))

function setup(handlers: Record<string, unknown>) {
  const servers = useServersStore()
  servers.registerServer({
    url: URL_, slug: 'side', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const fake = createFakeApi(handlers)
  servers.getApiClient = () => fake.api
  const store = useWorkspaceStore(URL_)
  store.reset()
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  return { store, fake }
}

const mounted: { unmount: () => void }[] = []
type Panel = typeof OBookmarksPanel | typeof OFilesPanel | typeof ORemindersPanel | typeof OHiddenConversationsPanel | typeof ODraftsPanel | typeof OUnreadsPanel
async function mount(component: Panel) {
  const w = await mountSuspended(component as typeof OBookmarksPanel, { props: { serverUrl: URL_ } })
  mounted.push(w)
  await flushPromises()
  return w
}

afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  nav.to.length = 0
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const bookmark = (n: number) => ({
  bookmarkId: `b${n}`, bookmarkedAt: '2026-01-01T10:00:00Z',
  message: { id: `m${n}`, conversationId: 'general', content: `note ${n}`, sender: { displayName: 'Ben' }, createdAt: '2026-01-01T10:00:00Z' },
})
const bookmarkPage = (from: number, to: number, total: number) => ({ bookmarks: Array.from({ length: to - from }, (_, i) => bookmark(from + i)), total })
const bookmarksPath = (offset: number) => `GET /api/v1/bookmarks?limit=20&offset=${offset}&workspaceId=w1`

describe('bookmarks panel', () => {
  it('pages by the rows held, merges by id after a removal and stops at the total', async () => {
    const { fake } = setup({
      [bookmarksPath(0)]: bookmarkPage(0, 20, 45),
      'DELETE /api/v1/messages/m3/bookmark': null,
      // After one removal the server's window moved by one: its page repeats b20.
      [bookmarksPath(19)]: bookmarkPage(20, 40, 44),
      [bookmarksPath(39)]: bookmarkPage(40, 45, 44),
    })
    const w = await mount(OBookmarksPanel)
    expect(w.find('[data-test="panel-bookmarks"]').exists()).toBe(true)
    expect(w.findAll('[data-test="bookmark-row"]')).toHaveLength(20)
    await w.findAll('[data-test="bookmark-remove"]')[3]!.trigger('click')
    await flushPromises()
    const body = w.find('[data-test="panel-body"]')
    for (let i = 0; i < 3; i++) {
      await body.trigger('scroll')
      await flushPromises()
    }
    const ids = w.findAll('[data-test="bookmark-row"]').map(r => r.attributes('data-id'))
    expect(ids).toEqual(Array.from({ length: 45 }, (_, i) => `b${i}`).filter(id => id !== 'b3'))
    expect(fake.calls.filter(c => c.path.startsWith('/api/v1/bookmarks')).map(c => c.path)).toHaveLength(3)
  })

  it('keeps the row when the removal fails and shows the empty state for none', async () => {
    setup({ [bookmarksPath(0)]: bookmarkPage(0, 2, 2), 'DELETE /api/v1/messages/m1/bookmark': fail(500) })
    const w = await mount(OBookmarksPanel)
    await w.findAll('[data-test="bookmark-remove"]')[1]!.trigger('click')
    await flushPromises()
    expect(w.findAll('[data-test="bookmark-row"]').map(r => r.attributes('data-id'))).toEqual(['b0', 'b1'])

    setup({ [bookmarksPath(0)]: { bookmarks: [], total: 0 } })
    const empty = await mount(OBookmarksPanel)
    expect(empty.find('[data-test="bookmarks-empty"]').exists()).toBe(true)
  })
})

const file = (id: string, name = id) => ({
  id, filename: name, mimeType: 'application/pdf', sizeBytes: 2048, downloadUrl: `/api/v1/attachments/${id}`,
  uploader: { displayName: 'Ben' }, createdAt: '2026-01-01T10:00:00Z', conversationId: 'general', messageId: `m-${id}`,
})
const filesPath = (query: string) => `GET /api/v1/workspaces/w1/files?limit=50&offset=0${query}`

describe('files panel', () => {
  it('asks once after typing pauses and applies only the newest answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const slow = held<unknown>()
    const { fake } = setup({
      [filesPath('')]: { files: [file('f1'), file('f2')] },
      [filesPath('&search=re')]: (() => slow.promise) as Handler,
      [filesPath('&search=report')]: { files: [file('f9', 'report.pdf')] },
    })
    const w = await mount(OFilesPanel)
    const input = w.find('[data-test="files-search"]')
    await input.setValue('re')
    await vi.advanceTimersByTimeAsync(300)
    for (const text of ['rep', 'repo', 'repor', 'report']) {
      await input.setValue(text)
      await vi.advanceTimersByTimeAsync(100)
    }
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    slow.resolve({ files: [file('old', 'red.png')] })
    await flushPromises()
    expect(w.findAll('[data-test="file-name"]').map(a => a.text())).toEqual(['report.pdf'])
    expect(fake.calls.map(c => c.path)).toHaveLength(3)
    expect(w.find('[data-test="file-download"]').attributes('href')).toBe(`${URL_}/api/v1/attachments/f9?download=1`)
  })

  it('shows the failure with a retry that recovers, and "no match" for a narrowed empty list', async () => {
    const answers: Record<string, Handler | unknown> = { [filesPath('')]: fail(500) }
    setup(answers)
    const w = await mount(OFilesPanel)
    expect(w.find('[data-test="files-failed"]').exists()).toBe(true)
    answers[filesPath('')] = { files: [file('f1')] }
    answers[filesPath('&type=video')] = { files: [] }
    await w.find('[data-test="files-retry"]').trigger('click')
    await flushPromises()
    expect(w.findAll('[data-test="file-row"]')).toHaveLength(1)
    await w.find('[data-test="files-type-video"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-test="files-empty"]').text()).toContain('No matching files')
  })
})

describe('reminders panel', () => {
  it('opens a reminder from another workspace in that workspace and cancels only after confirming', async () => {
    const { store } = setup({
      'GET /api/v1/reminders': { reminders: [
        { id: 'r1', content: 'Pack boots', remindAt: '2030-01-01T09:00:00Z', messageId: 'm7', conversationId: 'hikes' },
        { id: 'r2', content: 'Standup', remindAt: '2030-01-02T09:00:00Z', messageId: 'm8', conversationId: 'general' },
      ] },
      'GET /api/v1/conversations/hikes': { conversation: { id: 'hikes', workspaceId: 'w2', type: 'channel', name: 'trails', slug: 'trails' } },
      'GET /api/v1/workspaces': { workspaces: [{ id: 'w1', name: 'Acme', slug: 'acme' }, { id: 'w2', name: 'Weekend Hikers', slug: 'weekend-hikers' }] },
      'DELETE /api/v1/reminders/r2': null,
    })
    store.conversations = [{ id: 'general', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general' } as Conversation]
    const w = await mount(ORemindersPanel)
    const rows = () => w.findAll('[data-test="reminder-row"]')
    expect(rows().map(r => r.text())).toEqual([expect.stringContaining('Pack boots'), expect.stringContaining('Standup')])
    await rows()[0]!.find('[data-test="reminder-open"]').trigger('click')
    await flushPromises()
    await rows()[1]!.find('[data-test="reminder-open"]').trigger('click')
    await flushPromises()
    expect(nav.to).toEqual([
      expect.stringMatching(/^\/s\/side\/w\/weekend-hikers\/c\/trails\?.*m7/),
      expect.stringMatching(/^\/s\/side\/w\/acme\/c\/general\?.*m8/),
    ])
    await rows()[1]!.find('[data-test="reminder-cancel"]').trigger('click')
    await flushPromises()
    expect(rows()).toHaveLength(2)
    const dialog = w.find('dialog')
    expect(dialog.text()).toContain('Cancel this reminder?')
    const buttons = dialog.findAll('button')
    await buttons[buttons.length - 1]!.trigger('click')
    await flushPromises()
    expect(rows().map(r => r.text())).toEqual([expect.stringContaining('Pack boots')])
  })
})

describe('hidden conversations panel', () => {
  it('lists hidden conversations and shows one again', async () => {
    const { store } = setup({
      'PUT /api/v1/conversations/dm1/hidden': ((b: { hidden: boolean }) => ({ hiddenAt: b.hidden ? '2026-01-06T10:00:00Z' : null })) as Handler,
    })
    store.conversations = [
      { id: 'dm1', workspaceId: 'w1', type: 'direct', dmPartner: { id: 'u2', displayName: 'Ben' }, slug: 'dm1', createdAt: '2026-01-05T10:00:00Z' } as Conversation,
      { id: 'dm2', workspaceId: 'w1', type: 'direct', dmPartner: { id: 'u3', displayName: 'Cem' }, slug: 'dm2' } as Conversation,
    ]
    const layout = useSidebarLayoutStore(URL_, 'w1')
    const w = await mount(OHiddenConversationsPanel)
    expect(w.find('[data-test="hidden-empty"]').exists()).toBe(true)
    void layout.setHidden('dm1', true)
    await flushPromises()
    expect(w.findAll('[data-test="hidden-row"]').map(r => r.text())).toEqual([expect.stringContaining('Ben · Jan 5, 2026')])
    await w.find('[data-test="hidden-show"]').trigger('click')
    await flushPromises()
    expect(w.findAll('[data-test="hidden-row"]')).toHaveLength(0)
  })
})

describe('drafts panel', () => {
  it('opens a thread draft in its thread and deletes a draft', async () => {
    const { store } = setup({})
    store.conversations = [{ id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general' } as Conversation]
    // Before the book exists: it reads the clock it found when created.
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-03-01T10:00:00Z') })
    const drafts = useDraftsStore(URL_)
    drafts.save('c1', { content: 'hello', plainText: 'hello' })
    vi.setSystemTime(new Date('2026-03-01T12:00:00Z'))
    drafts.save('thread:p1', { content: 'reply', plainText: 'reply', conversationId: 'c1' })
    const w = await mount(ODraftsPanel)
    const rows = w.findAll('[data-test="draft-row"]')
    expect(rows.map(r => r.text())).toEqual([expect.stringMatching(/general · Thread · now\s*reply/), expect.stringMatching(/general · 2h\s*hello/)])
    expect(rows[0]!.find('a').attributes('href')).toBe('/s/side/w/acme/c/general?openThread=p1')
    await rows[1]!.find('[data-test="draft-delete"]').trigger('click')
    expect(drafts.get('c1')).toBeNull()
    expect(w.findAll('[data-test="draft-row"]')).toHaveLength(1)
    drafts.remove('thread:p1')
    await flushPromises()
    expect(w.find('[data-test="drafts-empty"]').exists()).toBe(true)
  })
})

const message = (id: string, content: string, attachments: unknown[] = []) => ({
  id, conversationId: 'c1', senderId: 'u2', sender: { id: 'u2', displayName: 'Ben' }, content, format: 'markdown', type: 'text',
  createdAt: new Date().toISOString(), attachments,
})

describe('unreads panel', () => {
  it('shows the latest 3 of 10 unread oldest first with "+7 more", and asks again only for the conversation whose count changed', async () => {
    const { store, fake } = setup({
      'GET /api/v1/conversations/c1/messages?limit=3': { messages: [message('m10', '**ten**'), message('m9', '', [{ id: 'a' }]), message('m8', 'eight')] },
      'GET /api/v1/conversations/c2/messages?limit=1': { messages: [message('n1', 'hi')] },
    })
    store.conversations = [
      { id: 'c1', workspaceId: 'w1', type: 'channel', name: 'general', slug: 'general' } as Conversation,
      { id: 'c2', workspaceId: 'w1', type: 'channel', name: 'random', slug: 'random' } as Conversation,
      { id: 'c3', workspaceId: 'w1', type: 'channel', name: 'quiet', slug: 'quiet' } as Conversation,
    ]
    store.unreadCounts = { c2: 1, c1: 10 }
    const w = await mount(OUnreadsPanel)
    const groups = w.findAll('[data-test="unread-conversation"]')
    expect(groups.map(g => g.find('strong').text())).toEqual(['general', 'random'])
    expect(groups[0]!.findAll('[data-test="unread-preview"]').map(p => p.text()))
      .toEqual([expect.stringMatching(/Ben · now\s*eight/), expect.stringMatching(/Attachment/), expect.stringMatching(/ten$/)])
    expect(groups[0]!.find('[data-test="unread-more"]').text()).toBe('+7 more messages')
    expect(groups[1]!.find('[data-test="unread-more"]').exists()).toBe(false)
    const previewCalls = () => fake.calls.map(c => c.path).filter(p => p.includes('/messages?'))
    expect(previewCalls()).toHaveLength(2)
    store.unreadCounts = { ...store.unreadCounts, c1: 11 }
    await flushPromises()
    expect(previewCalls()).toEqual([expect.any(String), expect.any(String), '/api/v1/conversations/c1/messages?limit=3'])
    store.unreadCounts = {}
    await flushPromises()
    expect(w.find('[data-test="unreads-empty"]').exists()).toBe(true)
  })
})
