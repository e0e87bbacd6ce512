import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, Socket } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const U = DEMO_USERS

describe('presence and status expiry', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const person = async (userId: string) => {
    const { people } = (await api('ayse', 'GET', `/workspaces/${ACME}/people`)).body
    return people.find((p: { id: string }) => p.id === userId)
  }
  const closed = async (s: Socket) => {
    s.close()
    await s.closed
  }

  beforeEach(() => reset())

  test('the first socket makes a user visible, the last one closed makes them offline and last seen', async () => {
    const ben = await connect(server, await as('ben'))
    const chloe = await connect(server, await as('chloe'))
    assert.equal((await person(U.deniz.id)).status, 'offline', 'Deniz has no connection')

    const first = await connect(server, await as('deniz'))
    assert.deepEqual((await ben.next('presence')).payload, { user_id: U.deniz.id, status: 'online' })
    assert.equal((await person(U.deniz.id)).status, 'online')
    const second = await connect(server, await as('deniz'))
    await closed(first)
    assert.ok(await ben.stays('presence'), 'a second socket and closing one of two change nothing')

    await control(server, 'POST', '/clock', { advanceMs: 30 * 60_000 })
    await closed(second)
    assert.deepEqual((await ben.next('presence')).payload, { user_id: U.deniz.id, status: 'offline' })
    const seen = await person(U.deniz.id)
    assert.equal(seen.status, 'offline')
    assert.ok(Date.parse(seen.lastSeenAt) - Date.now() > 29 * 60_000, `last seen on the server clock: ${seen.lastSeenAt}`)
    // Every peer hears it: Chloé shares only Acme with Deniz.
    assert.deepEqual((await chloe.next('presence')).payload, { user_id: U.deniz.id, status: 'online' })
    assert.deepEqual((await chloe.next('presence')).payload, { user_id: U.deniz.id, status: 'offline' })
  })

  test('idleness turns "online" into "away" and back, never touching a chosen status', async () => {
    const ben = await connect(server, await as('ben'))
    await connect(server, await as('deniz'))
    await ben.next('presence') // Deniz came online
    const put = async (body: unknown) => (await api('deniz', 'PUT', '/users/me/status', body)).body.user.status
    const steps: Array<[unknown, string, string | null]> = [
      [{ idle: true }, 'away', 'away'],
      [{ idle: false }, 'online', 'online'],
      [{ availability: 'away' }, 'away', 'away'],
      [{ idle: false }, 'away', null], // a chosen away stays
      [{ idle: true }, 'away', null],
      [{ availability: 'dnd' }, 'dnd', 'dnd'],
      [{ idle: false }, 'dnd', null],
    ]
    for (const [body, status, presence] of steps) {
      assert.equal(await put(body), status, JSON.stringify(body))
      if (presence === null) assert.ok(await ben.stays('presence', 100), `${JSON.stringify(body)} sends no presence`)
      else assert.deepEqual((await ben.next('presence')).payload, { user_id: U.deniz.id, status: presence })
    }
    // A new socket is greeted with the chosen status.
    const again = new Socket(server.wsUrl, await as('deniz'))
    assert.deepEqual((await again.next('connected')).payload, { status: 'dnd' })
    again.close()
  })

  test('a custom status ends on the server clock, also when the clock jumps', async () => {
    const ben = await connect(server, await as('ben'))
    const chloe = await connect(server, await as('chloe'))
    const cleared = { user_id: U.chloe.id, status: 'busy', status_emoji: null, status_text: null, status_expires_at: null }
    await api('chloe', 'PUT', '/users/me/status', { status_emoji: '🗓', status_text: 'In a meeting', status_duration_minutes: 30 })
    for (const s of [ben, chloe]) assert.equal((await s.next('user_status_update')).payload.status_text, 'In a meeting')
    await control(server, 'POST', '/clock', { advanceMs: 29 * 60_000 })
    assert.ok(await ben.stays('user_status_update', 100), 'not yet')
    await control(server, 'POST', '/clock', { advanceMs: 2 * 60_000 })
    for (const s of [ben, chloe]) assert.deepEqual((await s.next('user_status_update')).payload, cleared)
    assert.ok(await ben.stays('presence', 100), 'the availability did not change')
    const me = (await api('chloe', 'GET', '/auth/me')).body.user
    assert.deepEqual([me.status, me.statusEmoji, me.statusText, me.statusExpiresAt], ['busy', null, null, null])

    // Without a jump the timer fires by itself when the end comes.
    await api('chloe', 'PUT', '/users/me/status', { status_text: 'Back soon', status_duration_minutes: 1 })
    await ben.next('user_status_update')
    await control(server, 'POST', '/clock', { advanceMs: 60_000 - 300 })
    assert.deepEqual((await ben.next('user_status_update', 3000)).payload, cleared)
  })

  test('test control holds a user present without a socket, or lets them go offline', async () => {
    const ben = await connect(server, await as('ben'))
    const res = await control(server, 'POST', '/presence', { userId: U.chloe.id, held: false })
    assert.deepEqual(res.body, { userId: U.chloe.id, status: 'offline' })
    assert.deepEqual((await ben.next('presence')).payload, { user_id: U.chloe.id, status: 'offline' })
    assert.equal(typeof (await person(U.chloe.id)).lastSeenAt, 'string')
    await control(server, 'POST', '/presence', { userId: U.chloe.id, held: true })
    assert.deepEqual((await ben.next('presence')).payload, { user_id: U.chloe.id, status: 'busy' })
    assert.equal((await control(server, 'POST', '/presence', { userId: 'nobody', held: true })).status, 400)
  })

  test('every user-like record carries the four presence fields as others see them', async () => {
    const GROUP = seedId('conv:acme:group:ayse-ben-chloe')
    await control(server, 'POST', '/messages', { conversationId: GROUP, senderId: U.chloe.id, content: 'Hi' })
    const fields = (r: Record<string, unknown>) => [r['status'], r['statusEmoji'], r['statusText'], r['statusExpiresAt']]
    const chloe = ['busy', '🎧', 'Focus time', null]
    const { conversations } = (await api('ayse', 'GET', `/workspaces/${ACME}/conversations`)).body
    const group = conversations.find((c: { id: string }) => c.id === GROUP)
    assert.deepEqual(fields(group.groupMembers.find((m: { id: string }) => m.id === U.chloe.id)), chloe)
    const { members } = (await api('ayse', 'GET', `/workspaces/${ACME}/members`)).body
    assert.deepEqual(fields(members.find((m: { userId: string }) => m.userId === U.chloe.id).user), chloe)
    assert.deepEqual(fields(members.find((m: { userId: string }) => m.userId === U.deniz.id).user), ['offline', null, null, null])
    const [message] = (await api('ayse', 'GET', `/conversations/${GROUP}/messages?limit=1`)).body.messages
    assert.deepEqual(fields(message.sender), chloe)
    const dm = conversations.find((c: { id: string }) => c.id === seedId('conv:acme:dm:ayse-ben'))
    assert.deepEqual(fields(dm.dmPartner), ['online', null, null, null])
  })
})
