import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random') // created by Ayşe; Ayşe, Ben, Chloé and Emre
const DESIGN = seedId('conv:acme:design') // private: Ayşe, Ben, Chloé
const DM = seedId('conv:acme:dm:ayse-ben')
const GROUP = seedId('conv:acme:group:ayse-ben-chloe')

describe('conversation members', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const memberIds = (conversationId: string) => server.app.store.membersOfConversation(conversationId).map(m => m.userId).sort()
  const roleOf = (conversationId: string, userId: string) => server.app.store.conversationMember(conversationId, userId)?.role

  beforeEach(reset)

  test('the list shows channel and workspace roles, admins first, to members only', async () => {
    const res = await api('chloe', 'GET', `/conversations/${DESIGN}/members`)
    assert.equal(res.status, 200)
    assert.deepEqual(res.body.members.map((m: { displayName: string, role: string, workspaceRole: string }) => [m.displayName, m.role, m.workspaceRole]), [
      ['Ayşe Kaya', 'admin', 'owner'], ['Ben Okafor', 'member', 'admin'], ['Chloé Martin', 'member', 'member'],
    ])
    assert.deepEqual(Object.keys(res.body.members[0]).sort(), ['avatarUrl', 'displayName', 'joinedAt', 'role', 'userId', 'workspaceRole'])
    assert.equal((await api('deniz', 'GET', `/conversations/${DESIGN}/members`)).status, 404)
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    assert.equal((await api('chloe', 'GET', `/conversations/${RANDOM}/members`)).status, 403)
  })

  test('adding: who may, and who is skipped rather than refused', async () => {
    const outsider = (await control(server, 'POST', '/users', { email: 'out@korvaz.test', password: 'out-password', displayName: 'Out' })).body.user.id
    const refusals: Array<[DemoUser, string, unknown, number]> = [
      ['chloe', DESIGN, { userId: U.deniz.id }, 403], // member of a private channel
      ['deniz', GENERAL, { userId: U.ben.id }, 403], // guest
      ['ayse', DM, { userId: U.chloe.id }, 400],
      ['ayse', GENERAL, {}, 400],
      ['ayse', GENERAL, { userIds: U.chloe.id }, 400],
      ['chloe', 'no-such-id', { userId: U.ben.id }, 404],
    ]
    for (const [who, id, body, status] of refusals) {
      assert.equal((await api(who, 'POST', `/conversations/${id}/members`, body)).status, status, `${who} ${id} ${JSON.stringify(body)}`)
    }

    const deniz = await connect(server, await as('deniz'))
    const res = await api('ayse', 'POST', `/conversations/${DESIGN}/members`, { userIds: [U.ben.id, U.emre.id, outsider, 'nobody', U.deniz.id, U.deniz.id] })
    assert.deepEqual(res.body, { added: [U.deniz.id], skipped: [U.ben.id, U.emre.id, outsider, 'nobody'] })
    assert.equal((await deniz.next('conversation_added')).payload.conversation_id, DESIGN)
    assert.equal(roleOf(DESIGN, U.deniz.id), 'member')

    // Members of public channels and groups may bring others in.
    assert.deepEqual((await api('chloe', 'POST', `/conversations/${RANDOM}/members`, { userId: U.deniz.id })).body, { added: [U.deniz.id], skipped: [] })
    assert.deepEqual((await api('chloe', 'POST', `/conversations/${GROUP}/members`, { userIds: [U.deniz.id] })).body.added, [U.deniz.id])
  })

  test('removing: channel admins, or oneself; the creator only by workspace admins', async () => {
    assert.equal((await api('ayse', 'PUT', `/conversations/${RANDOM}/members/${U.chloe.id}/role`, { role: 'admin' })).status, 200)
    const steps: Array<[DemoUser, string, string, number]> = [
      ['ben', DESIGN, U.chloe.id, 204], // workspace admin
      ['chloe', DESIGN, U.ayse.id, 404], // Chloé is no member any more
      ['chloe', RANDOM, U.ayse.id, 403], // a channel admin cannot remove the creator
      ['chloe', RANDOM, U.emre.id, 204],
      ['chloe', RANDOM, U.deniz.id, 404], // not a member
      ['ayse', DM, U.ben.id, 400],
      ['chloe', GENERAL, U.ben.id, 403], // plain member
      ['chloe', GENERAL, U.chloe.id, 204], // oneself
      ['ben', RANDOM, U.ayse.id, 204],
    ]
    for (const [who, id, target, status] of steps) {
      assert.equal((await api(who, 'DELETE', `/conversations/${id}/members/${target}`)).status, status, `${who} removes ${target} from ${id}`)
    }
    assert.deepEqual(memberIds(RANDOM), [U.ben.id, U.chloe.id].sort())
    assert.deepEqual(memberIds(DESIGN), [U.ayse.id, U.ben.id].sort())
  })

  test('a removed member\'s sockets stop hearing the conversation at once', async () => {
    const ben = await connect(server, await as('ben'))
    ben.send('subscribe', { conversation_id: DESIGN })
    await ben.next('subscribed')
    assert.equal((await api('ayse', 'DELETE', `/conversations/${DESIGN}/members/${U.ben.id}`)).status, 204)
    assert.deepEqual(server.app.hub.select({ conversationId: DESIGN, userId: U.ben.id }), [])
    await control(server, 'POST', '/messages', { conversationId: DESIGN, senderId: U.chloe.id, content: 'after Ben left' })
    assert.ok(await ben.stays('message'))
    assert.equal((await api('ben', 'GET', `/conversations/${DESIGN}`)).status, 404)
  })

  test('channel roles: admins change them, guests never become admins, the creator keeps theirs', async () => {
    assert.equal((await api('ayse', 'PUT', `/conversations/${RANDOM}/members/${U.chloe.id}/role`, { role: 'admin' })).status, 200)
    const steps: Array<[DemoUser, string, string, unknown, number]> = [
      ['ben', GENERAL, U.deniz.id, { role: 'admin' }, 400], // guest
      ['ben', GENERAL, U.chloe.id, { role: 'owner' }, 400],
      ['ben', GENERAL, U.chloe.id, {}, 400],
      ['ben', GROUP, U.chloe.id, { role: 'admin' }, 400], // groups have no roles
      ['ben', DESIGN, U.deniz.id, { role: 'admin' }, 404], // not a member
      ['chloe', GENERAL, U.chloe.id, { role: 'admin' }, 403], // plain member
      ['chloe', RANDOM, U.ayse.id, { role: 'member' }, 403], // the creator, by a channel admin
      ['chloe', RANDOM, U.ben.id, { role: 'admin' }, 200],
      ['chloe', RANDOM, U.chloe.id, { role: 'member' }, 200], // stepping down
      ['ben', RANDOM, U.ayse.id, { role: 'member' }, 200], // a workspace admin may
    ]
    for (const [who, id, target, body, status] of steps) {
      const res = await api(who, 'PUT', `/conversations/${id}/members/${target}/role`, body)
      assert.equal(res.status, status, `${who} sets ${target} ${JSON.stringify(body)} in ${id}`)
      if (status === 200) assert.deepEqual([res.body.member.userId, res.body.member.role], [target, (body as { role: string }).role])
    }
    assert.deepEqual([roleOf(RANDOM, U.ayse.id), roleOf(RANDOM, U.ben.id), roleOf(RANDOM, U.chloe.id)], ['member', 'admin', 'member'])
  })

  test('mentionable people are the active members', async () => {
    const res = await api('chloe', 'GET', `/conversations/${RANDOM}/members/mentionable`)
    assert.deepEqual(res.body.users, [
      { id: U.ayse.id, displayName: 'Ayşe Kaya', username: 'ayse', avatarUrl: null },
      { id: U.ben.id, displayName: 'Ben Okafor', username: 'ben', avatarUrl: null },
      { id: U.chloe.id, displayName: 'Chloé Martin', username: 'chloe', avatarUrl: null },
    ])
    assert.equal((await api('deniz', 'GET', `/conversations/${RANDOM}/members/mentionable`)).status, 404)
  })
})
