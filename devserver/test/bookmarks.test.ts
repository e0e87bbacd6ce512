import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { control, demoUsers, serve } from './helpers.ts'

const GENERAL = seedId('conv:acme:general')
const DESIGN = seedId('conv:acme:design')

describe('bookmarks', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  beforeEach(async () => {
    await control(server, 'DELETE', '/faults')
    await reset()
  })

  test('the seeded bookmarks page by offset, newest first, without gaps or repeats', async () => {
    const ids: string[] = []
    const times: string[] = []
    for (let offset = 0; ; offset += 20) {
      const { body } = await api('ayse', 'GET', `/bookmarks?limit=20&offset=${offset}`)
      assert.equal(body.total, 45)
      ids.push(...body.bookmarks.map((b: { message: { id: string } }) => b.message.id))
      times.push(...body.bookmarks.map((b: { bookmarkedAt: string }) => b.bookmarkedAt))
      if (!body.hasMore) break
    }
    assert.equal(ids.length, 45)
    assert.equal(new Set(ids).size, 45)
    assert.deepEqual(times, [...times].sort().reverse())
    assert.equal((await api('ayse', 'GET', `/bookmarks?workspaceId=${DEMO_WORKSPACES.hikers}`)).body.total, 0)
  })

  test('own only; deleted and unreadable messages are left out; set and clear are idempotent', async () => {
    const own = (await api('ben', 'POST', `/conversations/${GENERAL}/messages`, { content: 'keep this' })).body.message.id
    const inDesign = (await api('ben', 'POST', `/conversations/${DESIGN}/messages`, { content: 'secret plans' })).body.message.id
    for (let i = 0; i < 2; i++) assert.equal((await api('chloe', 'POST', `/messages/${own}/bookmark`)).status, 204)
    assert.equal((await api('chloe', 'POST', `/messages/${inDesign}/bookmark`)).status, 204)
    const list = async () => (await api('chloe', 'GET', '/bookmarks')).body
    assert.equal((await list()).total, 2)
    assert.equal((await api('ben', 'GET', '/bookmarks')).body.total, 0, 'someone else\'s bookmarks stay theirs')

    assert.equal((await api('ayse', 'DELETE', `/conversations/${DESIGN}/members/${DEMO_USERS.chloe.id}`)).status, 204)
    assert.equal((await list()).total, 1, 'no longer readable')
    // Her stale bookmark can still be cleared; after that the message is as unknown to her as to anyone outside.
    assert.equal((await api('chloe', 'DELETE', `/messages/${inDesign}/bookmark`)).status, 204)
    assert.equal(server.app.store.messageBookmarks.size - 45, 1, 'only the other one of hers is left (besides the demo\'s 45)')
    assert.equal((await api('chloe', 'DELETE', `/messages/${inDesign}/bookmark`)).status, 404)
    assert.equal((await api('deniz', 'DELETE', `/messages/${inDesign}/bookmark`)).status, 404)
    assert.equal((await api('deniz', 'DELETE', `/messages/${own}/bookmark`)).status, 204, 'idempotent on a readable message')
    assert.equal((await api('ben', 'DELETE', `/messages/${own}`)).status, 204)
    assert.deepEqual([(await list()).total, (await list()).bookmarks.length], [0, 0])
    assert.equal((await api('chloe', 'DELETE', `/messages/${own}/bookmark`)).status, 204, 'a deleted message\'s bookmark is gone, as asked')

    const cases: Array<[string, string, number]> = [
      ['GET', '/bookmarks?limit=0', 400],
      ['GET', '/bookmarks?limit=101', 400],
      ['GET', '/bookmarks?offset=-1', 400],
      ['GET', `/bookmarks?workspaceId=${DEMO_WORKSPACES.hikers}`, 404], // not a member there
      ['POST', '/messages/no-such-message/bookmark', 404],
      ['DELETE', '/messages/no-such-message/bookmark', 404],
    ]
    for (const [method, path, status] of cases) assert.equal((await api('chloe', method, path)).status, status, `${method} ${path}`)
  })

  test('a removal routed to a fault changes nothing; the next one goes through', async () => {
    const [first] = (await api('ayse', 'GET', '/bookmarks?limit=1')).body.bookmarks
    assert.equal((await control(server, 'POST', '/faults', { method: 'DELETE', path: '/messages/:id/bookmark', status: 500, times: 1 })).status, 201)
    assert.equal((await api('ayse', 'DELETE', `/messages/${first.message.id}/bookmark`)).status, 500)
    assert.equal((await api('ayse', 'GET', '/bookmarks')).body.total, 45)
    assert.equal((await api('ayse', 'DELETE', `/messages/${first.message.id}/bookmark`)).status, 204)
    assert.equal((await api('ayse', 'GET', '/bookmarks')).body.total, 44)
  })
})
