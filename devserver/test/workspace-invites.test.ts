import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, control, lastMail, login, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const DESIGN = seedId('conv:acme:design')
const GENERAL = seedId('conv:acme:general')
const DM = seedId('conv:acme:dm:ayse-ben')
const HIKERS_GENERAL = seedId('conv:hikers:general')
const U = DEMO_USERS
const HOUR = 3600_000

type Who = keyof typeof DEMO_USERS

describe('workspace invites', async () => {
  const server = await serve({ testMode: true })
  const tokens = new Map<Who, string>()
  const as = async (who: Who) => {
    if (!tokens.has(who)) tokens.set(who, (await login(server, U[who].email)).token)
    return tokens.get(who)!
  }
  const api = async (who: Who, method: string, path: string, body?: unknown) =>
    call(server.url, `/api/v1${path}`, { method, token: await as(who), ...(body !== undefined ? { body } : {}) })
  const store = () => server.app.store

  beforeEach(async () => {
    await control(server, 'POST', '/reset')
    tokens.clear()
  })

  test('members make links with a use limit and an expiry; guests cannot', async () => {
    const refusals: Array<[Who, string, unknown, number]> = [
      ['deniz', ACME, {}, 403],
      ['chloe', HIKERS, {}, 404],
      ['chloe', ACME, { maxUses: -1 }, 400],
      ['chloe', ACME, { maxUses: 1.5 }, 400],
      ['chloe', ACME, { maxUses: '2' }, 400],
      ['chloe', ACME, { expiresInHours: 0 }, 400],
      ['chloe', ACME, { expiresInHours: -12 }, 400],
      ['chloe', ACME, { expiresInHours: '24' }, 400],
    ]
    for (const [who, ws, body, status] of refusals) {
      assert.equal((await api(who, 'POST', `/workspaces/${ws}/invite`, body)).status, status, `${who} ${JSON.stringify(body)}`)
    }

    const now = server.app.clock.now()
    const limited = await api('chloe', 'POST', `/workspaces/${ACME}/invite`, { maxUses: 2, expiresInHours: 24 })
    assert.equal(limited.status, 201)
    const { invite } = limited.body
    assert.equal(invite.status, 'active')
    assert.equal(invite.maxUses, 2)
    assert.equal(invite.usedCount, 0)
    assert.equal(invite.isGuest, false)
    assert.equal(invite.createdBy.displayName, 'Chloé Martin')
    assert.ok(Math.abs(Date.parse(invite.expiresAt) - (now + 24 * HOUR)) < 5000)

    const open = (await api('ben', 'POST', `/workspaces/${ACME}/invite`, { maxUses: 0, expiresInHours: null })).body.invite
    assert.deepEqual([open.maxUses, open.expiresAt], [0, null])
    const defaults = (await api('ben', 'POST', `/workspaces/${ACME}/invite`)).body.invite
    assert.deepEqual([defaults.maxUses, defaults.expiresAt], [0, null])

    // The link works: a new account registers through it into Acme.
    const reg = await call(server.url, '/api/v1/auth/register', {
      method: 'POST', body: { email: 'new@korvaz.test', password: 'new-person-1', displayName: 'New Person', inviteToken: invite.token },
    })
    assert.equal(reg.status, 201)
    const listed = (await api('chloe', 'GET', `/workspaces/${ACME}/invites`)).body.invites
    const used = listed.find((i: { id: string }) => i.id === invite.id)
    assert.deepEqual([used.usedCount, used.joined], [1, [{ displayName: 'New Person' }]])
  })

  test('the list is the workspace\'s own links, newest first', async () => {
    const ids = []
    for (let i = 0; i < 3; i++) {
      ids.push((await api('ben', 'POST', `/workspaces/${ACME}/invite`)).body.invite.id)
      await control(server, 'POST', '/clock', { advanceMs: 60_000 })
    }
    await api('ben', 'POST', `/workspaces/${HIKERS}/invite`)
    const res = await api('chloe', 'GET', `/workspaces/${ACME}/invites`)
    assert.equal(res.status, 200)
    assert.deepEqual(res.body.invites.map((i: { id: string }) => i.id), [...ids.reverse(), seedId('invite:acme')])
    assert.equal((await api('deniz', 'GET', `/workspaces/${ACME}/invites`)).status, 403)
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/invites`)).status, 404)
  })

  test('a link is revoked by its maker or an admin, only inside its workspace', async () => {
    const chloes = (await api('chloe', 'POST', `/workspaces/${ACME}/invite`)).body.invite
    const bens = (await api('ben', 'POST', `/workspaces/${ACME}/invite`)).body.invite
    const hikers = (await api('ben', 'POST', `/workspaces/${HIKERS}/invite`)).body.invite
    const revoke = (who: Who, ws: string, id: string) => api(who, 'POST', `/workspaces/${ws}/invites/${id}/revoke`)
    const refusals: Array<[Who, string, string, number]> = [
      ['chloe', ACME, bens.id, 403],
      ['deniz', ACME, chloes.id, 403],
      ['ayse', ACME, hikers.id, 404],
      ['ayse', ACME, 'no-such-invite', 404],
    ]
    for (const [who, ws, id, status] of refusals) assert.equal((await revoke(who, ws, id)).status, status, `${who} ${id}`)
    assert.equal(store().invites.get(hikers.id)!.revokedAt, null)

    const own = await revoke('chloe', ACME, chloes.id)
    assert.equal(own.status, 200)
    assert.equal(own.body.invite.status, 'revoked')
    await control(server, 'POST', '/clock', { advanceMs: 60_000 })
    assert.equal((await revoke('ayse', ACME, chloes.id)).body.invite.revokedAt, own.body.invite.revokedAt)
    assert.equal((await revoke('ayse', ACME, bens.id)).body.invite.status, 'revoked')
  })

  test('admins invite guests by e-mail into chosen channels; the mail carries a working link', async () => {
    const guests = (who: Who, body: unknown, ws = ACME) => api(who, 'POST', `/workspaces/${ws}/guests`, body)
    const refusals: Array<[Who, unknown, number]> = [
      ['chloe', { email: 'guest@example.com', channelIds: [] }, 403],
      ['deniz', { email: 'guest@example.com', channelIds: [] }, 403],
      ['ben', { email: 'not-an-address', channelIds: [] }, 400],
      ['ben', { email: '', channelIds: [] }, 400],
      ['ben', { email: 'guest@example.com', channelIds: [HIKERS_GENERAL] }, 400],
      ['ben', { email: 'guest@example.com', channelIds: [DM] }, 400],
      ['ben', { email: 'guest@example.com', channelIds: ['no-such-channel'] }, 400],
      ['ben', { email: 'guest@example.com', channelIds: GENERAL }, 400],
      ['ben', { email: U.chloe.email, channelIds: [] }, 409],
    ]
    for (const [who, body, status] of refusals) assert.equal((await guests(who, body)).status, status, `${who} ${JSON.stringify(body)}`)
    assert.equal((await call(server.url, '/__test/mails?kind=guest-invite')).body.mails.length, 0)

    const res = await guests('ben', { email: ' Guest@Example.com ', channelIds: [DESIGN] })
    assert.equal(res.status, 200)
    assert.equal(res.body.emailSent, true)
    const mail = await lastMail(server, 'guest@example.com', 'guest-invite')
    assert.ok(mail)
    assert.match(mail.data['link']!, new RegExp(`/register\\?invite=${mail.data['token']}&server=`))

    const made = await control(server, 'POST', '/users', { email: 'guest@example.com', password: 'guest-pass-1', displayName: 'Gus' })
    const gus = await login(server, 'guest@example.com', 'guest-pass-1')
    const accepted = await call(server.url, '/api/v1/invites/accept', { method: 'POST', body: { token: mail.data['token'] }, token: gus.token })
    assert.deepEqual([accepted.status, accepted.body.role], [200, 'guest'])
    assert.ok(store().conversationMember(DESIGN, made.body.user.id))
    assert.equal(store().conversationMember(GENERAL, made.body.user.id), undefined)
  })
})
