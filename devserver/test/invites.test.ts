import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_INVITE_TOKEN, DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, control, login, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')

describe('invite acceptance', async () => {
  const server = await serve({ testMode: true })
  const accept = (token: string, as: { token: string }) =>
    call(server.url, '/api/v1/invites/accept', { method: 'POST', body: { token }, token: as.token })
  const newcomer = async (email = 'newcomer@korvaz.test') => {
    const made = await control(server, 'POST', '/users', { email, password: 'newcomer-pass', displayName: 'Newcomer' })
    return { id: made.body.user.id as string, ...(await login(server, email, 'newcomer-pass')) }
  }
  const invite = async (body: Record<string, unknown>) => (await control(server, 'POST', '/invites', { workspaceId: ACME, ...body })).body.invite
  const store = () => server.app.store

  beforeEach(() => control(server, 'POST', '/reset'))

  test('an invite link joins the workspace and its default channels, and counts the use', async () => {
    const user = await newcomer()
    const res = await accept(DEMO_INVITE_TOKEN, user)
    assert.equal(res.status, 200)
    assert.equal(res.body.workspace.slug, 'acme-studio')
    assert.equal(store().workspaceMember(ACME, user.id)?.role, 'member')
    assert.ok(store().conversationMember(GENERAL, user.id) && store().conversationMember(RANDOM, user.id))
    assert.equal(store().conversationMember(DESIGN, user.id), undefined)
    assert.equal(store().inviteByToken(DEMO_INVITE_TOKEN)?.usedCount, 1)

    assert.equal((await accept(DEMO_INVITE_TOKEN, user)).status, 409)
    assert.equal((await accept(DEMO_INVITE_TOKEN, await login(server, DEMO_USERS.chloe.email))).status, 409)
  })

  test('a guest invite admits only its addressee, into the chosen channels only', async () => {
    const { token } = await invite({ isGuest: true, email: 'guest@korvaz.test', channelIds: [DESIGN] })
    assert.equal((await accept(token, await newcomer('someone.else@korvaz.test'))).status, 400)
    const guest = await newcomer('Guest@korvaz.test')
    assert.equal((await accept(token, guest)).status, 200)
    assert.equal(store().workspaceMember(ACME, guest.id)?.role, 'guest')
    assert.ok(store().conversationMember(DESIGN, guest.id))
    assert.equal(store().conversationMember(GENERAL, guest.id), undefined)
  })

  test('spent, expired, revoked and unknown invites are refused with 400', async () => {
    const user = await newcomer()
    const ahead = await invite({ expiresAt: new Date(Date.now() + 30 * 60_000).toISOString() })
    const tokens = [
      (await invite({ maxUses: 1, usedCount: 1 })).token,
      (await invite({ expiresAt: '2020-01-01T00:00:00Z' })).token,
      (await invite({ revoked: true })).token,
      'no-such-invite',
    ]
    await control(server, 'POST', '/clock', { advanceMs: 31 * 60_000 })
    for (const token of [...tokens, ahead.token]) {
      const res = await accept(token, user)
      assert.equal(res.status, 400, token)
      assert.equal(typeof res.body.error, 'string')
    }
    assert.equal(store().workspaceMember(ACME, user.id), undefined)
  })
})
