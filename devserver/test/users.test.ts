import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, control, demoUsers, login, serve } from './helpers.ts'

const { acme: ACME, hikers: HIKERS } = DEMO_WORKSPACES
const U = DEMO_USERS

describe('one person', async () => {
  const server = await serve({ testMode: true })
  const { api } = demoUsers(server)

  test('the person record in a shared workspace, and 404 for anyone else', async () => {
    const ben = (await api('ayse', 'GET', `/users/${U.ben.id}?workspaceId=${HIKERS}`)).body.user
    assert.deepEqual(
      [ben.id, ben.displayName, ben.username, ben.role, ben.timezone, ben.status, ben.isDeactivated, typeof ben.joinedAt],
      [U.ben.id, 'Ben Okafor', 'ben', 'owner', 'Europe/London', 'online', false, 'string'],
    )
    for (const key of ['email', 'title', 'phone', 'bio', 'socialLinks', 'avatarUrl', 'statusEmoji', 'statusText', 'statusExpiresAt', 'lastSeenAt']) {
      assert.ok(key in ben, key)
    }
    const roles: Array<[string, string]> = [[`?workspaceId=${ACME}`, 'admin'], ['', 'admin']] // without one: Ayşe's first workspace
    for (const [q, role] of roles) assert.equal((await api('ayse', 'GET', `/users/${U.ben.id}${q}`)).body.user.role, role, q)

    const deniz = (await api('chloe', 'GET', `/users/${U.deniz.id}`)).body.user
    assert.deepEqual([deniz.role, deniz.status, typeof deniz.lastSeenAt], ['guest', 'offline', 'string'])
    assert.equal((await api('ayse', 'GET', `/users/${U.emre.id}`)).body.user.isDeactivated, true)
    assert.equal((await api('chloe', 'GET', '/users/me')).body.user.status, 'busy')

    await control(server, 'POST', '/users', { email: 'loner@korvaz.test', password: 'loner-pass-1', displayName: 'Loner' })
    const loner = await login(server, 'loner@korvaz.test', 'loner-pass-1')
    const lonerId = (await call(server.url, '/api/v1/auth/me', { token: loner.token })).body.user.id
    const refused: Array<[string, string]> = [
      ['chloe', `/users/${U.deniz.id}?workspaceId=${HIKERS}`], // Chloé is not in Weekend Hikers
      ['ayse', `/users/${U.chloe.id}?workspaceId=${HIKERS}`], // Chloé is not in it
      ['ayse', `/users/${lonerId}`], // shares no workspace
      ['ayse', '/users/nobody'],
      ['ayse', `/users/${U.ben.id}?workspaceId=nowhere`],
    ]
    for (const [who, path] of refused) assert.equal((await api(who as 'ayse', 'GET', path)).status, 404, `${who} ${path}`)
    assert.equal((await call(server.url, `/api/v1/users/${U.ayse.id}`, { token: loner.token })).status, 404)
  })

  test('generated pictures: the same SVG for the same id and style, open to every origin without a token', async () => {
    const get = (path: string) => call(server.url, `/api/v1/avatars/generated/${path}`, { headers: { Origin: 'korvaz://app' } })
    const ayse = await get(`shapes/${U.ayse.id}.svg`)
    assert.equal(ayse.status, 200)
    assert.equal(ayse.headers.get('access-control-allow-origin'), '*')
    assert.match(ayse.headers.get('content-type') ?? '', /^image\/svg\+xml/)
    assert.match(ayse.body, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"[^>]*>.*<\/svg>$/)
    assert.equal((await get(`shapes/${U.ayse.id}.svg`)).body, ayse.body, 'stable')
    const others = await Promise.all([`shapes/${U.ben.id}.svg`, `blobs/${U.ayse.id}.svg`, `slice/${U.ayse.id}.svg`].map(get))
    assert.equal(new Set([ayse.body, ...others.map(o => o.body)]).size, 4, 'each id and style draws its own')
    assert.equal((await get(`channel/waves/${seedId('conv:acme:general')}.svg`)).status, 200)
    for (const path of [`round/${U.ayse.id}.svg`, 'shapes/nobody.svg', `channel/shapes/${seedId('conv:acme:general')}.svg`, 'channel/waves/nope.svg']) {
      assert.equal((await get(path)).status, 404, path)
    }
  })
})
