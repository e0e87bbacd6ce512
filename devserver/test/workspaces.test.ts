import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { addMessage } from '../src/store/builders.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { pairKey } from '../src/store/store.ts'
import { call, connect, control, login, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const ALERTS = seedId('conv:acme:alerts')
const GROUP = seedId('conv:acme:group:ayse-ben-chloe')
const H_GENERAL = seedId('conv:hikers:general')
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex')

type Who = keyof typeof DEMO_USERS

describe('workspaces', async () => {
  const server = await serve({ testMode: true })
  const tokens = new Map<Who, string>()
  const as = async (who: Who) => {
    if (!tokens.has(who)) tokens.set(who, (await login(server, DEMO_USERS[who].email)).token)
    return tokens.get(who)!
  }
  const api = async (who: Who, method: string, path: string, body?: unknown) =>
    call(server.url, `/api/v1${path}`, { method, token: await as(who), ...(body !== undefined ? { body } : {}) })
  const upload = async (who: Who, file: Buffer, workspaceId = ACME) => {
    const form = new FormData()
    form.append('file', new Blob([new Uint8Array(file)], { type: 'image/png' }), 'logo.png')
    return fetch(`${server.url}/api/v1/workspaces/${workspaceId}/avatar`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${await as(who)}` } })
  }
  const store = () => server.app.store
  const slugs = async (who: Who) => (await api(who, 'GET', '/workspaces')).body.workspaces.map((w: { slug: string }) => w.slug)

  beforeEach(async () => {
    await control(server, 'POST', '/reset')
    tokens.clear()
  })

  test('the list holds the user\'s live workspaces in their own order; outsiders get 404 for one', async () => {
    assert.deepEqual(await slugs('ayse'), ['acme-studio', 'weekend-hikers'])
    assert.deepEqual(await slugs('chloe'), ['acme-studio'])
    store().workspaces.get(HIKERS)!.archivedAt = Date.now()
    assert.deepEqual(await slugs('ayse'), ['acme-studio'])

    const one = await api('ayse', 'GET', `/workspaces/${ACME}`)
    assert.equal(one.status, 200)
    assert.deepEqual([one.body.workspace.id, one.body.workspace.name], [ACME, 'Acme Studio'])
    for (const [who, id] of [['chloe', HIKERS], ['ayse', 'no-such-workspace'], ['ayse', HIKERS]] as const) {
      assert.equal((await api(who, 'GET', `/workspaces/${id}`)).status, 404, `${who} ${id}`)
    }
  })

  test('only server administrators create workspaces; the creator owns it under a unique slug', async () => {
    const cases: Array<[Who, unknown, number]> = [
      ['ben', { name: 'Side Project' }, 403],
      ['ayse', { name: '   ' }, 400],
      ['ayse', {}, 400],
      ['ayse', { name: 42 }, 400],
    ]
    for (const [who, body, status] of cases) {
      assert.equal((await api(who, 'POST', '/workspaces', body)).status, status, JSON.stringify(body))
    }
    const made = await api('ayse', 'POST', '/workspaces', { name: ' Acme Studio ' })
    assert.equal(made.status, 201)
    assert.equal(made.body.workspace.name, 'Acme Studio')
    assert.equal(made.body.workspace.slug, 'acme-studio-2')
    assert.equal(store().workspaceMember(made.body.workspace.id, DEMO_USERS.ayse.id)?.role, 'owner')
    assert.deepEqual(await slugs('ayse'), ['acme-studio', 'weekend-hikers', 'acme-studio-2'])
  })

  test('name, settings and welcome text change for admins and the owner only', async () => {
    const refusals: Array<[Who, string, unknown, number]> = [
      ['chloe', ACME, { name: 'Mine now' }, 403],
      ['deniz', ACME, { name: 'Mine now' }, 403],
      ['ayse', HIKERS, { name: 'Mine now' }, 403],
      ['chloe', HIKERS, { name: 'Mine now' }, 404],
      ['ben', ACME, { name: '' }, 400],
      ['ben', ACME, { settings: 'dark' }, 400],
      ['ben', ACME, { welcomeMessage: 'x'.repeat(4001) }, 400],
    ]
    for (const [who, id, body, status] of refusals) {
      assert.equal((await api(who, 'PUT', `/workspaces/${id}`, body)).status, status, `${who} ${JSON.stringify(body).slice(0, 40)}`)
    }
    assert.equal(store().workspaces.get(ACME)!.name, 'Acme Studio')

    const renamed = await api('ben', 'PUT', `/workspaces/${ACME}`, { name: 'Acme Labs', settings: { theme: 'blue' } })
    assert.equal(renamed.status, 200)
    assert.deepEqual([renamed.body.workspace.name, renamed.body.workspace.slug], ['Acme Labs', 'acme-studio'])
    const welcomed = await api('ayse', 'PUT', `/workspaces/${ACME}`, { welcomeMessage: 'Hi {name}, welcome to {workspace}' })
    assert.deepEqual(welcomed.body.workspace.settings, { theme: 'blue', welcomeMessage: 'Hi {name}, welcome to {workspace}' })
    const cleared = await api('ayse', 'PUT', `/workspaces/${ACME}`, { welcomeMessage: '' })
    assert.deepEqual(cleared.body.workspace.settings, { theme: 'blue' })
  })

  test('the workspace picture is checked, served, and every member hears of it', async () => {
    const chloe = await connect(server, await as('chloe'))
    const refusals: Array<[Who, Buffer, number]> = [
      ['chloe', PNG, 403],
      ['ben', Buffer.from('<svg onload="alert(1)"></svg>'), 400],
      ['ben', Buffer.concat([PNG, Buffer.alloc(2 * 1024 * 1024)]), 413],
    ]
    for (const [who, file, status] of refusals) assert.equal((await upload(who, file)).status, status, `${who} ${file.length}`)
    assert.equal(store().workspaces.get(ACME)!.avatarUrl, null)

    const res = await upload('ben', PNG)
    assert.equal(res.status, 200)
    const url = ((await res.json()) as { workspace: { avatarUrl: string } }).workspace.avatarUrl
    assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), PNG)
    assert.deepEqual((await chloe.next('workspace_avatar_update')).payload, { workspace_id: ACME, avatar_url: url })

    const deniz = await connect(server, await as('deniz'))
    assert.equal((await api('deniz', 'DELETE', `/workspaces/${ACME}/avatar`)).status, 403)
    assert.equal((await api('ayse', 'DELETE', `/workspaces/${ACME}/avatar`)).status, 204)
    assert.deepEqual((await deniz.next('workspace_avatar_update')).payload, { workspace_id: ACME, avatar_url: null })
    assert.equal((await fetch(url)).status, 404)
  })

  test('a picture change in one workspace is not pushed to people outside it', async () => {
    const chloe = await connect(server, await as('chloe'))
    assert.equal((await upload('ben', PNG, HIKERS)).status, 200)
    assert.ok(await chloe.stays('workspace_avatar_update'))
  })

  test('reordering puts the named workspaces first and keeps the rest in their previous order', async () => {
    const made = []
    for (const name of ['One', 'Two', 'Three']) made.push((await api('ayse', 'POST', '/workspaces', { name })).body.workspace.id)
    const three = made[2]!
    assert.equal((await api('ayse', 'PUT', '/workspaces/order', { orderedIds: [three, HIKERS] })).status, 204)
    assert.deepEqual(await slugs('ayse'), ['three', 'weekend-hikers', 'acme-studio', 'one', 'two'])

    const refusals: unknown[] = [
      { orderedIds: [ACME, 'no-such-workspace'] },
      { orderedIds: [HIKERS, HIKERS] },
      { orderedIds: ACME },
      { orderedIds: [1] },
      {},
    ]
    for (const body of refusals) assert.equal((await api('ayse', 'PUT', '/workspaces/order', body)).status, 400, JSON.stringify(body))
    // Chloé may not name a workspace she is not in, even one that exists.
    assert.equal((await api('chloe', 'PUT', '/workspaces/order', { orderedIds: [HIKERS] })).status, 400)
    assert.deepEqual(await slugs('ayse'), ['three', 'weekend-hikers', 'acme-studio', 'one', 'two'])
    assert.deepEqual(await slugs('ben'), ['acme-studio', 'weekend-hikers'])
  })

  test('unread counts start at the read mark and skip own messages and thread replies', async () => {
    const now = server.app.clock.now()
    const post = (conversationId: string, who: Who, content: string, extra: Record<string, unknown> = {}) =>
      addMessage(store(), { conversationId, senderId: DEMO_USERS[who].id, content, createdAt: now + 1000, ...extra })
    const ayseId = DEMO_USERS.ayse.id
    const parent = post(GENERAL, 'ayse', 'Shall we ship?')
    post(GENERAL, 'ben', `@[${ayseId}] yes`)
    post(GENERAL, 'chloe', 'thread only', { replyToId: parent.id })
    post(GENERAL, 'chloe', 'thread and channel', { replyToId: parent.id, isBroadcast: true })
    post(GENERAL, 'ayse', 'my own reply', { replyToId: parent.id })
    store().threadFollows.set(pairKey(parent.id, ayseId), { parentMessageId: parent.id, userId: ayseId, following: true, lastReadAt: now })
    post(RANDOM, 'ben', '@here lunch?')
    post(ALERTS, 'bot', `@[${ayseId}] deploy done`)

    const res = await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)
    assert.equal(res.status, 200)
    const { unreadCounts, mentionCounts, unreadThreadCounts } = res.body
    assert.equal(unreadCounts[GENERAL], 2) // Ben's mention and the broadcast reply
    assert.equal(mentionCounts[GENERAL], 1)
    assert.equal(unreadCounts[RANDOM], 4) // three seeded since her read mark, plus @here
    assert.equal(mentionCounts[RANDOM], 1)
    assert.equal(unreadCounts[GROUP], 1)
    assert.equal(unreadCounts[seedId('conv:acme:design')], 0)
    assert.deepEqual(unreadThreadCounts, { [GENERAL]: 1 })
    assert.deepEqual([unreadCounts[ALERTS], mentionCounts[ALERTS]], [1, 1])
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/unread-counts`)).status, 404)
  })

  test('the summary lists every workspace of the user, zeros included', async () => {
    const summary = async (who: Who) => (await api(who, 'GET', '/workspaces/unread-summary')).body
    // Hikers: two in #general and Ben's question to her in #trips.
    assert.deepEqual(await summary('ayse'), { summaries: { [ACME]: 4, [HIKERS]: 3 }, mentions: { [ACME]: 0, [HIKERS]: 1 } })
    assert.deepEqual(await summary('chloe'), { summaries: { [ACME]: 0 }, mentions: { [ACME]: 0 } })

    addMessage(store(), { conversationId: H_GENERAL, senderId: DEMO_USERS.ben.id, content: `@[${DEMO_USERS.ayse.id}] Saturday?`, createdAt: server.app.clock.now() + 1000 })
    assert.deepEqual(await summary('ayse'), { summaries: { [ACME]: 4, [HIKERS]: 4 }, mentions: { [ACME]: 0, [HIKERS]: 2 } })
  })

  test('a live mention reaches the mentioned reader, and marking read clears the counters on every device', async () => {
    const phone = await connect(server, await as('ayse'))
    const laptop = await connect(server, (await login(server, DEMO_USERS.ayse.email)).token)
    const deniz = await connect(server, await as('deniz'))
    for (const socket of [laptop, deniz]) {
      socket.send('subscribe', { conversation_id: H_GENERAL })
      await socket.next('subscribed')
    }
    const post = (senderId: string, content: string, extra: Record<string, unknown> = {}) =>
      control(server, 'POST', '/messages', { conversationId: H_GENERAL, senderId, content, ...extra })

    const sent = await post(DEMO_USERS.ben.id, `@[${DEMO_USERS.ayse.id}] are you in for Saturday?`)
    assert.equal(sent.status, 201)
    const pushed = (await laptop.next('message')).payload
    assert.deepEqual([pushed.id, pushed.conversation_id, pushed.sender.display_name], [sent.body.message.id, H_GENERAL, 'Ben Okafor'])
    assert.equal((await deniz.next('message')).payload.id, sent.body.message.id)
    // The mention goes to every socket of Ayşe, subscribed or not, and to nobody else.
    for (const socket of [phone, laptop]) {
      assert.deepEqual((await socket.next('mention')).payload, {
        conversation_id: H_GENERAL, workspace_id: HIKERS, message_id: sent.body.message.id,
        sender: { id: DEMO_USERS.ben.id, display_name: 'Ben Okafor' }, sender_name: 'Ben Okafor',
        content_preview: `@[${DEMO_USERS.ayse.id}] are you in for Saturday?`,
      })
    }
    assert.ok(await deniz.stays('mention'))
    // A reply kept in its thread is no "message" of the conversation.
    await post(DEMO_USERS.deniz.id, 'in the thread', { replyToId: sent.body.message.id })
    assert.ok(await laptop.stays('message'))

    let summary = (await api('ayse', 'GET', '/workspaces/unread-summary')).body
    assert.deepEqual([summary.summaries[HIKERS], summary.mentions[HIKERS]], [4, 2])

    const refusals: Array<[Who, string, number]> = [['chloe', H_GENERAL, 404], ['ayse', 'no-such-conversation', 404]]
    for (const [who, id, status] of refusals) assert.equal((await api(who, 'POST', `/conversations/${id}/read`)).status, status, `${who} ${id}`)
    assert.equal((await api('ayse', 'POST', `/conversations/${H_GENERAL}/read`)).status, 204)
    for (const socket of [phone, laptop, deniz]) {
      const receipt = (await socket.next('read_receipt')).payload
      assert.deepEqual([receipt.conversation_id, receipt.user.id, receipt.user.display_name], [H_GENERAL, DEMO_USERS.ayse.id, 'Ayşe Kaya'])
      assert.equal(typeof receipt.last_read_at, 'string')
    }
    summary = (await api('ayse', 'GET', '/workspaces/unread-summary')).body
    // Only the seeded mention in #trips is left.
    assert.deepEqual([summary.summaries[HIKERS], summary.mentions[HIKERS]], [1, 1])
  })

  test('marking read with includeThreads also clears the conversation\'s followed threads', async () => {
    const ayseId = DEMO_USERS.ayse.id
    const parent = addMessage(store(), { conversationId: GENERAL, senderId: ayseId, content: 'Plan?', createdAt: server.app.clock.now() - 1000 })
    addMessage(store(), { conversationId: GENERAL, senderId: DEMO_USERS.ben.id, content: 'Yes', replyToId: parent.id, createdAt: server.app.clock.now() - 500 })
    store().threadFollows.set(pairKey(parent.id, ayseId), { parentMessageId: parent.id, userId: ayseId, following: true, lastReadAt: null })
    const threads = async () => (await api('ayse', 'GET', `/workspaces/${ACME}/unread-counts`)).body.unreadThreadCounts
    assert.deepEqual(await threads(), { [GENERAL]: 1 })
    await api('ayse', 'POST', `/conversations/${GENERAL}/read`)
    assert.deepEqual(await threads(), { [GENERAL]: 1 })
    await api('ayse', 'POST', `/conversations/${GENERAL}/read?includeThreads=true`)
    assert.deepEqual(await threads(), {})
  })
})
