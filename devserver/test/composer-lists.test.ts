import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, connect, demoUsers, serve } from './helpers.ts'

const U = DEMO_USERS
const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const GENERAL = seedId('conv:acme:general')
const DESIGN = seedId('conv:acme:design')

// What the composer's suggestion lists are built from.
describe('composer suggestions', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)

  beforeEach(reset)

  test('commands: built-in ones, plus those of plugins installed where the user works', async () => {
    const names = async (who: 'ayse' | 'deniz') => {
      const res = await api(who, 'GET', '/commands')
      assert.equal(res.status, 200)
      for (const c of res.body.commands) {
        assert.match(c.name, /^[a-z][a-z0-9-]*$/, 'names go without the slash')
        assert.ok(typeof c.description === 'string' && c.description !== '', c.name)
      }
      return res.body.commands.map((c: { name: string }) => c.name)
    }
    const ayse = await names('ayse')
    assert.ok(ayse.includes('giphy') && ayse.includes('away'))
    assert.equal(new Set(ayse).size, ayse.length, 'no name twice')
    assert.ok(ayse.includes('showcase'), 'the showcase plugin of Acme Studio')
    for (const p of server.app.store.plugins.values()) p.enabled = false
    assert.ok(!(await names('ayse')).includes('showcase'), 'a disabled plugin offers none')
    assert.equal((await call(server.url, '/api/v1/commands')).status, 401)
  })

  test('running a command: availability for the user, messages where it was run, errors as text', async () => {
    const run = (who: 'ayse' | 'chloe' | 'deniz', conversationId: string, body: unknown) => api(who, 'POST', `/conversations/${conversationId}/commands`, body)
    const last = () => server.app.store.timeline(GENERAL).at(-1)!
    const ben = await connect(server, await as('ben'))
    assert.deepEqual((await run('ayse', GENERAL, { command: '/away' })).body, { response: 'You are now away.' })
    assert.equal((await ben.next('presence')).payload.status, 'away')

    assert.deepEqual((await run('ayse', GENERAL, { command: '/me is reviewing the_copy' })).body, { messageSent: true })
    assert.deepEqual([last().senderId, last().content], [U.ayse.id, '_is reviewing the\\_copy_'])
    await run('ayse', GENERAL, { command: '/SHRUG fine' })
    assert.equal(last().content, 'fine ¯\\\\\\_(ツ)\\_/¯')
    await run('ayse', GENERAL, { command: '/giphy night cat' })
    assert.match(last().content, /^!\[GIF\]\(http:\/\/.+\/api\/v1\/gifs\/media\/cat-night\.gif\)$/)
    const parent = server.app.store.timeline(GENERAL).at(-2)!
    await run('ayse', GENERAL, { command: '/shrug', parentMessageId: parent.id })
    assert.equal(server.app.store.messages.get([...server.app.store.messages.keys()].at(-1)!)!.replyToId, parent.id, 'in the thread it was run in')
    await run('chloe', seedId('conv:acme:korvaz-desktop'), { command: '/showcase' })
    assert.match(server.app.store.timeline(seedId('conv:acme:korvaz-desktop')).at(-1)!.content, /^📦 \*\*#korvaz-desktop\*\*/)

    const refusals: Array<['ayse' | 'chloe' | 'deniz', string, unknown, number]> = [
      ['ayse', GENERAL, { command: '/nosuch' }, 400],
      ['ayse', GENERAL, { command: '//away' }, 400],
      ['ayse', GENERAL, { command: '/shrug', parentMessageId: 'nope' }, 400],
      ['ayse', seedId('conv:hikers:general'), { command: '/showcase' }, 400], // not installed there
      ['chloe', seedId('conv:acme:announcements'), { command: '/shrug' }, 403],
      ['deniz', DESIGN, { command: '/away' }, 404],
    ]
    for (const [who, conversationId, body, status] of refusals) assert.equal((await run(who, conversationId, body)).status, status, JSON.stringify(body))
    assert.deepEqual((await run('ayse', GENERAL, { command: '/giphy zebra' })).body, { response: 'No GIF found for "zebra".' })
  })

  test('mention groups of a workspace, for its members only, counting active members', async () => {
    const res = await api('chloe', 'GET', `/workspaces/${ACME}/mention-groups`)
    assert.equal(res.status, 200)
    assert.deepEqual(
      res.body.mentionGroups.map((g: { handle: string, name: string, memberCount: number }) => [g.handle, g.name, g.memberCount]),
      [['backend', 'Backend team', 2], ['design', 'Design team', 2]], // Emre in backend is deactivated
    )
    assert.ok(res.body.mentionGroups.every((g: { id: string, description: string }) => g.id && g.description))
    assert.deepEqual((await api('ayse', 'GET', `/workspaces/${HIKERS}/mention-groups`)).body.mentionGroups, [])
    assert.equal((await api('chloe', 'GET', `/workspaces/${HIKERS}/mention-groups`)).status, 404, 'not a member there')
  })

  test('"@handle" in a message calls on the group\'s members, in the timeline and in counts', async () => {
    const chloe = await connect(server, await as('chloe'))
    const ben = await connect(server, await as('ben'))
    const sent = await api('ayse', 'POST', `/conversations/${GENERAL}/messages`, { content: 'Hi @Design, mail@design.test and @designers are not it.' })
    assert.deepEqual(sent.body.message.groupMentions, ['design'])
    for (const socket of [chloe, ben]) assert.equal((await socket.next('mention')).payload.message_id, sent.body.message.id)
    assert.deepEqual((await api('ayse', 'POST', `/conversations/${GENERAL}/messages`, { content: 'Nobody: @designers @backend2' })).body.message.groupMentions, [])

    const edited = await api('ayse', 'PUT', `/messages/${sent.body.message.id}`, { content: 'Hi @backend' })
    assert.deepEqual(edited.body.message.groupMentions, ['backend'])
  })

  test('mentionable people are the conversation\'s active members, for its readers', async () => {
    const res = await api('chloe', 'GET', `/conversations/${DESIGN}/members/mentionable`)
    assert.equal(res.status, 200)
    assert.deepEqual(res.body.users.map((u: { id: string }) => u.id).sort(), [U.ayse.id, U.ben.id, U.chloe.id].sort())
    assert.deepEqual(Object.keys(res.body.users[0]).sort(), ['avatarUrl', 'displayName', 'id', 'username'])
    const general = (await api('ayse', 'GET', `/conversations/${GENERAL}/members/mentionable`)).body.users.map((u: { id: string }) => u.id)
    assert.ok(general.includes(U.deniz.id) && !general.includes(U.emre.id), 'the guest member yes, the deactivated one no')
    assert.equal((await api('deniz', 'GET', `/conversations/${DESIGN}/members/mentionable`)).status, 404)
  })

  test('the channel directory lists public channels with isMember', async () => {
    await api('chloe', 'POST', `/conversations/${seedId('conv:acme:random')}/leave`, {})
    const res = await api('chloe', 'GET', `/workspaces/${ACME}/channels/browse?limit=100`)
    const byName = Object.fromEntries(res.body.channels.map((c: { name: string, isMember: boolean }) => [c.name, c.isMember]))
    assert.equal(byName['random'], false)
    assert.equal(byName['general'], true)
    assert.equal(byName['design'], undefined, 'private channels are not listed')
    assert.ok(res.body.channels.every((c: { id: string, slug: string }) => c.id && c.slug))
  })
})
