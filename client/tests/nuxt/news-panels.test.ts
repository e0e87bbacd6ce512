import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mockNuxtImport, mountSuspended } from '@nuxt/test-utils/runtime'
import { reactive } from 'vue'
import { useRouter } from '#imports'
import type { Conversation } from '~/api/conversations'
import { useActivitiesStore } from '~/stores/activities'
import { useMessagesStore } from '~/stores/messages'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import ONewsPanel from '~/components/organisms/panels/ONewsPanel.vue'
import OThreadsPanel from '~/components/organisms/panels/OThreadsPanel.vue'
import { createFakeApi, fail, held } from '../unit/support/fake-api-routes'

const URL_ = 'http://news.test'
const WS = '/api/v1/workspaces/w1'

const nav = vi.hoisted(() => ({
  route: null as null | { params: Record<string, string>, query: Record<string, string> },
  to: [] as string[],
  replaced: [] as unknown[],
}))
mockNuxtImport('useRoute', () => () => (nav.route ??= reactive({ params: { serverSlug: 'srv', panel: 'news' }, query: {} })))
mockNuxtImport('navigateTo', () => (to: string) => {
  nav.to.push(to)
  return Promise.resolve()
})

const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({ id, workspaceId: 'w1', type: 'channel', name: id, slug: id, ...extra })
const reaction = { id: 'a1', type: 'reaction', isRead: false, actorDisplayName: 'Ben Okafor', conversationId: 'general', conversationName: 'general', messageId: 'm1', workspaceId: 'w1', metadata: { emoji: '👍', contentPreview: 'Checklist' } }
const threadMention = { id: 'a2', type: 'mention', isRead: false, actorDisplayName: 'Ben Okafor', conversationId: 'general', messageId: 'r1', workspaceId: 'w1', metadata: { parent_id: 'p1' } }

function setup(handlers: Record<string, unknown> = {}, query: Record<string, string> = {}) {
  nav.route ??= reactive({ params: {}, query: {} })
  nav.route.params = { serverSlug: 'srv', panel: 'news' }
  nav.route.query = query
  vi.spyOn(useRouter(), 'replace').mockImplementation((to) => {
    nav.replaced.push(to)
    if (typeof to === 'object' && 'query' in to) nav.route!.query = to.query as Record<string, string>
    return Promise.resolve()
  })
  const servers = useServersStore()
  servers.registerServer({
    url: URL_, slug: 'srv', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const fake = createFakeApi(handlers)
  servers.getApiClient = () => fake.api
  const store = useWorkspaceStore(URL_)
  store.reset()
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  store.conversations = [conv('general'), conv('random')]
  useActivitiesStore(URL_).$reset()
  return { store, fake }
}

const mounted: { unmount: () => void }[] = []
async function mount(component: typeof ONewsPanel | typeof OThreadsPanel) {
  const w = await mountSuspended(component as typeof ONewsPanel, { props: { serverUrl: URL_ } })
  mounted.push(w)
  await flushPromises()
  return w
}

afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  nav.to.length = 0
  nav.replaced.length = 0
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const texts = (w: { findAll: (s: string) => { text: () => string }[] }) => w.findAll('[data-test="activity-text"]').map(x => x.text())
const pressed = (w: { find: (s: string) => { attributes: (n: string) => string | undefined } }, f: string) =>
  w.find(`[data-test="activity-filter-${f}"]`).attributes('aria-pressed')

describe('activity panel', () => {
  it.each([
    ['unread activities pick Unread', {}, 2, { unread: [reaction] }, 'unread', ['Ben Okafor reacted 👍 to your message']],
    ['nothing unread picks All', {}, 0, { all: [{ ...reaction, isRead: true }] }, 'all', ['Ben Okafor reacted 👍 to your message']],
    ['an empty automatic Unread falls back to All', {}, 1, { unread: [], all: [{ ...reaction, isRead: true }] }, 'all', ['Ben Okafor reacted 👍 to your message']],
    ['an explicit filter wins over unread ones', { filter: 'mentions' }, 3, { mentions: [] }, 'mentions', []],
  ])('%s', async (_, query, count, lists: Record<string, unknown[]>, filter, shown) => {
    const { fake } = setup({
      [`GET ${WS}/activities/unread-count`]: { unreadCount: count },
      [`GET ${WS}/activities?limit=30&unreadOnly=1`]: { activities: lists.unread ?? [], hasMore: false },
      [`GET ${WS}/activities?limit=30`]: { activities: lists.all ?? [], hasMore: false },
      [`GET ${WS}/activities?limit=30&type=mention%2Cquote`]: { activities: lists.mentions ?? [], hasMore: false },
    }, query)
    const w = await mount(ONewsPanel)
    expect(pressed(w, filter)).toBe('true')
    expect(texts(w)).toEqual(shown)
    if (!shown.length) expect(w.get('[data-test="news-empty"]').text()).toBe('Nothing to show for this filter')
    // An explicit filter needs no count to decide.
    expect(fake.calls.some(c => c.path.endsWith('/unread-count'))).toBe(!('filter' in query))
  })

  it('shows none of the previous filter\'s rows while the opening filter is being decided', async () => {
    const count = held<unknown>()
    setup({
      [`GET ${WS}/activities/unread-count`]: () => count.promise,
      [`GET ${WS}/activities?limit=30&unreadOnly=1`]: { activities: [reaction], hasMore: false },
    })
    // What an earlier visit left in the store: the All list.
    const activities = useActivitiesStore(URL_)
    activities.activities = [{ ...reaction, id: 'old', actorDisplayName: 'Earlier', isRead: true } as never]
    const w = await mount(ONewsPanel)
    expect(texts(w)).toEqual([])
    expect(w.find('[role="status"]').exists()).toBe(true)
    count.resolve({ unreadCount: 1 })
    await flushPromises()
    expect(pressed(w, 'unread')).toBe('true')
    expect(texts(w)).toEqual(['Ben Okafor reacted 👍 to your message'])
  })

  it('drops a late answer of a filter chosen again since (unread → mentions → unread)', async () => {
    const late = held<unknown>()
    let unreadAsked = 0
    setup({
      [`GET ${WS}/activities/unread-count`]: { unreadCount: 1 },
      [`GET ${WS}/activities?limit=30&unreadOnly=1`]: () => (++unreadAsked === 2 ? late.promise : { activities: [reaction], hasMore: false }),
      [`GET ${WS}/activities?limit=30&type=mention%2Cquote`]: { activities: [], hasMore: false },
    })
    const w = await mount(ONewsPanel)
    await w.get('[data-test="activity-filter-mentions"]').trigger('click')
    await flushPromises()
    expect(nav.route!.query).toEqual({ filter: 'mentions' })
    await w.get('[data-test="activity-filter-unread"]').trigger('click')
    await w.get('[data-test="activity-filter-mentions"]').trigger('click')
    await w.get('[data-test="activity-filter-unread"]').trigger('click')
    await flushPromises()
    late.resolve({ activities: [{ ...reaction, id: 'stale', actorDisplayName: 'Stale' }], hasMore: false })
    await flushPromises()
    expect(pressed(w, 'unread')).toBe('true')
    expect(unreadAsked).toBe(3)
    expect(texts(w)).toEqual(['Ben Okafor reacted 👍 to your message'])
  })

  it('opens a thread mention in its thread, marking it and its thread read, then recounts', async () => {
    const { fake } = setup({
      [`GET ${WS}/activities/unread-count`]: { unreadCount: 1 },
      [`GET ${WS}/activities?limit=30&unreadOnly=1`]: { activities: [threadMention], hasMore: false },
      'PATCH /api/v1/activities/a2/read': {},
      [`GET ${WS}/unread-counts`]: { unreadCounts: {} },
    })
    const messages = useMessagesStore(URL_)
    messages.markThreadAsUnread('p1')
    const w = await mount(ONewsPanel)
    await w.get('[data-test="activity-item"] button').trigger('click')
    await flushPromises()
    expect(nav.to).toEqual(['/s/srv/w/acme/c/general?openThread=p1&highlightMessage=r1'])
    expect(messages.hasUnreadThread('p1')).toBe(false)
    expect(useActivitiesStore(URL_).unreadCount).toBe(0)
    const paths = fake.calls.map(c => `${c.method} ${c.path}`)
    expect(paths).toContain('PATCH /api/v1/activities/a2/read')
    expect(paths.indexOf(`GET ${WS}/unread-counts`)).toBeGreaterThan(paths.indexOf('PATCH /api/v1/activities/a2/read'))
  })

  it.each([
    ['succeeds: the count and button go', {}, 0],
    ['fails: nothing changes', fail(500), 2],
  ])('mark all read %s', async (_, answer, after) => {
    setup({
      [`GET ${WS}/activities/unread-count`]: { unreadCount: 2 },
      [`GET ${WS}/activities?limit=30&unreadOnly=1`]: { activities: [reaction, { ...reaction, id: 'a3' }], hasMore: false },
      [`POST ${WS}/activities/mark-read`]: answer,
      [`GET ${WS}/unread-counts`]: { unreadCounts: {} },
    })
    const w = await mount(ONewsPanel)
    expect(w.get('[data-test="news-unread-count"]').text()).toBe('2')
    await w.get('[data-test="news-mark-all"]').trigger('click')
    await flushPromises()
    expect(useActivitiesStore(URL_).unreadCount).toBe(after)
    expect(w.find('[data-test="news-mark-all"]').exists()).toBe(after > 0)
  })
})

const followed = (id: string, extra: Record<string, unknown> = {}) => ({
  parentMessageId: id, conversationId: 'general', contentPreview: `thread ${id}`, isUnread: false, unreadReplyCount: 0,
  sender: { displayName: 'Ayşe' }, lastReplier: { displayName: 'Ben' }, lastReplyAt: '2026-03-01T10:00:00.000Z', ...extra,
})

describe('previews in the panels', () => {
  it('read as plain text, with mention tokens as the names of the workspace\'s members', async () => {
    const token = '@[7c0197b7-28ff-55a2-8eff-0d2512a20eb4]'
    const { store } = setup({
      [`GET ${WS}/activities?limit=30`]: { activities: [{ ...reaction, metadata: { emoji: '👍', contentPreview: `${token} could you review **the landing** page?` } }], hasMore: false },
      [`GET ${WS}/threads?limit=30`]: { threads: [followed('t1', { contentPreview: `- [ ] checklist for ${token}` })], hasMore: false },
    }, { filter: 'all' })
    store.members = [{ userId: '7c0197b7-28ff-55a2-8eff-0d2512a20eb4', role: 'member', user: { id: '7c0197b7-28ff-55a2-8eff-0d2512a20eb4', displayName: 'Ayşe Kaya' } }]
    const news = await mount(ONewsPanel)
    expect(news.get('[data-test="activity-preview"]').text()).toBe('“@Ayşe Kaya could you review the landing page?”')
    nav.route!.params.panel = 'threads'
    nav.route!.query = {}
    const threads = await mount(OThreadsPanel)
    expect(threads.get('[data-test="thread-row"] a').text()).toBe('[ ] checklist for @Ayşe Kaya')
  })
})

describe('threads panel', () => {
  it('drops an unfollowed row at once, recounts for an unread one, and brings a row back when the server refused', async () => {
    let refuse = false
    const { fake } = setup({
      [`GET ${WS}/threads?limit=30`]: () => ({ threads: refuse ? [followed('t1'), followed('t2')] : [followed('t1', { isUnread: true, unreadReplyCount: 0 }), followed('t2')], hasMore: false }),
      'DELETE /api/v1/messages/t1/follow': {},
      'DELETE /api/v1/messages/t2/follow': () => (refuse ? fail(500)() : {}),
      [`GET ${WS}/unread-counts`]: { unreadCounts: {} },
    })
    nav.route!.params.panel = 'threads'
    const w = await mount(OThreadsPanel)
    expect(w.get('h1').text()).toBe('Threads')
    const rows = () => w.findAll('[data-test="thread-row"]')
    expect(rows()[0]!.get('[data-test="thread-row-new"]').text()).toBe('1 new')
    expect(rows()[0]!.text()).toContain('Ayşe · general')
    expect(rows()[0]!.get('a').attributes('href')).toBe('/s/srv/w/acme/c/general?openThread=t1')

    await rows()[0]!.get('[data-test="thread-row-unfollow"]').trigger('click')
    expect(rows()).toHaveLength(1)
    await flushPromises()
    expect(fake.calls.filter(c => c.path === `${WS}/unread-counts`)).toHaveLength(1)

    refuse = true
    await rows()[0]!.get('[data-test="thread-row-unfollow"]').trigger('click')
    expect(rows()).toHaveLength(0)
    await flushPromises()
    expect(rows().map(r => r.get('a').text())).toEqual(['thread t1', 'thread t2'])
  })

  it('names the filtered conversation, clears the filter by address, and reloads quietly after the counts change', async () => {
    const { store, fake } = setup({
      [`GET ${WS}/threads?limit=30&conversationId=random`]: { threads: [followed('t5', { conversationId: 'random' })], hasMore: false },
    })
    nav.route!.params.panel = 'threads'
    nav.route!.query = { conversation: 'random' }
    const w = await mount(OThreadsPanel)
    expect(w.get('h1').text()).toBe('Threads · random')
    await w.get('[data-test="threads-clear-filter"]').trigger('click')
    expect(nav.replaced).toContain('/s/srv/w/acme/threads')

    vi.useFakeTimers()
    const asked = () => fake.calls.filter(c => c.path.startsWith(`${WS}/threads`)).length
    const before = asked()
    store.unreadThreadCounts = { random: 1 }
    await flushPromises()
    store.unreadThreadCounts = { random: 2 }
    await flushPromises()
    vi.advanceTimersByTime(399)
    expect(asked()).toBe(before)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(asked()).toBe(before + 1)
    expect(w.find('[role="status"]').exists()).toBe(false)
  })
})
