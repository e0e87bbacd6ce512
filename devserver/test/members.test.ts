import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, connect, control, login, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const GENERAL = seedId('conv:acme:general')
const U = DEMO_USERS

type Who = keyof typeof DEMO_USERS

describe('workspace members and people', async () => {
  const server = await serve({ testMode: true })
  const tokens = new Map<Who, string>()
  const as = async (who: Who) => {
    if (!tokens.has(who)) tokens.set(who, (await login(server, U[who].email)).token)
    return tokens.get(who)!
  }
  const api = async (who: Who, method: string, path: string, body?: unknown) =>
    call(server.url, `/api/v1${path}`, { method, token: await as(who), ...(body !== undefined ? { body } : {}) })
  const store = () => server.app.store
  const role = (who: Who, ws = ACME) => store().workspaceMember(ws, U[who].id)?.role
  const people = async (query = '', who: Who = 'ayse') => {
    const res = await api(who, 'GET', `/workspaces/${ACME}/people${query}`)
    assert.equal(res.status, 200, query)
    return res.body.people.map((p: { displayName: string }) => p.displayName)
  }

  beforeEach(async () => {
    await control(server, 'POST', '/reset')
    tokens.clear()
  })

  test('members carry their role and the user\'s presence, deactivated ones marked', async () => {
    const res = await api('deniz', 'GET', `/workspaces/${ACME}/members`)
    assert.equal(res.status, 200)
    const byId = new Map(res.body.members.map((m: { userId: string }) => [m.userId, m]))
    assert.equal(byId.size, 6)
    assert.deepEqual(byId.get(U.chloe.id), {
      userId: U.chloe.id, workspaceId: ACME, role: 'member', joinedAt: res.body.members.find((m: { userId: string }) => m.userId === U.chloe.id).joinedAt,
      user: {
        id: U.chloe.id, displayName: 'Chloé Martin', avatarUrl: null, email: U.chloe.email,
        status: 'busy', statusEmoji: '🎧', statusText: 'Focus time', statusExpiresAt: null, isDeactivated: false,
      },
    })
    assert.equal((byId.get(U.emre.id) as { user: { isDeactivated: boolean } }).user.isDeactivated, true)
    assert.equal(res.body.members[0].role, 'owner')
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/members`)).status, 404)
  })

  test('people filter by name or e-mail (any case), role and zone', async () => {
    const cases: Array<[string, string[]]> = [
      ['', ['Ayşe Kaya', 'Ben Okafor', 'Chloé Martin', 'Deniz Arslan', 'Deploy Bot']],
      ['?search=CHLO', ['Chloé Martin']],
      ['?search=ben%40KORVAZ', ['Ben Okafor']],
      ['?search=ayşe', ['Ayşe Kaya']],
      ['?role=guest', ['Deniz Arslan']],
      ['?role=user', ['Chloé Martin', 'Deploy Bot']],
      ['?timezone=Europe%2FIstanbul', ['Ayşe Kaya', 'Deniz Arslan']],
      ['?role=member&timezone=Europe%2FParis&search=martin', ['Chloé Martin']],
      ['?search=nobody', []],
      ['?search=&role=&timezone=', ['Ayşe Kaya', 'Ben Okafor', 'Chloé Martin', 'Deniz Arslan', 'Deploy Bot']],
    ]
    for (const [query, names] of cases) assert.deepEqual([...await people(query)].sort(), names, query)

    const [ayse] = (await api('chloe', 'GET', `/workspaces/${ACME}/people?search=ayse`)).body.people
    assert.equal(ayse.role, 'owner')
    assert.equal(ayse.timezone, 'Europe/Istanbul')
    assert.equal(ayse.title, 'Engineering Lead')
    assert.equal(typeof ayse.joinedAt, 'string')
    assert.equal(ayse.status, 'online')
    assert.equal((await api('ayse', 'GET', `/workspaces/${ACME}/people?role=king`)).status, 400)
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/people`)).status, 404)
  })

  test('only the owner changes roles, never their own', async () => {
    const refusals: Array<[Who, string, unknown, number]> = [
      ['ben', U.chloe.id, { role: 'admin' }, 403],
      ['chloe', U.deniz.id, { role: 'member' }, 403],
      ['deniz', U.deniz.id, { role: 'member' }, 403],
      ['ayse', U.ayse.id, { role: 'admin' }, 400],
      ['ayse', U.chloe.id, { role: 'king' }, 400],
      ['ayse', U.chloe.id, {}, 400],
      ['ayse', 'no-such-user', { role: 'admin' }, 404],
    ]
    for (const [who, target, body, status] of refusals) {
      assert.equal((await api(who, 'PUT', `/workspaces/${ACME}/members/${target}/role`, body)).status, status, `${who} → ${target} ${JSON.stringify(body)}`)
    }
    assert.deepEqual([role('ayse'), role('ben'), role('chloe'), role('deniz')], ['owner', 'admin', 'member', 'guest'])

    assert.equal((await api('ayse', 'PUT', `/workspaces/${ACME}/members/${U.chloe.id}/role`, { role: 'admin' })).status, 204)
    assert.equal((await api('ayse', 'PUT', `/workspaces/${ACME}/members/${U.ben.id}/role`, { role: 'user' })).status, 204)
    assert.deepEqual([role('chloe'), role('ben')], ['admin', 'member'])
  })

  test('handing over ownership leaves exactly one owner, and the former owner loses the owner\'s powers', async () => {
    assert.equal((await api('ayse', 'PUT', `/workspaces/${ACME}/members/${U.ben.id}/role`, { role: 'owner' })).status, 204)
    assert.deepEqual([role('ayse'), role('ben')], ['admin', 'owner'])
    assert.equal(store().membersOfWorkspace(ACME).filter(m => m.role === 'owner').length, 1)
    assert.equal((await api('ayse', 'PUT', `/workspaces/${ACME}/members/${U.chloe.id}/role`, { role: 'admin' })).status, 403)
    assert.equal((await api('ayse', 'DELETE', `/workspaces/${ACME}/members/${U.chloe.id}`)).status, 403)
    // Ayşe keeps admin rights, so she may still rename the workspace.
    assert.equal((await api('ayse', 'PUT', `/workspaces/${ACME}`, { name: 'Acme' })).status, 200)
  })

  test('only the owner removes members, and never the owner', async () => {
    const refusals: Array<[Who, string, number]> = [
      ['ben', U.chloe.id, 403],
      ['chloe', U.deniz.id, 403],
      ['ayse', U.ayse.id, 400],
      ['ayse', 'no-such-user', 404],
      ['ben', U.ayse.id, 403],
    ]
    for (const [who, target, status] of refusals) {
      assert.equal((await api(who, 'DELETE', `/workspaces/${ACME}/members/${target}`)).status, status, `${who} → ${target}`)
    }
    assert.equal((await api('ben', 'DELETE', `/workspaces/${HIKERS}/members/${U.ben.id}`)).status, 400)

    assert.equal((await api('ayse', 'DELETE', `/workspaces/${ACME}/members/${U.chloe.id}`)).status, 204)
    assert.equal(role('chloe'), undefined)
    assert.equal(store().conversationMember(GENERAL, U.chloe.id), undefined)
    assert.equal((await api('chloe', 'GET', `/workspaces/${ACME}`)).status, 404)
    assert.deepEqual((await api('chloe', 'GET', '/workspaces')).body.workspaces, [])
  })

  test('a removed member\'s open socket hears nothing more from the workspace\'s conversations', async () => {
    const chloe = await connect(server, await as('chloe'))
    const ben = await connect(server, await as('ben'))
    for (const socket of [chloe, ben]) {
      socket.send('subscribe', { conversation_id: GENERAL })
      await socket.next('subscribed')
    }
    assert.equal(server.app.hub.toConversation(GENERAL, 'typing', { conversationId: GENERAL }), 2)
    for (const socket of [chloe, ben]) assert.equal((await socket.next('typing')).payload.conversation_id, GENERAL)

    assert.equal((await api('ayse', 'DELETE', `/workspaces/${ACME}/members/${U.chloe.id}`)).status, 204)
    assert.equal(server.app.hub.toConversation(GENERAL, 'typing', { conversationId: GENERAL, n: 2 }), 1)
    assert.equal((await ben.next('typing')).payload.n, 2)
    assert.ok(await chloe.stays('typing'))
    // Her subscription is gone for good, and cannot be taken up again.
    assert.equal(server.app.hub.select({ conversationId: GENERAL, userId: U.chloe.id }).length, 0)
    chloe.send('subscribe', { conversation_id: GENERAL })
    assert.equal((await chloe.next('error')).payload.conversation_id, GENERAL)
  })
})
