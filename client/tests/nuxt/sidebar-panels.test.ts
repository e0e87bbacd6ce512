import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mockNuxtImport, mountSuspended } from '@nuxt/test-utils/runtime'
import { reactive } from 'vue'
import type { Conversation } from '~/api/conversations'
import { forgetSidebarCollapseSets } from '~/composables/useSidebarCollapse'
import { useDraftsStore } from '~/stores/drafts'
import { usePreferencesStore } from '~/stores/preferences'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import OSidebarPanels from '~/components/organisms/sidebar/OSidebarPanels.vue'
import MThreadsHoverPopover from '~/components/molecules/sidebar/MThreadsHoverPopover.vue'
import { createFakeApi, held } from '../unit/support/fake-api-routes'

const URL_ = 'http://panels.test'

// The address the block reads; the pages' sign-in guards are not under test here.
const address = vi.hoisted(() => ({ route: null as null | { params: Record<string, string>, query: Record<string, string> } }))
mockNuxtImport('useRoute', () => () => (address.route ??= reactive({ params: {}, query: {} })))
function goTo(panel: string | null, query: Record<string, string> = {}) {
  address.route ??= reactive({ params: {}, query: {} })
  address.route.params = panel ? { panel } : {}
  address.route.query = query
}
const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({ id, workspaceId: 'w1', type: 'channel', name: id, slug: id, ...extra })

function setup(handlers: Record<string, unknown> = {}) {
  const servers = useServersStore()
  servers.registerServer({
    url: URL_, slug: 'panels', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const fake = createFakeApi({
    'GET /api/v1/workspaces/w1/activities/unread-count': { unreadCount: 2 },
    'GET /api/v1/workspaces/w1/plugin-directories': { directories: [] },
    ...handlers,
  })
  servers.getApiClient = () => fake.api
  const store = useWorkspaceStore(URL_)
  store.reset()
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  return { store, fake }
}

const badgeOf = (w: { find: (s: string) => { exists: () => boolean, text: () => string } }, panel: string) => {
  const badge = w.find(`[data-test="panel-row-${panel}"] [data-test="panel-badge"]`)
  return badge.exists() ? badge.text() : ''
}

const mounted: { unmount: () => void }[] = []
async function panels() {
  const w = await mountSuspended(OSidebarPanels, { props: { serverUrl: URL_, serverSlug: 'panels' } })
  mounted.push(w)
  await flushPromises()
  return w
}

afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  localStorage.clear()
  forgetSidebarCollapseSets()
  usePreferencesStore().showUnreadsPanel = false
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('panel block', () => {
  it('counts activity, unread threads of listed unsilenced conversations, conversations with unread and drafts; the collapsed block adds them up', async () => {
    const { store } = setup()
    store.conversations = [conv('a'), conv('b', { isMuted: true }), conv('c')]
    store.setNotificationPreference('c', 'nothing')
    store.unreadThreadCounts = { a: 2, b: 5, c: 7, gone: 9 }
    store.unreadCounts = { a: 3, b: 1 }
    useDraftsStore(URL_).save('a', { content: 'x', plainText: 'x' })
    useDraftsStore(URL_).save('elsewhere', { content: 'y', plainText: 'y' })
    const w = await panels()
    expect(['news', 'threads', 'unreads', 'drafts'].map(p => badgeOf(w, p))).toEqual(['2', '2', '', '1'])
    usePreferencesStore().showUnreadsPanel = true
    await flushPromises()
    expect(badgeOf(w, 'unreads')).toBe('2')

    await w.get('[data-test="panels-toggle"]').trigger('click')
    expect(w.find('[data-test="panel-row-news"]').exists()).toBe(false)
    // 2 unreads + 2 threads + 1 draft + 2 activities
    expect(w.get('[data-test="panels-badge"]').text()).toBe('7')
    usePreferencesStore().showUnreadsPanel = false
    await flushPromises()
    expect(w.get('[data-test="panels-badge"]').text()).toBe('5')
    expect(JSON.parse(localStorage.getItem('korvaz-sidebar-collapse-panels-w1')!)).toEqual(['panels'])
  })

  it('marks the open panel and its directory, and sends the open one back to the active conversation', async () => {
    const { store, fake } = setup({
      'GET /api/v1/workspaces/w1/plugin-directories': { directories: [{ pluginId: 'crm', typeKey: 'deal', label: 'Deals' }, { pluginId: 'crm', typeKey: 'lead', label: 'Leads' }] },
    })
    store.conversations = [conv('general')]
    store.setActiveConversation('general')
    goTo('threads')
    const w = await panels()
    const link = (panel: string) => w.get(`[data-test="panel-row-${panel}"] a`)
    expect(link('threads').attributes('aria-current')).toBe('page')
    expect(link('threads').attributes('href')).toBe('/s/panels/w/acme/c/general')
    expect(link('news').attributes('href')).toBe('/s/panels/w/acme/news')
    expect(link('directory-crm:deal').attributes('href')).toBe('/s/panels/w/acme/directory?list=crm%3Adeal')

    goTo('directory')
    await flushPromises()
    // No key: the first directory is the open one.
    expect(link('directory-crm:deal').attributes('aria-current')).toBe('page')
    expect(link('directory-crm:lead').attributes('aria-current')).toBeUndefined()
    goTo('directory', { list: 'crm:lead' })
    await flushPromises()
    expect(link('directory-crm:lead').attributes('aria-current')).toBe('page')
    store.setActiveConversation(null)
    await flushPromises()
    expect(link('directory-crm:lead').attributes('href')).toBe('/s/panels/w/acme')

    await link('news').trigger('click')
    expect(w.emitted('sidebar-event')).toEqual([['selectPanel']])

    const before = fake.calls.filter(c => c.path.endsWith('plugin-directories')).length
    store.bumpChannelSheet('general')
    await flushPromises()
    expect(fake.calls.filter(c => c.path.endsWith('plugin-directories')).length).toBe(before + 1)
  })
})

describe('threads hover preview', () => {
  async function popover(handlers: Record<string, unknown>, enabled = true, fine = true) {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: fine && q.includes('pointer: fine'), media: q, addEventListener() {}, removeEventListener() {} }))
    const { store, fake } = setup(handlers)
    store.conversations = [conv('general', { slug: 'general' })]
    const w = await mountSuspended(MThreadsHoverPopover, {
      attachTo: document.body,
      props: { serverUrl: URL_, serverSlug: 'panels', workspaceSlug: 'acme', enabled },
      slots: { default: () => 'Threads' },
    })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const asked = () => fake.calls.filter(c => `${c.method} ${c.path}` === PATH).length
    return { w, asked }
  }
  const card = () => document.querySelector('[data-test="threads-popover"]')
  const PATH = 'GET /api/v1/workspaces/w1/threads?limit=8&unreadOnly=1'

  it('opens 400 ms after the pointer rests, lists unread threads of the newest answer, closes 200 ms after leaving or on Escape', async () => {
    const answers = [held(), held()]
    let n = 0
    const { w, asked } = await popover({ [PATH]: () => answers[n++]!.promise })
    await w.trigger('pointerenter')
    vi.advanceTimersByTime(399)
    await flushPromises()
    expect(card()).toBeNull()
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(card()!.textContent).toContain('Loading')
    expect(asked()).toBe(1)

    // Leaving and coming back before the close delay keeps it; a second opening asks again.
    await w.trigger('pointerleave')
    vi.advanceTimersByTime(200)
    await flushPromises()
    expect(card()).toBeNull()
    await w.trigger('pointerenter')
    vi.advanceTimersByTime(400)
    await flushPromises()
    expect(asked()).toBe(2)
    answers[1]!.resolve({ threads: [
      { parentMessageId: 'p1', conversationId: 'general', conversationName: 'x', contentPreview: 'Release notes?', isUnread: true, unreadReplyCount: 0 },
      { parentMessageId: 'p2', conversationId: 'gone', conversationName: 'old-room', contentPreview: 'read one', isUnread: false, unreadReplyCount: 3 },
    ] })
    await flushPromises()
    // The older answer arrives last and is dropped.
    answers[0]!.resolve({ threads: [] })
    await flushPromises()
    const items = [...document.querySelectorAll('[data-test="threads-popover-item"]')]
    const parts = (i: Element) => ['name', 'pill', 'preview'].map(k => i.querySelector(`.m-threads-hover__${k}`)!.textContent)
    expect(items.map(parts)).toEqual([['general', '1 new', 'Release notes?']])
    expect(items[0]!.getAttribute('href')).toBe('/s/panels/w/acme/c/general?openThread=p1')

    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(card()).toBeNull()
  })

  it('stays shut without unread threads or without a fine pointer; an empty answer says so', async () => {
    const off = await popover({ [PATH]: { threads: [] } }, false)
    await off.w.trigger('pointerenter')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(card()).toBeNull()
    off.w.unmount()
    vi.useRealTimers()

    const coarse = await popover({ [PATH]: { threads: [] } }, true, false)
    await coarse.w.trigger('pointerenter')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(card()).toBeNull()
    coarse.w.unmount()
    vi.useRealTimers()

    const empty = await popover({ [PATH]: { threads: [] } })
    await empty.w.trigger('pointerenter')
    vi.advanceTimersByTime(400)
    await flushPromises()
    expect(document.querySelector('[data-test="threads-popover-empty"]')!.textContent).toContain('No unread threads')
    await empty.w.trigger('click')
    await flushPromises()
    expect(card()).toBeNull()
  })
})
