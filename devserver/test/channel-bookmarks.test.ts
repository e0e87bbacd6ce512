import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { bookmarkUrl } from '../src/api/channel-bookmarks.ts'
import { seedId } from '../src/store/ids.ts'
import { call, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')

describe('channel bookmarks', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  const add = async (who: DemoUser, conversationId: string, body: Record<string, unknown>) =>
    api(who, 'POST', `/conversations/${conversationId}/bookmarks`, body)
  const bar = async (who: DemoUser, conversationId: string) =>
    (await api(who, 'GET', `/conversations/${conversationId}/bookmarks`)).body.bookmarks as Array<{ id: string, title: string, url: string, emoji: string | null, type: string }>

  beforeEach(reset)

  test('addresses: bare hosts get https, server paths stay, other schemes are refused', () => {
    const cases: Array<[string, string | null]> = [
      ['example.com/docs', 'https://example.com/docs'],
      ['  HTTP://Example.com/a?b=1  ', 'HTTP://Example.com/a?b=1'],
      ['localhost:8080/x', 'https://localhost:8080/x'],
      ['/api/v1/attachments/abc', '/api/v1/attachments/abc'],
      ['//evil.example/x', null],
      ['javascript:alert(1)', null],
      ['JavaScript:void(0)', null],
      ['data:text/html,<b>x</b>', null],
      ['mailto:someone@example.com', null],
      ['https://', null],
      ['exa mple.com', null],
      ['/\\evil.example', null],
      ['', null],
    ]
    for (const [input, expected] of cases) assert.equal(bookmarkUrl(input), expected, input)
  })

  test('members add, edit, reorder and delete; readers see the bar in order', async () => {
    const link = await add('chloe', RANDOM, { title: ' Docs ', url: 'example.com/docs', emoji: '📘' })
    assert.equal(link.status, 201)
    assert.deepEqual(link.body.bookmark, { id: link.body.bookmark.id, conversationId: RANDOM, title: 'Docs', url: 'https://example.com/docs', emoji: '📘', type: 'link' })
    const file = (await add('ayse', RANDOM, { title: 'notes.md', url: '/api/v1/attachments/abc', type: 'file' })).body.bookmark
    const third = (await add('ben', RANDOM, { title: 'Board', url: 'https://board.example' })).body.bookmark
    assert.deepEqual((await bar('ayse', RANDOM)).map(b => b.id), [link.body.bookmark.id, file.id, third.id])

    const edited = await api('ben', 'PUT', `/channel-bookmarks/${link.body.bookmark.id}`, { title: 'Handbook', url: 'http://handbook.example', emoji: null })
    assert.equal(edited.status, 200)
    assert.deepEqual([edited.body.bookmark.title, edited.body.bookmark.url, edited.body.bookmark.emoji], ['Handbook', 'http://handbook.example', null])

    const order = [third.id, link.body.bookmark.id, file.id]
    assert.equal((await api('chloe', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: order })).status, 204)
    assert.deepEqual((await bar('chloe', RANDOM)).map(b => b.id), order)
    // A test-control fault on the route refuses the request before it changes anything.
    await control(server, 'POST', '/faults', { method: 'PUT', path: '/conversations/:id/bookmarks/reorder', status: 500, times: 1 })
    assert.equal((await api('chloe', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: [...order].reverse() })).status, 500)
    assert.deepEqual((await bar('chloe', RANDOM)).map(b => b.id), order)
    assert.equal((await api('chloe', 'DELETE', `/channel-bookmarks/${file.id}`)).status, 204)
    assert.deepEqual((await bar('chloe', RANDOM)).map(b => b.id), [third.id, link.body.bookmark.id])
    const fourth = (await add('ayse', RANDOM, { title: 'Last', url: '/x' })).body.bookmark
    assert.deepEqual((await bar('chloe', RANDOM)).map(b => b.id), [third.id, link.body.bookmark.id, fourth.id])
  })

  test('refusals', async () => {
    const mine = (await add('ayse', RANDOM, { title: 'Docs', url: 'https://docs.example' })).body.bookmark
    const other = (await add('ayse', RANDOM, { title: 'Other', url: 'https://other.example' })).body.bookmark
    const secret = (await add('ayse', DESIGN, { title: 'Mock-ups', url: 'https://figma.example' })).body.bookmark
    const cases: Array<[DemoUser, string, string, unknown, number, string?]> = [
      ['ayse', 'POST', `/conversations/${RANDOM}/bookmarks`, { title: '  ', url: 'https://a.example' }, 400, 'title'],
      ['ayse', 'POST', `/conversations/${RANDOM}/bookmarks`, { title: 'x', url: 'javascript:alert(1)' }, 400, 'url'],
      ['ayse', 'POST', `/conversations/${RANDOM}/bookmarks`, { title: 'x', url: '' }, 400, 'url'],
      ['ayse', 'POST', `/conversations/${RANDOM}/bookmarks`, { title: 'x', url: '/a', type: 'folder' }, 400, 'type'],
      ['ayse', 'PUT', `/channel-bookmarks/${mine.id}`, { url: 'data:text/html,x' }, 400, 'url'],
      ['ayse', 'PUT', `/channel-bookmarks/${mine.id}`, { title: '' }, 400, 'title'],
      ['ayse', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: [mine.id] }, 400, 'orderedIds'],
      ['ayse', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: [mine.id, mine.id] }, 400, 'orderedIds'],
      ['ayse', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: [mine.id, secret.id] }, 400, 'orderedIds'],
      ['ayse', 'PUT', `/conversations/${RANDOM}/bookmarks/reorder`, { orderedIds: 'all' }, 400, 'orderedIds'],
      ['deniz', 'GET', `/conversations/${RANDOM}/bookmarks`, undefined, 404], // a guest outside #random
      ['deniz', 'PUT', `/channel-bookmarks/${mine.id}`, { title: 'Mine now' }, 404],
      ['deniz', 'DELETE', `/channel-bookmarks/${secret.id}`, undefined, 404],
      ['ayse', 'DELETE', '/channel-bookmarks/nope', undefined, 404],
    ]
    for (const [who, method, path, body, status, field] of cases) {
      const res = await api(who, method, path, body)
      assert.equal(res.status, status, `${who} ${method} ${path} ${JSON.stringify(body)}`)
      if (field) assert.equal(res.body.errors[0].field, field)
    }
    assert.deepEqual((await bar('ayse', RANDOM)).map(b => [b.id, b.title, b.url]), [[mine.id, 'Docs', 'https://docs.example'], [other.id, 'Other', 'https://other.example']])
    assert.equal((await call(server.url, `/api/v1/conversations/${RANDOM}/bookmarks`)).status, 401)
    // Test control stores what the route refuses, as another client might have.
    const stored = await control(server, 'POST', `/conversations/${RANDOM}/bookmarks`, { title: 'Run me', url: 'javascript:alert(1)' })
    assert.equal(stored.status, 201)
    assert.deepEqual((await bar('ayse', RANDOM)).at(-1), { ...stored.body.bookmark, url: 'javascript:alert(1)', type: 'link' })
  })

  test('a reader who has not joined a public channel sees its bar but cannot change it', async () => {
    // Chloé leaves #random (public): she can still read it.
    assert.equal((await api('chloe', 'POST', `/conversations/${RANDOM}/leave`)).status, 204)
    assert.ok(Array.isArray(await bar('chloe', RANDOM)))
    assert.equal((await add('chloe', RANDOM, { title: 'x', url: '/x' })).status, 403)
  })

  test('the demo\'s #general bar: two links and a file that opens without a token', async () => {
    const general = seedId('conv:acme:general')
    const bookmarks = await bar('deniz', general)
    assert.deepEqual(bookmarks.map(b => [b.title, b.type]), [['Team handbook', 'link'], ['release-notes-0.3.md', 'file'], ['Store listing', 'link']])
    const file = await fetch(server.url + bookmarks[1]!.url)
    assert.deepEqual([file.status, await file.text()], [200, '# 0.3\n\n- Channel settings\n- Faster start\n'])
  })
})
