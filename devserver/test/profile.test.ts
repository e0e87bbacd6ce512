import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, control, login, serve } from './helpers.ts'

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex')

describe('own profile and status', async () => {
  const server = await serve({ testMode: true })
  let ayse: { token: string, refreshToken: string }
  const api = (method: string, path: string, body?: unknown, token = ayse.token) =>
    call(server.url, `/api/v1${path}`, { method, token, ...(body !== undefined ? { body } : {}) })
  const me = async (token = ayse.token) => (await api('GET', '/auth/me', undefined, token)).body.user
  const upload = (file: Buffer, name: string, type: string, field = 'file') => {
    const form = new FormData()
    form.append(field, new Blob([new Uint8Array(file)], { type }), name)
    return fetch(`${server.url}/api/v1/auth/avatar`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${ayse.token}` } })
  }

  beforeEach(async () => {
    await control(server, 'POST', '/reset')
    ayse = await login(server, DEMO_USERS.ayse.email)
  })

  test('profile fields are saved as the profile form sends them', async () => {
    const res = await api('PUT', '/auth/profile', {
      displayName: ' Ayşe K. ', username: 'Ayse.K', title: null, phone: '+90 555 000 00 00', timezone: 'Europe/Berlin', bio: '',
      socialLinks: [{ type: 'github', url: ' ayse-k ' }, { type: 'website', url: '' }, { type: 'x', url: 'https://x.com/ayse' }],
    })
    assert.equal(res.status, 200)
    const expected = {
      displayName: 'Ayşe K.', username: 'ayse.k', title: null, phone: '+90 555 000 00 00', timezone: 'Europe/Berlin', bio: null,
      socialLinks: [{ type: 'github', url: 'ayse-k' }, { type: 'x', url: 'https://x.com/ayse' }],
    }
    for (const user of [res.body.user, await me()]) assert.deepEqual({ ...user, ...expected }, user)
  })

  test('profiles that break a rule are refused with a reason and change nothing', async () => {
    const sevenLinks = Array.from({ length: 7 }, (_, i) => ({ type: 'website', url: `https://example.com/${i}` }))
    const cases: Array<[Record<string, unknown>, number]> = [
      [{ displayName: '  ' }, 400],
      [{ username: 'a b' }, 400],
      [{ username: ' ' }, 400],
      [{ username: 'BEN' }, 409],
      [{ timezone: 'Mars/Olympus_Mons' }, 422],
      [{ socialLinks: sevenLinks }, 400],
      [{ socialLinks: [{ type: 'myspace', url: 'me' }] }, 400],
      [{ bio: 'x'.repeat(1001) }, 400],
    ]
    for (const [body, status] of cases) {
      const res = await api('PUT', '/auth/profile', { displayName: 'Changed', ...body })
      assert.equal(res.status, status, JSON.stringify(body).slice(0, 80))
      assert.ok(res.body.error, 'a text the form can show')
    }
    const user = await me()
    assert.equal(user.displayName, 'Ayşe Kaya')
    assert.equal(user.username, 'ayse')
  })

  test('an uploaded picture becomes the avatar, is served, and people who share a workspace hear of it', async () => {
    const ben = await connect(server, (await login(server, DEMO_USERS.ben.email)).token)
    const res = await upload(PNG, 'avatar.png', 'image/png')
    assert.equal(res.status, 200)
    const url = ((await res.json()) as { user: { avatarUrl: string } }).user.avatarUrl
    assert.equal((await me()).avatarUrl, url)
    const picture = await fetch(url)
    assert.equal(picture.headers.get('content-type'), 'image/png')
    assert.deepEqual(Buffer.from(await picture.arrayBuffer()), PNG)
    assert.deepEqual((await ben.next('user_avatar_update')).payload, { user_id: DEMO_USERS.ayse.id, avatar_url: url })

    const removed = await api('DELETE', '/auth/avatar')
    assert.equal(removed.status, 200)
    assert.equal(removed.body.user.avatarUrl, null)
    assert.equal((await fetch(url)).status, 404)
    assert.equal((await ben.next('user_avatar_update')).payload.avatar_url, null)
  })

  test('uploads that are not a picture, too large or misaddressed are refused', async () => {
    const cases: Array<[Promise<Response>, number]> = [
      [upload(Buffer.from('#!/bin/sh\necho hi\n'), 'avatar.png', 'image/png'), 400],
      [upload(Buffer.concat([PNG, Buffer.alloc(2 * 1024 * 1024)]), 'big.png', 'image/png'), 413],
      [upload(PNG, 'avatar.png', 'image/png', 'picture'), 400],
    ]
    for (const [pending, status] of cases) assert.equal((await pending).status, status)
    assert.equal((await api('POST', '/auth/avatar', { file: 'x' })).status, 415)
    assert.equal((await me()).avatarUrl, null)
  })

  test('changing the password needs the current one and signs out the other sessions', async () => {
    const other = await login(server, DEMO_USERS.ayse.email)
    const wrong = await api('PUT', '/auth/password', { currentPassword: 'not-it', newPassword: 'brand-new-secret' })
    assert.equal(wrong.status, 400)
    assert.match(wrong.body.error, /current password/i)
    const short = await api('PUT', '/auth/password', { currentPassword: 'korvaz-demo', newPassword: 'short' })
    assert.equal(short.status, 400)
    assert.doesNotMatch(short.body.error, /current password/i)

    assert.equal((await api('PUT', '/auth/password', { currentPassword: 'korvaz-demo', newPassword: 'brand-new-secret' })).status, 204)
    assert.equal((await api('GET', '/auth/me')).status, 200)
    assert.equal((await api('GET', '/auth/me', undefined, other.token)).status, 401)
    await login(server, DEMO_USERS.ayse.email, 'brand-new-secret')
  })

  test('a custom status with a duration reads as cleared once it ends', async () => {
    const res = await api('PUT', '/users/me/status', { status_emoji: '🌴', status_text: ' Holiday ', status_duration_minutes: 30 })
    assert.equal(res.status, 200)
    assert.equal(res.body.user.statusText, 'Holiday')
    const ends = Date.parse(res.body.user.statusExpiresAt) - Date.parse((await control(server, 'GET', '/clock')).body.now)
    assert.ok(ends > 29 * 60_000 && ends <= 30 * 60_000)

    await control(server, 'POST', '/clock', { advanceMs: 31 * 60_000 })
    const user = await me()
    assert.deepEqual([user.statusEmoji, user.statusText, user.statusExpiresAt], [null, null, null])
  })

  test('availability, idleness and clearing reach the people who share a workspace', async () => {
    const chloe = await login(server, DEMO_USERS.chloe.email) // busy, with a custom status
    const benToken = (await login(server, DEMO_USERS.ben.email)).token
    const ben = await connect(server, benToken)
    const benPresence = await connect(server, benToken) // read for "presence" only
    const put = async (body: unknown) => (await api('PUT', '/users/me/status', body, chloe.token)).body.user

    const chosen = await put({ availability: 'online', clear_custom_status: true })
    assert.deepEqual([chosen.status, chosen.statusEmoji, chosen.statusText], ['online', null, null])
    assert.equal((await put({ idle: true })).status, 'away')
    assert.deepEqual((await ben.next('user_status_update')).payload, {
      user_id: DEMO_USERS.chloe.id, status: 'online', status_emoji: null, status_text: null, status_expires_at: null,
    })
    assert.equal((await ben.next('user_status_update')).payload.status, 'away')
    assert.equal((await put({ idle: false })).status, 'online')
    // Idleness never overrides a chosen "busy".
    await put({ availability: 'busy' })
    assert.equal((await put({ idle: true })).status, 'busy')
    // "presence" follows the visible status only: one per change, none for a new custom status.
    await put({ status_text: 'Lunch' })
    const presence = []
    for (let i = 0; i < 4; i++) presence.push((await benPresence.next('presence')).payload)
    assert.deepEqual(presence.map(p => [p.user_id, p.status]), ['online', 'away', 'online', 'busy'].map(s => [DEMO_USERS.chloe.id, s]))
    assert.ok(await benPresence.stays('presence'))
  })

  test('status bodies are snake_case and checked', async () => {
    const cases = [{}, { statusEmoji: '🌴' }, { availability: 'sleeping' }, { status_duration_minutes: 0 }, { status_text: 'x'.repeat(101) }, { idle: 'yes' }]
    for (const body of cases) assert.equal((await api('PUT', '/users/me/status', body)).status, 400, JSON.stringify(body))
  })

  test('synchronised preferences and the language are kept per user', async () => {
    const res = await api('PUT', '/auth/preferences', { themeMode: 'light', soundVolume: 35, sidebarSectionOrder: ['starred', 'channels'] })
    assert.equal(res.status, 200)
    assert.equal((await api('PUT', '/auth/preferences', { avatarShape: 'rounded' })).status, 200)
    for (const bad of [{ showUnreadsMenu: true }, { themeMode: 'sepia' }, { soundVolume: 120 }]) {
      assert.equal((await api('PUT', '/auth/preferences', bad)).status, 400, JSON.stringify(bad))
    }
    assert.deepEqual((await me()).preferences, { themeMode: 'light', soundVolume: 35, sidebarSectionOrder: ['starred', 'channels'], avatarShape: 'rounded' })

    assert.equal((await api('PUT', '/auth/locale', { locale: 'tr' })).status, 204)
    assert.equal((await api('PUT', '/auth/locale', { locale: 'de' })).status, 400)
    assert.equal((await me()).locale, 'tr')
  })
})
