import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { foldForSearch } from '../src/api/search.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const DAY = 24 * 3600 * 1000

describe('message search', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  const send = async (who: DemoUser, conversationId: string, content: string) =>
    (await api(who, 'POST', `/conversations/${conversationId}/messages`, { content })).body.message
  const find = async (who: DemoUser, query: Record<string, string>, path = `/workspaces/${ACME}/messages/search`) => {
    const res = await api(who, 'GET', `${path}?${new URLSearchParams(query)}`)
    assert.equal(res.status, 200, JSON.stringify(res.body))
    return res.body.messages.map((m: { id: string }) => m.id) as string[]
  }
  // Spreads the messages over past days so the date filters have something to cut.
  const age = (id: string, days: number) => {
    server.app.store.messages.get(id)!.createdAt = Date.UTC(2026, 0, 20, 12) - days * DAY
  }

  beforeEach(reset)

  test('folding treats the Turkish dotted and dotless i like i', () => {
    for (const [a, b] of [['İstanbul', 'istanbul'], ['ISTANBUL', 'istanbul'], ['ılık', 'ilik'], ['İ'.toLowerCase(), 'i'], ['Şule', 'şule']]) {
      assert.equal(foldForSearch(a!), foldForSearch(b!), `${a} ~ ${b}`)
    }
    assert.notEqual(foldForSearch('şule'), foldForSearch('sule'), 'other letters keep their marks')
  })

  test('finds every word, case-insensitively, in readable conversations only, newest first', async () => {
    const inGeneral = await send('ben', GENERAL, 'zebra42 notes from istanbul')
    const inRandom = await send('chloe', RANDOM, 'İSTANBUL trip, ZEBRA42 edition')
    const inDesign = await send('ayse', DESIGN, 'Istanbul mock-ups zebra42')
    const reply = (await api('ben', 'POST', `/messages/${inGeneral.id}/replies`, { content: 'more zebra42 from ıstanbul' })).body.message
    await send('ben', GENERAL, 'zebra42 only')
    assert.deepEqual(await find('ayse', { q: 'istanbul zebra42' }), [reply.id, inDesign.id, inRandom.id, inGeneral.id])
    assert.deepEqual(await find('ayse', { q: 'ZEBRA42 İstanbul' }), [reply.id, inDesign.id, inRandom.id, inGeneral.id])
    assert.deepEqual(await find('deniz', { q: 'istanbul zebra42' }), [reply.id, inGeneral.id], 'the guest reads only #general')
    assert.deepEqual(await find('chloe', { q: 'istanbul zebra42' }, `/conversations/${RANDOM}/messages/search`), [inRandom.id])
    const { messages } = (await api('ayse', 'GET', `/workspaces/${ACME}/messages/search?q=istanbul+zebra42&limit=1`)).body
    assert.deepEqual([messages.length, messages[0].replyToId, messages[0].conversationId, messages[0].sender.displayName], [1, inGeneral.id, GENERAL, 'Ben Okafor'])
    await api('ben', 'DELETE', `/messages/${inGeneral.id}`)
    assert.deepEqual(await find('ayse', { q: 'istanbul zebra42' }), [inDesign.id, inRandom.id], 'deleted ones (and their replies) are gone')
  })

  test('filters: from, in, before and after (days), has', async () => {
    const old = await send('ben', GENERAL, 'okapi old')
    const mid = await send('chloe', GENERAL, 'okapi middle')
    const fresh = await send('ben', RANDOM, 'okapi fresh')
    age(old.id, 10) // 2026-01-10
    age(mid.id, 5) // 2026-01-15
    age(fresh.id, 1) // 2026-01-19
    await api('chloe', 'POST', `/messages/${old.id}/reactions`, { emoji: '👍' })
    await api('ayse', 'POST', `/messages/${mid.id}/pin`)
    const cases: Array<[Record<string, string>, string[]]> = [
      [{}, [fresh.id, mid.id, old.id]],
      [{ from: U.ben.id }, [fresh.id, old.id]],
      [{ in: GENERAL }, [mid.id, old.id]],
      [{ in: DESIGN }, []],
      [{ before: '2026-01-15' }, [old.id]],
      [{ after: '2026-01-15' }, [fresh.id]],
      [{ after: '2026-01-09', before: '2026-01-19' }, [mid.id, old.id]],
      [{ has: 'reaction' }, [old.id]],
      [{ has: 'pin' }, [mid.id]],
      [{ from: U.ben.id, in: RANDOM, after: '2026-01-01' }, [fresh.id]],
    ]
    for (const [filters, expected] of cases) assert.deepEqual(await find('ayse', { q: 'okapi', ...filters }), expected, JSON.stringify(filters))
  })

  test('refusals', async () => {
    const cases: Array<[DemoUser, string, number, string?]> = [
      ['ayse', `/workspaces/${ACME}/messages/search?q=a`, 400, 'q'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=%20a%20`, 400, 'q'],
      ['ayse', `/workspaces/${ACME}/messages/search`, 400, 'q'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&before=2026-13-01`, 400, 'before'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&after=2026-2-30`, 400, 'after'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&after=2026-02-30`, 400, 'after'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&before=yesterday`, 400, 'before'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&has=file`, 400, 'has'],
      ['ayse', `/workspaces/${ACME}/messages/search?q=hello&limit=0`, 400],
      ['ayse', `/conversations/${RANDOM}/messages/search?q=a`, 400, 'q'],
      ['deniz', `/conversations/${RANDOM}/messages/search?q=hello`, 404],
      ['chloe', `/workspaces/${HIKERS}/messages/search?q=hello`, 404],
    ]
    for (const [who, path, status, field] of cases) {
      const res = await api(who, 'GET', path)
      assert.equal(res.status, status, `${who} ${path}`)
      if (field) assert.equal(res.body.errors[0].field, field)
    }
    assert.equal((await call(server.url, `/api/v1/workspaces/${ACME}/messages/search?q=hello`)).status, 401)
  })
})
