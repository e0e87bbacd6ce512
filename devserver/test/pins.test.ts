import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS } from '../src/store/seed.ts'
import { call, connect, demoUsers, serve, type DemoUser } from './helpers.ts'

const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')

describe('pins', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const send = async (who: DemoUser, conversationId: string, content: string) =>
    (await api(who, 'POST', `/conversations/${conversationId}/messages`, { content })).body.message
  const pinIds = async (who: DemoUser, conversationId: string) =>
    (await api(who, 'GET', `/conversations/${conversationId}/pins`)).body.pins.map((p: { message: { id: string } }) => p.message.id)

  beforeEach(reset)

  test('admins pin and unpin; subscribers hear it, the author gets an activity, the list is newest first', async () => {
    const chloe = await connect(server, await as('chloe'))
    chloe.send('subscribe', { conversation_id: RANDOM })
    await chloe.next('subscribed')
    const first = await send('chloe', RANDOM, 'Lunch poll results are in')
    const second = await send('ayse', RANDOM, 'My own note')

    assert.equal((await api('ayse', 'POST', `/messages/${first.id}/pin`)).status, 204)
    assert.deepEqual((await chloe.next('message_pinned')).payload, {
      conversation_id: RANDOM, message_id: first.id,
      pinned_at: server.app.clock.iso(server.app.store.messages.get(first.id)!.pinnedAt!), pinned_by: { id: U.ayse.id, display_name: 'Ayşe Kaya' },
    })
    const pinned = (await chloe.next('activity')).payload
    assert.deepEqual([pinned.type, pinned.actor_id, pinned.message_id], ['pin', U.ayse.id, first.id])

    // Again: nothing changes and nobody hears of it. Pinning one's own message gives no activity.
    assert.equal((await api('ayse', 'POST', `/messages/${first.id}/pin`)).status, 204)
    assert.ok(await chloe.stays('message_pinned', 100))
    await new Promise(resolve => setTimeout(resolve, 5)) // distinct pin times
    assert.equal((await api('ayse', 'POST', `/messages/${second.id}/pin`)).status, 204)
    assert.equal((await chloe.next('message_pinned')).payload.message_id, second.id)

    const { pins } = (await api('chloe', 'GET', `/conversations/${RANDOM}/pins`)).body
    assert.deepEqual(pins.map((p: { message: { id: string } }) => p.message.id), [second.id, first.id])
    assert.deepEqual([pins[0].pinnedBy.displayName, pins[0].message.sender.id, pins[0].message.isPinned], ['Ayşe Kaya', U.ayse.id, true])
    assert.equal((await api('chloe', 'GET', `/messages/${first.id}`)).body.message.isPinned, true)

    assert.equal((await api('ben', 'DELETE', `/messages/${first.id}/pin`)).status, 204)
    assert.deepEqual((await chloe.next('message_unpinned')).payload, { conversation_id: RANDOM, message_id: first.id })
    const unpinned = (await chloe.next('activity')).payload
    assert.deepEqual([unpinned.type, unpinned.actor_id], ['unpin', U.ben.id])
    assert.deepEqual(await pinIds('ayse', RANDOM), [second.id])
    assert.equal((await api('ben', 'DELETE', `/messages/${first.id}/pin`)).status, 204)
    assert.ok(await chloe.stays('message_unpinned', 100))
    assert.equal((await api('chloe', 'GET', `/messages/${first.id}`)).body.message.isPinned, false)
    const { activities } = (await api('ayse', 'GET', `/workspaces/${server.app.store.conversations.get(RANDOM)!.workspaceId}/activities`)).body
    assert.equal(activities.some((a: { type: string }) => a.type === 'pin'), false, 'no activity for pinning one\'s own message')
  })

  test('refusals', async () => {
    const inRandom = await send('chloe', RANDOM, 'Not for guests')
    const inGeneral = await send('chloe', GENERAL, 'Hello everyone')
    const cases: Array<[DemoUser, string, string, number]> = [
      ['chloe', 'POST', `/messages/${inGeneral.id}/pin`, 403], // a member, not an admin
      ['chloe', 'DELETE', `/messages/${inGeneral.id}/pin`, 403],
      ['deniz', 'POST', `/messages/${inRandom.id}/pin`, 404], // the guest cannot read #random
      ['ayse', 'POST', '/messages/nope/pin', 404],
      ['deniz', 'GET', `/conversations/${RANDOM}/pins`, 404],
    ]
    for (const [who, method, path, status] of cases) {
      assert.equal((await api(who, method, path)).status, status, `${who} ${method} ${path}`)
    }
    assert.equal((await call(server.url, `/api/v1/messages/${inGeneral.id}/pin`, { method: 'POST' })).status, 401)
    assert.equal(server.app.store.messages.get(inGeneral.id)!.pinnedAt, null)
    // A deleted pinned message leaves the list.
    await api('ayse', 'POST', `/messages/${inGeneral.id}/pin`)
    assert.ok((await pinIds('deniz', GENERAL)).includes(inGeneral.id))
    await api('chloe', 'DELETE', `/messages/${inGeneral.id}`)
    assert.equal((await pinIds('deniz', GENERAL)).includes(inGeneral.id), false)
  })

  test('the demo pins the welcome and the release checklist in #general', async () => {
    const pins = (await api('deniz', 'GET', `/conversations/${GENERAL}/pins`)).body.pins
    assert.deepEqual(pins.map((p: { message: { content: string }, pinnedBy: { displayName: string } }) => [p.message.content.split(/[!:]/)[0], p.pinnedBy.displayName]),
      [['Release checklist for **0.3**', 'Ben Okafor'], ['Welcome to **Acme Studio**', 'Ayşe Kaya']])
  })
})
