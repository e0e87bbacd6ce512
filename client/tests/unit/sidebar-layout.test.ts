import { afterEach, describe, expect, it, vi } from 'vitest'
import { createSidebarLayout } from '../../stores/sidebar-layout'
import { wholeList } from '../../utils/sidebar-sections'
import { createFakeApi, fail, held } from './support/fake-api-routes'

const LAYOUT = '/api/v1/workspaces/w1/sidebar-layout'
const loadedLayout = {
  folders: [{ id: 'f2', name: 'Later', sortOrder: 2 }, { id: 'f1', name: 'Work', sortOrder: 1 }],
  conversationPreferences: [
    { conversationId: 'random', sidebarSection: 'folder:f1', sortOrder: 1, isStarred: false, hiddenAt: null },
    { conversationId: 'ben', sidebarSection: null, sortOrder: 0, isStarred: true, hiddenAt: null },
  ],
}

function setup(handlers: Record<string, unknown> = {}, preferences: Record<string, unknown> = {}) {
  const fake = createFakeApi({ [`GET ${LAYOUT}`]: loadedLayout, ...handlers })
  const host = { prefs: preferences as Record<string, unknown> | undefined }
  const layout = createSidebarLayout(() => fake.api, 'w1', {
    preferences: () => host.prefs,
    setPreferences: (p) => {
      host.prefs = p
    },
  })
  const sent = (method: string, path: string) => fake.calls.filter(c => c.method === method && c.path === path)
  return { layout, fake, host, sent }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('loading and saving the layout', () => {
  it('loads folders sorted and preferences keyed by conversation', async () => {
    const { layout } = setup()
    expect(await layout.fetchLayout()).toBe(true)
    expect(layout.folders.value.map(f => f.id)).toEqual(['f1', 'f2'])
    expect(layout.isStarred('ben')).toBe(true)
    expect(layout.preferences.value.random!.sidebarSection).toBe('folder:f1')
  })

  it('saves no layout before the layout loaded, and retries the load until it does', async () => {
    vi.useFakeTimers()
    let failing = true
    const { layout, sent } = setup({
      [`GET ${LAYOUT}`]: () => {
        if (failing) throw new Error('down')
        return loadedLayout
      },
      [`PUT ${LAYOUT}`]: {},
    })
    expect(await layout.fetchLayout()).toBe(false)
    // A drag in Channels right now would save "random" back into Channels, out of its folder.
    expect(await layout.saveLayout(wholeList('channels', ['general', 'random']))).toBe(false)
    expect(sent('PUT', LAYOUT)).toHaveLength(0)
    expect(layout.preferences.value.random).toBeUndefined()
    failing = false
    await vi.advanceTimersByTimeAsync(1000)
    expect(layout.loaded.value).toBe(true)
    expect(layout.preferences.value.random!.sidebarSection).toBe('folder:f1')
    expect(await layout.saveLayout(wholeList('channels', ['general']))).toBe(true)
    expect(sent('PUT', LAYOUT)).toHaveLength(1)
  })

  it('applies a save at once, keeping stars, and reloads from the server when it fails', async () => {
    const { layout, fake, sent } = setup({ [`PUT ${LAYOUT}`]: fail() })
    await layout.fetchLayout()
    const saving = layout.saveLayout([{ conversationId: 'ben', sidebarSection: 'folder:f2', sortOrder: 3 }], [{ folderId: 'f2', sortOrder: 0 }])
    expect(layout.preferences.value.ben).toMatchObject({ sidebarSection: 'folder:f2', sortOrder: 3, isStarred: true })
    expect(layout.folders.value.map(f => f.id)).toEqual(['f2', 'f1'])
    expect(fake.calls.at(-1)!.body).toEqual({ items: [{ conversationId: 'ben', sidebarSection: 'folder:f2', sortOrder: 3 }], folderOrders: [{ folderId: 'f2', sortOrder: 0 }] })
    expect(await saving).toBe(false)
    await vi.waitFor(() => expect(sent('GET', LAYOUT)).toHaveLength(2))
    await vi.waitFor(() => expect(layout.preferences.value.ben!.sidebarSection).toBeNull())
  })
})

describe('folders', () => {
  it('creates (bare or wrapped answer), renames and deletes, moving its conversations back', async () => {
    const { layout } = setup({
      'POST /api/v1/workspaces/w1/sidebar-folders': { folder: { id: 'f0', name: 'First', sortOrder: 0 } },
      'PUT /api/v1/sidebar-folders/f1': { id: 'f1', name: 'Job', sortOrder: 1 },
      'DELETE /api/v1/sidebar-folders/f1': {},
    })
    await layout.fetchLayout()
    expect(await layout.createFolder('First')).toEqual({ id: 'f0', name: 'First', sortOrder: 0 })
    expect(layout.folders.value.map(f => f.id)).toEqual(['f0', 'f1', 'f2'])
    expect(await layout.renameFolder('f1', 'Job')).toBe(true)
    expect(layout.folders.value[1]!.name).toBe('Job')
    expect(await layout.deleteFolder('f1')).toBe(true)
    expect(layout.folders.value.map(f => f.id)).toEqual(['f0', 'f2'])
    expect(layout.preferences.value.random).toMatchObject({ sidebarSection: null, sortOrder: 0 })
  })

  it('leaves everything as it was when the server refuses', async () => {
    const { layout } = setup({
      'POST /api/v1/workspaces/w1/sidebar-folders': fail(409),
      'PUT /api/v1/sidebar-folders/f1': fail(),
      'DELETE /api/v1/sidebar-folders/f1': fail(),
    })
    await layout.fetchLayout()
    const before = { folders: layout.folders.value, prefs: layout.preferences.value }
    expect(await layout.createFolder('Work')).toBeNull()
    expect(await layout.renameFolder('f1', 'x')).toBe(false)
    expect(await layout.deleteFolder('f1')).toBe(false)
    expect({ folders: layout.folders.value, prefs: layout.preferences.value }).toEqual(before)
  })
})

describe('star and hide', () => {
  it('stars at once and restores the old flag on failure', async () => {
    const { layout } = setup({ 'PUT /api/v1/conversations/random/star': fail() })
    await layout.fetchLayout()
    const done = layout.toggleStar('random', true)
    expect(layout.isStarred('random')).toBe(true)
    expect(await done).toBe(false)
    expect(layout.isStarred('random')).toBe(false)
    expect(layout.preferences.value.random!.sidebarSection).toBe('folder:f1')
  })

  it('hides at once, takes the server time, and a newer message brings it back', async () => {
    const answer = held<{ hiddenAt: string }>()
    const { layout } = setup({ 'PUT /api/v1/conversations/g1/hidden': () => answer.promise })
    await layout.fetchLayout()
    const group = { id: 'g1', type: 'group' as const, lastMessage: { id: 'm', content: '', createdAt: '2026-01-01T00:00:00Z' } }
    const done = layout.setHidden('g1', true)
    expect(layout.isHidden(group)).toBe(true)
    answer.resolve({ hiddenAt: '2026-01-01T00:05:00Z' })
    expect(await done).toBe(true)
    expect(layout.preferences.value.g1!.hiddenAt).toBe('2026-01-01T00:05:00Z')
    expect(layout.isHidden({ ...group, lastMessage: { ...group.lastMessage, createdAt: '2026-01-01T00:06:00Z' } })).toBe(false)
  })

  it('removes a preference it created when hiding fails, and keeps an existing one as it was', async () => {
    const { layout } = setup({
      'PUT /api/v1/conversations/g1/hidden': fail(),
      'PUT /api/v1/conversations/random/hidden': fail(),
    })
    await layout.fetchLayout()
    const before = layout.preferences.value.random
    expect(await layout.setHidden('g1', true)).toBe(false)
    expect(await layout.setHidden('random', true)).toBe(false)
    expect(layout.preferences.value.g1).toBeUndefined()
    expect(layout.preferences.value.random).toEqual(before)
  })
})

describe('section order', () => {
  it('merges with the stored list, shows it at once and restores the preferences on failure', async () => {
    const stored = { locale: 'en', sidebarSectionOrder: ['starred', 'channels', 'dms', 'x:elsewhere', 'groups'] }
    const put = held()
    const { layout, host, fake } = setup({ 'PUT /api/v1/auth/preferences': () => put.promise }, stored)
    const saving = layout.saveSectionOrder(['dms', 'channels', 'starred', 'groups'])
    expect(host.prefs!.sidebarSectionOrder).toEqual(['dms', 'x:elsewhere', 'channels', 'starred', 'groups'])
    expect(fake.calls.at(-1)!.body).toEqual({ sidebarSectionOrder: ['dms', 'x:elsewhere', 'channels', 'starred', 'groups'] })
    put.reject(new Error('500'))
    expect(await saving).toBe(false)
    expect(host.prefs).toEqual(stored)
  })
})
