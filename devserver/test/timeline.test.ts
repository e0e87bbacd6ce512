import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { addMessage } from '../src/store/builders.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { control, demoUsers, serve, type DemoUser } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const DESIGN = seedId('conv:acme:design')
const WELCOME = seedId('msg:1') // Ayşe's, with Ben's 👍 🎉 and Chloé's 👍
const CHECKLIST = seedId('msg:4') // Ben's, a thread Ayşe, Ben and Chloé follow
const ASK = seedId('msg:7') // Chloé's, quoted by the next one
const ON_IT = seedId('msg:8')

interface Row { id: string, content: string }

describe('message timeline', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)
  const store = () => server.app.store
  const ids = (rows: Row[]) => rows.map(r => r.id)
  const page = async (who: DemoUser, conversationId: string, query = '') => {
    const res = await api(who, 'GET', `/conversations/${conversationId}/messages${query}`)
    assert.equal(res.status, 200, JSON.stringify(res.body))
    return res.body.messages as Row[]
  }
  // A fresh channel of Ayşe, Ben and Chloé with `count` seeded messages a second apart.
  const channelWith = async (count: number): Promise<{ id: string, oldestFirst: string[] }> => {
    const res = await api('ayse', 'POST', `/workspaces/${ACME}/conversations`, {
      type: 'channel', name: `paging-${count}`, memberIds: [U.ben.id, U.chloe.id],
    })
    assert.equal(res.status, 201)
    const seeded = await control(server, 'POST', `/conversations/${res.body.conversation.id}/seed`, { count, markRead: true })
    assert.equal(seeded.status, 201, JSON.stringify(seeded.body))
    return { id: res.body.conversation.id, oldestFirst: seeded.body.messageIds }
  }

  beforeEach(reset)

  test('pages walk the whole timeline both ways, newest first, with exclusive cursors', async () => {
    const { id, oldestFirst } = await channelWith(120)
    const newestFirst = [...oldestFirst].reverse()
    assert.deepEqual(ids(await page('ben', id)), newestFirst.slice(0, 50), 'the latest page: the newest 50')

    const back: string[] = []
    for (let rows = await page('ben', id, '?limit=50'); rows.length > 0; rows = await page('ben', id, `?before=${back.at(-1)}`)) {
      back.push(...ids(rows))
    }
    assert.deepEqual(back, newestFirst, 'walking back sees every message once, in order')

    // `after` answers the ones right after the cursor, not the newest ones.
    assert.deepEqual(ids(await page('ben', id, `?after=${oldestFirst[0]}`)), oldestFirst.slice(1, 51).reverse())
    assert.deepEqual(ids(await page('ben', id, `?after=${oldestFirst[100]}&limit=5`)), oldestFirst.slice(101, 106).reverse())
    assert.deepEqual(await page('ben', id, `?after=${oldestFirst.at(-1)}`), [], 'nothing after the newest')
    assert.deepEqual(ids(await page('ben', id, `?before=${oldestFirst[2]}`)), [oldestFirst[1], oldestFirst[0]], 'a short last page')
  })

  test('messages of the same millisecond keep one order, and no cursor skips any of them', async () => {
    const { id } = await channelWith(2)
    const at = server.app.clock.now() - 500
    for (let i = 0; i < 4; i++) addMessage(store(), { conversationId: id, senderId: U.ben.id, content: `tie ${i}`, createdAt: at })
    const all = ids(await page('ben', id))
    assert.equal(all.length, 6)
    const oneByOne = [all[0]!]
    while (oneByOne.length < all.length) oneByOne.push(ids(await page('ben', id, `?limit=1&before=${oneByOne.at(-1)}`))[0]!)
    assert.deepEqual(oneByOne, all)
    const forward = [all.at(-1)!]
    while (forward.length < all.length) forward.push(ids(await page('ben', id, `?limit=1&after=${forward.at(-1)}`))[0]!)
    assert.deepEqual(forward, [...all].reverse())
  })

  test('thread replies stay out of the timeline unless sent to the conversation too', async () => {
    const { id, oldestFirst } = await channelWith(3)
    const parent = oldestFirst[0]!
    const reply = async (alsoSendToConversation: boolean) =>
      (await api('chloe', 'POST', `/messages/${parent}/replies`, { content: `reply ${alsoSendToConversation}`, alsoSendToConversation })).body.message.id
    const hidden = await reply(false)
    const shown = await reply(true)
    const listed = ids(await page('ayse', id))
    assert.deepEqual(listed, [shown, ...[...oldestFirst].reverse()])
    assert.ok(!listed.includes(hidden))
    // A reply is still a place in the conversation: it works as a cursor.
    assert.deepEqual(ids(await page('ayse', id, `?before=${hidden}`)), [...oldestFirst].reverse())
  })

  test('refused page requests', async () => {
    const { id, oldestFirst } = await channelWith(3)
    const elsewhere = store().timeline(DESIGN)[0]!.id
    const cases: Array<[DemoUser, string, string, number]> = [
      ['ben', id, '?before=no-such-id', 404],
      ['ben', id, `?after=no-such-id`, 404],
      ['ben', id, `?before=${elsewhere}`, 404], // a message of another conversation
      ['ben', id, `?before=${oldestFirst[1]}&after=${oldestFirst[0]}`, 400],
      ['ben', id, '?limit=0', 400],
      ['ben', id, '?limit=101', 400],
      ['ben', id, '?limit=ten', 400],
      ['deniz', id, '', 404], // a guest outside the channel cannot read it
      ['deniz', DESIGN, '', 404], // private, not a member
      ['ben', 'no-such-conversation', '', 404],
    ]
    for (const [who, conversationId, query, status] of cases) {
      const res = await api(who, 'GET', `/conversations/${conversationId}/messages${query}`)
      assert.equal(res.status, status, `${who} ${query}`)
      assert.equal(typeof res.body.error, 'string')
    }
  })

  test('records carry the reader\'s own reactions, follows, unread replies and the quoted message', async () => {
    assert.equal((await api('ben', 'POST', `/messages/${CHECKLIST}/replies`, { content: 'Store listing too.' })).status, 201)
    const seen = async (who: DemoUser) => {
      const rows = await page(who, GENERAL) as unknown as Array<Record<string, unknown>>
      return Object.fromEntries(rows.map(r => [r['id'], r]))
    }
    const [ayse, ben, deniz] = [await seen('ayse'), await seen('ben'), await seen('deniz')]
    const facts = (rows: Record<string, Record<string, unknown>>) =>
      [rows[WELCOME]!['myReactions'], rows[CHECKLIST]!['isFollowing'], rows[CHECKLIST]!['hasUnreadReplies']]
    assert.deepEqual(facts(ayse), [[], true, true])
    assert.deepEqual(facts(ben), [['👍', '🎉'], true, false], 'his own reply is no news to him')
    assert.deepEqual(facts(deniz), [[], false, false])
    assert.deepEqual(ayse[WELCOME]!['reactions'], { '👍': 2, '🎉': 1 })
    assert.deepEqual(ayse[ON_IT]!['quotedMessage'], {
      id: ASK, senderName: 'Chloé Martin', contentPreview: `@[${U.ayse.id}] could you review the new landing page copy?`,
      attachments: [], type: 'text',
    })
    assert.equal(ayse[ASK]!['quotedMessage'], null)
  })

  test('the demo #general has weeks of history to page through', async () => {
    const all: string[] = []
    let query = '?limit=100'
    for (;;) {
      const rows = await page('deniz', GENERAL, query)
      if (rows.length === 0) break
      all.push(...ids(rows))
      query = `?limit=100&before=${rows.at(-1)!.id}`
    }
    assert.ok(all.length > 2000, `${all.length} messages`)
    assert.equal(new Set(all).size, all.length)
    assert.equal(all[0], store().timeline(GENERAL).at(-1)!.id)
    const counts = (await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)).body
    assert.equal(counts.unreadCounts[GENERAL], 0, 'all of it read')
  })

  test('seeding a long history from the control API', async () => {
    const seeded = await control(server, 'POST', `/conversations/${DESIGN}/seed`, {
      count: 5000, senderIds: [U.ben.id, U.chloe.id], content: 'Note {n}', spacingMs: 10,
    })
    assert.equal(seeded.status, 201)
    assert.equal(seeded.body.messageIds.length, 5000)
    const latest = await page('ayse', DESIGN, '?limit=3') as unknown as Array<{ content: string, senderId: string }>
    assert.deepEqual(latest.map(m => [m.content, m.senderId]), [['Note 5000', U.chloe.id], ['Note 4999', U.ben.id], ['Note 4998', U.chloe.id]])
    const counts = (await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)).body
    assert.equal(counts.unreadCounts[DESIGN], 5000, 'unread unless markRead')
    // Older than the newest seeded message goes back in time, past the demo's own messages.
    const oldest = ids(await page('ayse', DESIGN, `?before=${seeded.body.messageIds[0]}`))
    assert.deepEqual(oldest, store().timeline(DESIGN).slice(0, 3).map(m => m.id).reverse())

    const refusals: Array<[string, unknown]> = [
      [DESIGN, { count: 0 }],
      [DESIGN, { count: 20001 }],
      [DESIGN, { count: 1.5 }],
      [DESIGN, { count: 1, spacingMs: 0 }],
      [DESIGN, { count: 1, endAt: 'yesterday' }],
      [DESIGN, { count: 1, senderIds: [U.deniz.id] }], // cannot read #design
      [DESIGN, { count: 1, content: ' ' }],
      ['no-such-conversation', { count: 1 }],
    ]
    for (const [id, body] of refusals) {
      assert.equal((await control(server, 'POST', `/conversations/${id}/seed`, body)).status, 400, JSON.stringify(body))
    }
  })
})
