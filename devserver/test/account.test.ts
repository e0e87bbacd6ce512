import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { DEMO_INVITE_TOKEN, DEMO_PASSWORD, DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, connect, control, lastMail, login, serve } from './helpers.ts'

describe('accounts', async () => {
  const server = await serve({ testMode: true })
  const api = (method: string, path: string, body?: unknown, token?: string) =>
    call(server.url, `/api/v1${path}`, { method, ...(body !== undefined ? { body } : {}), ...(token ? { token } : {}) })
  const register = (body: Record<string, unknown>) =>
    api('POST', '/auth/register', { email: 'new.person@korvaz.test', password: 'long-password', displayName: 'New Person', ...body })
  const me = async (token: string) => (await api('GET', '/auth/me', undefined, token)).body
  const verify = (token: string) => api('GET', `/auth/verify-email?verificationToken=${encodeURIComponent(token)}`)

  beforeEach(() => control(server, 'POST', '/reset'))

  test('a new account is unverified until its mailed link is opened, and the link works once', async () => {
    const res = await register({ displayName: '  New Person ' })
    assert.equal(res.status, 201)
    assert.equal(res.body.user.displayName, 'New Person')
    assert.equal((await me(res.body.token)).emailVerified, false)

    const mail = await lastMail(server, 'new.person@korvaz.test', 'verify-email')
    assert.ok(mail, 'a verification mail went out')
    assert.equal(mail.data['link'], `${server.url}/verify-email?token=${encodeURIComponent(mail.data['token']!)}&server=${encodeURIComponent(Buffer.from(server.url).toString('base64'))}`)
    assert.equal((await verify(mail.data['token']!)).status, 200)
    assert.equal((await me(res.body.token)).emailVerified, true)
    assert.equal((await verify(mail.data['token']!)).status, 400)
    await login(server, 'new.person@korvaz.test', 'long-password')
  })

  test('registration refusals', async () => {
    const cases: Array<[Record<string, unknown>, number, string?]> = [
      [{ email: 'not-an-address' }, 400, 'email'],
      [{ password: 'short' }, 400, 'password'],
      [{ displayName: ' ' }, 400, 'displayName'],
      [{ email: 'AYSE@korvaz.test' }, 409],
      [{ inviteToken: 'no-such-invite' }, 400],
    ]
    for (const [body, status, field] of cases) {
      const res = await register(body)
      assert.equal(res.status, status, JSON.stringify(body))
      assert.equal(typeof res.body.error, 'string')
      if (field) assert.deepEqual(res.body.errors.map((e: { field: string }) => e.field), [field])
    }
    assert.equal((await control(server, 'GET', '/mails?kind=verify-email')).body.mails.length, 0)
  })

  test('a closed server still lets invite holders register, straight into the workspace', async () => {
    await control(server, 'PATCH', '/status', { allowRegistration: false })
    assert.equal((await register({})).status, 403)

    const res = await register({ inviteToken: DEMO_INVITE_TOKEN })
    assert.equal(res.status, 201)
    assert.equal(res.body.workspace.slug, 'acme-studio')
    assert.equal(server.app.store.workspaceMember(DEMO_WORKSPACES.acme, res.body.user.id)?.role, 'member')
    // The sign-in page accepts the invite again afterwards: already in.
    assert.equal((await api('POST', '/invites/accept', { token: DEMO_INVITE_TOKEN }, res.body.token)).status, 409)
  })

  test('verification mails can be sent again at most once a minute', async () => {
    const { token } = await login(server, DEMO_USERS.deniz.email) // the unverified demo user
    assert.equal((await api('POST', '/auth/resend-verification', undefined, token)).status, 204)
    const limited = await api('POST', '/auth/resend-verification', undefined, token)
    assert.equal(limited.status, 429)
    assert.ok(Number(limited.headers.get('retry-after')) > 0)
    await control(server, 'POST', '/clock', { advanceMs: 61_000 })
    assert.equal((await api('POST', '/auth/resend-verification', undefined, token)).status, 204)
    const mails = (await control(server, 'GET', `/mails?to=${DEMO_USERS.deniz.email}&kind=verify-email`)).body.mails
    assert.equal(mails.length, 2)

    const verified = await login(server, DEMO_USERS.ayse.email)
    assert.equal((await api('POST', '/auth/resend-verification', undefined, verified.token)).status, 400)
  })

  test('a reset link sets a new password once and signs every session out', async () => {
    const old = await login(server, DEMO_USERS.ben.email)
    const socket = await connect(server, old.token)
    assert.equal((await api('POST', '/auth/forgot-password', { email: DEMO_USERS.ben.email })).status, 204)
    const token = (await lastMail(server, DEMO_USERS.ben.email, 'reset-password'))!.data['token']!

    // A refused password does not spend the link.
    assert.equal((await api('POST', '/auth/reset-password', { token, newPassword: 'short' })).status, 400)
    assert.equal((await api('POST', '/auth/reset-password', { token, newPassword: 'brand-new-secret' })).status, 204)
    assert.equal((await api('POST', '/auth/reset-password', { token, newPassword: 'another-secret' })).status, 400)

    assert.equal((await socket.closed).code, 4001)
    assert.equal((await api('GET', '/auth/me', undefined, old.token)).status, 401)
    assert.equal((await api('POST', '/auth/refresh', { refreshToken: old.refreshToken })).status, 401)
    await assert.rejects(login(server, DEMO_USERS.ben.email, DEMO_PASSWORD))
    await login(server, DEMO_USERS.ben.email, 'brand-new-secret')
  })

  test('forgotten-password requests reveal nothing and reset links last an hour', async () => {
    for (const email of ['nobody@korvaz.test', DEMO_USERS.emre.email, DEMO_USERS.chloe.email, DEMO_USERS.chloe.email]) {
      assert.equal((await api('POST', '/auth/forgot-password', { email })).status, 204, email)
    }
    const mails = (await control(server, 'GET', '/mails?kind=reset-password')).body.mails
    assert.deepEqual(mails.map((m: { to: string }) => m.to), [DEMO_USERS.chloe.email], 'one mail, to the active account')

    await control(server, 'POST', '/clock', { advanceMs: 61 * 60_000 })
    const expired = await api('POST', '/auth/reset-password', { token: mails[0].data.token, newPassword: 'brand-new-secret' })
    assert.equal(expired.status, 400)
    await login(server, DEMO_USERS.chloe.email)
  })
})
