import assert from 'node:assert/strict'
import { before, describe, test } from 'node:test'
import { DEMO_PASSWORD, DEMO_USERS } from '../src/store/seed.ts'
import { call, control, login, serve } from './helpers.ts'

// What the account forms get back when a field is wrong: every problem named
// by its field with a text that can be shown under it, and the answer's own
// text being the first problem, for clients that show only that.
describe('per-field refusals of the account forms', async () => {
  const server = await serve({ testMode: true })
  let token = ''
  before(async () => {
    await control(server, 'POST', '/reset')
    token = (await login(server, DEMO_USERS.ayse.email)).token
  })

  type Case = [what: string, method: string, path: string, body: unknown, status: number, errors: Array<[string, string]>]
  const TOO_SHORT = 'must be at least 8 characters'
  const cases: Case[] = [
    ['registration, nothing filled in', 'POST', '/auth/register', {}, 400, [
      ['displayName', 'Display name is required'], ['email', 'Email is required'], ['password', 'Password is required']]],
    ['registration, every field wrong', 'POST', '/auth/register',
      { displayName: 'x'.repeat(101), email: 'not-an-email', password: 'short' }, 400, [
        ['displayName', 'Display name must be at most 100 characters'],
        ['email', 'Enter a valid email address'],
        ['password', `Password ${TOO_SHORT}`]]],
    ['registration, blank name and a number for an e-mail', 'POST', '/auth/register',
      { displayName: '   ', email: 42, password: 'long-enough' }, 400, [
        ['displayName', 'Display name is required'], ['email', 'Email must be text']]],
    ['registration, address taken', 'POST', '/auth/register',
      { displayName: 'Again', email: 'AYSE@korvaz.test', password: 'long-enough' }, 409, [
        ['email', 'An account with this email already exists']]],
    ['forgotten password, not an address', 'POST', '/auth/forgot-password', { email: 'not-an-email' }, 400, [
      ['email', 'Enter a valid email address']]],
    ['forgotten password, blank', 'POST', '/auth/forgot-password', { email: ' ' }, 400, [
      ['email', 'Email is required']]],
    ['reset, short password', 'POST', '/auth/reset-password', { token: 'some-token', newPassword: 'short' }, 400, [
      ['newPassword', `New password ${TOO_SHORT}`]]],
    ['reset, no token', 'POST', '/auth/reset-password', { newPassword: 'long-enough' }, 400, [
      ['token', 'Reset token is required']]],
    ['sign-in, both blank', 'POST', '/auth/login', { email: ' ', password: '' }, 400, [
      ['email', 'Email is required'], ['password', 'Password is required']]],
    ['sign-in, no password', 'POST', '/auth/login', { email: DEMO_USERS.ayse.email }, 400, [
      ['password', 'Password is required']]],
    ['profile, blank name', 'PUT', '/auth/profile', { displayName: ' ' }, 400, [
      ['displayName', 'Display name is required']]],
    ['profile, bad username and long bio', 'PUT', '/auth/profile', { username: 'a b', bio: 'x'.repeat(1001) }, 400, [
      ['username', 'Username must be 2 to 50 letters, digits, ".", "_" or "-"'],
      ['bio', 'Bio must be at most 1000 characters']]],
    ['profile, username taken', 'PUT', '/auth/profile', { username: 'BEN' }, 409, [
      ['username', 'Username is already taken']]],
    ['profile, unknown time zone', 'PUT', '/auth/profile', { timezone: 'Mars/Olympus_Mons' }, 422, [
      ['timezone', 'Unknown time zone: Mars/Olympus_Mons']]],
    ['password change, blank and short', 'PUT', '/auth/password', { currentPassword: '', newPassword: 'short' }, 400, [
      ['currentPassword', 'Current password is required'], ['newPassword', `New password ${TOO_SHORT}`]]],
    ['password change, wrong current password', 'PUT', '/auth/password',
      { currentPassword: 'not-it', newPassword: 'brand-new-secret' }, 400, [
        ['currentPassword', 'Current password is incorrect']]],
    ['password change, same password', 'PUT', '/auth/password',
      { currentPassword: DEMO_PASSWORD, newPassword: DEMO_PASSWORD }, 400, [
        ['newPassword', 'New password must differ from the current one']]],
  ]

  test('each problem is named by its field, with a text of its own', async () => {
    for (const [what, method, path, body, status, errors] of cases) {
      const res = await call(server.url, `/api/v1${path}`, { method, body, token })
      assert.equal(res.status, status, what)
      assert.deepEqual(res.body, {
        error: errors[0]![1],
        errors: errors.map(([field, message]) => ({ field, message })),
      }, what)
    }
    // Nothing above went through: no account, no mail, the password unchanged.
    assert.equal((await control(server, 'GET', '/mails')).body.mails.length, 0)
    await login(server, DEMO_USERS.ayse.email)
  })

  test('a display name is measured in characters, not UTF-16 units', async () => {
    const res = await call(server.url, '/api/v1/auth/register', {
      method: 'POST', body: { displayName: '🙂'.repeat(100), email: 'smiles@korvaz.test', password: 'long-enough' },
    })
    assert.equal(res.status, 201, JSON.stringify(res.body))
  })
})
