import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_WORKSPACES } from '../src/store/seed.ts'
import { control, demoUsers, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design') // private: Ayşe, Ben, Chloé
const HIKERS_GENERAL = seedId('conv:hikers:general')
const DM = seedId('conv:acme:dm:ayse-ben')

describe('sidebar layout, folders, stars and hiding', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  const layout = async (who: 'ayse' | 'ben' | 'chloe' | 'deniz' = 'ayse', ws = ACME) => {
    const res = await api(who, 'GET', `/workspaces/${ws}/sidebar-layout`)
    assert.equal(res.status, 200, JSON.stringify(res.body))
    return res.body
  }
  const pref = async (id: string, who: 'ayse' | 'ben' = 'ayse') =>
    (await layout(who)).conversationPreferences.find((p: { conversationId: string }) => p.conversationId === id)
  const folder = async (name: string, who: 'ayse' | 'ben' = 'ayse', ws = ACME) => {
    const res = await api(who, 'POST', `/workspaces/${ws}/sidebar-folders`, { name })
    assert.equal(res.status, 201, JSON.stringify(res.body))
    return res.body.folder as { id: string, name: string, sortOrder: number }
  }

  beforeEach(() => reset())

  test('folders: trimmed names of 1..50 characters, unique per user and workspace whatever the case', async () => {
    const work = await folder('  Work ')
    assert.deepEqual(work, { id: work.id, name: 'Work', sortOrder: 0 })
    assert.equal((await folder('Later')).sortOrder, 1, 'new folders come last')
    const cases: Array<[unknown, number]> = [
      ['', 400], ['   ', 400], ['x'.repeat(51), 400], [42, 400], ['wORK', 409], [' work ', 409],
    ]
    for (const [name, status] of cases) {
      const res = await api('ayse', 'POST', `/workspaces/${ACME}/sidebar-folders`, { name })
      assert.equal(res.status, status, JSON.stringify(name))
      assert.equal(res.body.errors[0].field, 'name')
    }
    assert.equal((await folder('é'.repeat(50))).name.length, 50)
    // The same name is free for another user and in another workspace.
    await folder('Work', 'ben')
    await folder('Work', 'ayse', HIKERS)
    // A workspace the user is not in is not found.
    const outsider = await api('chloe', 'POST', `/workspaces/${HIKERS}/sidebar-folders`, { name: 'X' })
    assert.equal(outsider.status, 404)

    const later = (await layout()).folders.find((f: { name: string }) => f.name === 'Later')
    assert.equal((await api('ayse', 'PUT', `/sidebar-folders/${later.id}`, { name: 'work' })).status, 409)
    assert.equal((await api('ayse', 'PUT', `/sidebar-folders/${work.id}`, { name: 'WORK ' })).body.folder.name, 'WORK', 'renaming to its own name in another case')
    assert.equal((await api('ayse', 'PUT', `/sidebar-folders/${work.id}`, { name: '' })).status, 400)
    // Another user's folder is not found, for reading, renaming and deleting alike.
    assert.equal((await api('ben', 'PUT', `/sidebar-folders/${work.id}`, { name: 'Mine' })).status, 404)
    assert.equal((await api('ben', 'DELETE', `/sidebar-folders/${work.id}`)).status, 404)
    assert.deepEqual((await layout()).folders.map((f: { name: string }) => f.name), ['WORK', 'Later', 'é'.repeat(50)])
    assert.deepEqual((await layout('ben')).folders.map((f: { name: string }) => f.name), ['Design work', 'Work'], 'his seeded folder and the new one')
  })

  test('a layout save is validated whole and applied all at once', async () => {
    const work = await folder('Work')
    const later = await folder('Later')
    const bens = await folder('Bens', 'ben')
    const hikersFolder = await folder('Trips', 'ayse', HIKERS)
    const good = { conversationId: RANDOM, sidebarSection: `folder:${work.id}`, sortOrder: 0 }
    const refused: Array<[string, unknown]> = [
      ['items[1].conversationId', { items: [good, { conversationId: 'nope', sidebarSection: null, sortOrder: 1 }] }],
      ['items[1].conversationId', { items: [good, { conversationId: HIKERS_GENERAL, sidebarSection: null, sortOrder: 1 }] }],
      ['items[1].sidebarSection', { items: [good, { conversationId: GENERAL, sidebarSection: `folder:${bens.id}`, sortOrder: 1 }] }],
      ['items[1].sidebarSection', { items: [good, { conversationId: GENERAL, sidebarSection: `folder:${hikersFolder.id}`, sortOrder: 1 }] }],
      ['items[1].sidebarSection', { items: [good, { conversationId: GENERAL, sidebarSection: 'channels', sortOrder: 1 }] }],
      ['items[1].sortOrder', { items: [good, { conversationId: GENERAL, sidebarSection: null, sortOrder: 1.5 }] }],
      ['folderOrders[0].folderId', { items: [good], folderOrders: [{ folderId: bens.id, sortOrder: 0 }] }],
      ['folderOrders[0].sortOrder', { items: [good], folderOrders: [{ folderId: later.id, sortOrder: '0' }] }],
      ['items', { items: 'all' }],
    ]
    for (const [field, body] of refused) {
      const res = await api('ayse', 'PUT', `/workspaces/${ACME}/sidebar-layout`, body)
      assert.equal(res.status, 400, field)
      assert.ok(res.body.errors.some((e: { field: string }) => e.field === field), `${field}: ${JSON.stringify(res.body)}`)
    }
    assert.deepEqual((await layout()).conversationPreferences, [], 'nothing of a refused save was applied')
    // Deniz, a guest, cannot place a public channel he was not let into.
    const guest = await api('deniz', 'PUT', `/workspaces/${ACME}/sidebar-layout`, { items: [{ ...good, sidebarSection: null }] })
    assert.equal(guest.status, 400)

    const saved = await api('ayse', 'PUT', `/workspaces/${ACME}/sidebar-layout`, {
      items: [good, { conversationId: DESIGN, sidebarSection: `folder:${work.id}`, sortOrder: 1 }],
      folderOrders: [{ folderId: later.id, sortOrder: 0 }, { folderId: work.id, sortOrder: 1 }],
    })
    assert.equal(saved.status, 200, JSON.stringify(saved.body))
    const now = await layout()
    assert.deepEqual(now.folders.map((f: { name: string }) => f.name), ['Later', 'Work'])
    assert.deepEqual(await pref(DESIGN), { conversationId: DESIGN, sidebarSection: `folder:${work.id}`, sortOrder: 1, isStarred: false, hiddenAt: null })
    // Ben's layout is his own: still only what the demo seeded for him.
    const bensLayout = (await layout('ben')).conversationPreferences
    assert.deepEqual(bensLayout.map((p: { sidebarSection: string | null }) => p.sidebarSection).filter((x: string | null) => x?.includes(work.id)), [])
    assert.equal(bensLayout.length, 3)
  })

  test('deleting a folder puts its conversations back at the top of their own sections and forgets it in the section order', async () => {
    const work = await folder('Work')
    const keep = await folder('Keep')
    await api('ayse', 'PUT', `/workspaces/${ACME}/sidebar-layout`, {
      items: [
        { conversationId: RANDOM, sidebarSection: `folder:${work.id}`, sortOrder: 3 },
        { conversationId: GENERAL, sidebarSection: `folder:${keep.id}`, sortOrder: 2 },
      ],
    })
    await api('ayse', 'PUT', `/conversations/${RANDOM}/star`, { starred: true })
    const order = ['dms', `folder:${work.id}`, 'channels', `folder:${keep.id}`, 'from-elsewhere']
    assert.equal((await api('ayse', 'PUT', '/auth/preferences', { sidebarSectionOrder: order })).status, 200)

    assert.equal((await api('ayse', 'DELETE', `/sidebar-folders/${work.id}`)).status, 204)
    assert.equal((await api('ayse', 'DELETE', `/sidebar-folders/${work.id}`)).status, 404)
    assert.deepEqual(await pref(RANDOM), { conversationId: RANDOM, sidebarSection: null, sortOrder: 0, isStarred: true, hiddenAt: null })
    assert.equal((await pref(GENERAL)).sidebarSection, `folder:${keep.id}`)
    const me = await api('ayse', 'GET', '/auth/me')
    assert.deepEqual(me.body.user.preferences.sidebarSectionOrder, ['dms', 'channels', `folder:${keep.id}`, 'from-elsewhere'])
  })

  test('the section order keeps unknown ids but no folders that are gone, so its cap never fills up', async () => {
    const keep = await folder('Keep')
    const hiking = await folder('Hiking', 'ayse', HIKERS)
    const stale = Array.from({ length: 500 }, (_, i) => `folder:gone-${i}`)
    const order = ['channels', ...stale, `folder:${keep.id}`, 'dms', 'other-client', `folder:${hiking.id}`, 'dms']
    const res = await api('ayse', 'PUT', '/auth/preferences', { sidebarSectionOrder: order })
    assert.equal(res.status, 200, JSON.stringify(res.body))
    assert.deepEqual(res.body.preferences.sidebarSectionOrder, ['channels', `folder:${keep.id}`, 'dms', 'other-client', `folder:${hiking.id}`])
    const others = Array.from({ length: 201 }, (_, i) => `section-${i}`)
    assert.equal((await api('ayse', 'PUT', '/auth/preferences', { sidebarSectionOrder: others })).status, 400)
    assert.equal((await api('ayse', 'PUT', '/auth/preferences', { sidebarSectionOrder: others.slice(1) })).status, 200)
  })

  test('star and hide: readable conversations only, hiddenAt in server time', async () => {
    await control(server, 'POST', '/clock', { advanceMs: 3 * 3600_000 })
    const hidden = await api('ayse', 'PUT', `/conversations/${DM}/hidden`, { hidden: true })
    assert.equal(hidden.status, 200)
    const serverNow = Date.parse((await control(server, 'GET', '/clock')).body.now)
    const hiddenAt = Date.parse(hidden.body.hiddenAt)
    assert.ok(Math.abs(hiddenAt - serverNow) < 5_000 && hiddenAt - Date.now() > 2 * 3600_000, hidden.body.hiddenAt)
    assert.equal((await pref(DM)).hiddenAt, hidden.body.hiddenAt)
    assert.deepEqual((await api('ayse', 'PUT', `/conversations/${DM}/hidden`, { hidden: false })).body, { hiddenAt: null })

    assert.equal((await api('ayse', 'PUT', `/conversations/${DM}/star`, { starred: true })).status, 204)
    assert.equal((await pref(DM)).isStarred, true)
    // Ben starring a public channel he reads sets his own flag only.
    assert.equal((await api('ben', 'PUT', `/conversations/${GENERAL}/star`, { starred: true })).status, 204)
    assert.equal(await pref(GENERAL), undefined)

    const refused: Array<['chloe' | 'deniz' | 'ayse', string, string, unknown, number]> = [
      ['chloe', 'star', DM, { starred: true }, 404], // someone else's direct conversation
      ['deniz', 'hidden', RANDOM, { hidden: true }, 404], // a guest outside the channel
      ['chloe', 'star', HIKERS_GENERAL, { starred: true }, 404], // another workspace
      ['ayse', 'star', 'nope', { starred: true }, 404],
      ['ayse', 'star', DM, { starred: 'yes' }, 400],
      ['ayse', 'hidden', DM, {}, 400],
    ]
    for (const [who, what, id, body, status] of refused) {
      assert.equal((await api(who, 'PUT', `/conversations/${id}/${what}`, body)).status, status, `${who} ${what} ${id}`)
    }
  })

  test('plugin directories: an empty list for members, 404 for others', async () => {
    assert.deepEqual((await api('ayse', 'GET', `/workspaces/${ACME}/plugin-directories`)).body, { directories: [] })
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/plugin-directories`)).status, 404)
  })

  test('injected faults reach the sidebar routes', async () => {
    await control(server, 'POST', '/faults', { method: 'PUT', path: '/conversations/:id/star', status: 500, times: 1 })
    assert.equal((await api('ayse', 'PUT', `/conversations/${DM}/star`, { starred: true })).status, 500)
    assert.equal(await pref(DM), undefined, 'the failed request changed nothing')
    assert.equal((await api('ayse', 'PUT', `/conversations/${DM}/star`, { starred: true })).status, 204)
  })
})
