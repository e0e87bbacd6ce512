import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { afterEach, describe, test } from 'node:test'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, control, demoUsers, serve, Socket } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme

describe('test faults', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const fault = async (spec: Record<string, unknown>): Promise<string> => {
    const res = await control(server, 'POST', '/faults', spec)
    assert.equal(res.status, 201, JSON.stringify(res.body))
    return res.body.id
  }
  // Settles to the status, or stays "pending" while the request is held.
  const state = (pending: Promise<{ status: number }>) =>
    Promise.race([pending.then(r => r.status), sleep(100).then(() => 'pending')])
  const heldBy = async (id: string, count: number) => {
    for (let i = 0; i < 100; i++) {
      const { faults } = (await control(server, 'GET', '/faults')).body
      if (faults.find((f: { id: string }) => f.id === id)?.held === count) return
      await sleep(20)
    }
    assert.fail(`fault ${id} never held ${count} requests`)
  }

  afterEach(() => control(server, 'DELETE', '/faults'))

  test('a status fault answers matching requests instead of the route, as often as told', async () => {
    await fault({ method: 'GET', path: '/workspaces/:ws/conversations', status: 503, body: { error: 'Down for a moment' }, times: 2 })
    await fault({ method: 'PUT', path: '/api/v1/conversations/*', status: 500 })
    const list = () => api('ayse', 'GET', `/workspaces/${ACME}/conversations`)
    for (let i = 0; i < 2; i++) assert.deepEqual(await list().then(r => [r.status, r.body]), [503, { error: 'Down for a moment' }])
    assert.equal((await list()).status, 200, 'used up after two')
    const cases: Array<[string, string, number]> = [
      ['PUT', '/conversations/any/mute', 500], // a final "*" takes the rest of the path
      ['PUT', '/conversations/any', 500],
      ['GET', `/workspaces/${ACME}`, 200], // other method, other path
      ['POST', `/workspaces/${ACME}/conversations`, 400],
    ]
    for (const [method, path, status] of cases) {
      assert.equal((await api('ayse', method, path, method === 'GET' ? undefined : {})).status, status, `${method} ${path}`)
    }
    const injected = await api('ayse', 'PUT', '/conversations/any', {})
    assert.deepEqual(injected.body, { error: 'Injected fault (500)' })
  })

  test('a delay holds the answer back for that long, then the route answers', async () => {
    await fault({ method: 'GET', path: '/auth/me', delayMs: 400 })
    const pending = api('chloe', 'GET', '/auth/me')
    assert.equal(await state(pending), 'pending')
    const res = await pending
    assert.deepEqual([res.status, res.body.user.id], [200, DEMO_USERS.chloe.id])
  })

  test('held requests wait for their release, then pass or fail as the fault says', async () => {
    await as('ben')
    const pass = await fault({ method: 'POST', path: '/conversations/:id/join', hold: true })
    const fail = await fault({ method: 'GET', path: '/workspaces', hold: true, status: 502 })
    const joins = [1, 2].map(() => api('ben', 'POST', `/conversations/${server.app.store.conversationsOfWorkspace(ACME)[0]!.id}/join`, {}))
    const listing = api('ben', 'GET', '/workspaces')
    await heldBy(pass, 2)
    await heldBy(fail, 1)
    assert.deepEqual(await Promise.all([...joins, listing].map(state)), ['pending', 'pending', 'pending'])

    assert.deepEqual((await control(server, 'POST', `/faults/${pass}/release`)).body, { released: 2 })
    assert.deepEqual((await Promise.all(joins)).map(r => r.status), [200, 200])
    assert.equal(await state(listing), 'pending', 'other faults stay held')
    await control(server, 'POST', `/faults/${fail}/release`)
    assert.equal((await listing).status, 502)
    assert.equal((await control(server, 'POST', '/faults/no-such-fault/release')).status, 404)
  })

  test('clearing or resetting lets held requests go and removes every fault', async () => {
    const held = await fault({ method: '*', path: '*', hold: true })
    // Unauthenticated: the reset ends every session.
    const pending = call(server.url, '/api/v1/system/status')
    await heldBy(held, 1)
    await reset()
    assert.equal((await pending).status, 200)
    assert.deepEqual((await control(server, 'GET', '/faults')).body, { faults: [] })
  })

  test('a "/ws" fault refuses the socket handshake, API faults leave it alone', async () => {
    const token = await as('ayse')
    await fault({ method: '*', path: '*', status: 500 })
    await fault({ method: 'GET', path: '/ws', status: 503 })
    const refused = new Socket(server.wsUrl, token)
    assert.equal((await refused.closed).code, 1006)
    await control(server, 'DELETE', '/faults')
    const socket = new Socket(server.wsUrl, token)
    await socket.next('connected')
    socket.close()
  })

  test('malformed faults are refused', async () => {
    const bodies = [
      { method: 'FLY', path: '/x', status: 500 },
      { method: 'GET', path: 'x', status: 500 },
      { method: 'GET', path: '/x' },
      { method: 'GET', path: '/x', status: 99 },
      { method: 'GET', path: '/x', delayMs: -1 },
      { method: 'GET', path: '/x', hold: 'yes' },
      { method: 'GET', path: '/x', status: 500, times: 0 },
    ]
    for (const body of bodies) assert.equal((await control(server, 'POST', '/faults', body)).status, 400, JSON.stringify(body))
  })
})
