import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { linksIn } from '../src/api/shared-items.ts'
import { addAttachment } from '../src/store/builders.ts'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { connect, control, demoUsers, serve, type DemoUser } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const U = DEMO_USERS
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DESIGN = seedId('conv:acme:design')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')
const DM = seedId('conv:acme:dm:ayse-ben')

describe('sending messages', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)
  const send = (who: DemoUser, conversationId: string, body: unknown) => api(who, 'POST', `/conversations/${conversationId}/messages`, body)
  const store = () => server.app.store
  const upload = (uploaderId: string) => addAttachment(store(), {
    uploaderId, filename: 'plan.txt', mimeType: 'text/plain', data: Buffer.from('the plan'), createdAt: server.app.clock.now(),
  })

  beforeEach(reset)

  test('who may post where', async () => {
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    const cases: Array<[DemoUser, string, number, string?]> = [
      ['deniz', RANDOM, 404], // cannot read it
      ['chloe', RANDOM, 403, 'Join the conversation to post in it'], // reads it, has not joined
      ['chloe', ANNOUNCEMENTS, 403, 'Only admins can post in this channel'],
      ['ben', ANNOUNCEMENTS, 201], // workspace admin
      ['deniz', GENERAL, 201],
      ['ayse', 'no-such-id', 404],
    ]
    for (const [who, id, status, error] of cases) {
      const res = await send(who, id, { content: 'hello' })
      assert.equal(res.status, status, `${who} in ${id}`)
      if (error) assert.equal(res.body.error, error)
    }
    store().users.get(U.ben.id)!.deactivatedAt = server.app.clock.now()
    assert.equal((await send('ayse', DM, { content: 'still there?' })).status, 403)
  })

  test('what a message may carry', async () => {
    const elsewhere = store().timeline(RANDOM)[0]!.id
    const someoneElses = upload(U.ben.id).id
    const unfinished = upload(U.ayse.id)
    unfinished.totalChunks = 2
    const refusals: Array<[string, unknown, string]> = [
      ['no content', {}, 'content'],
      ['blank content', { content: '  \n ' }, 'content'],
      ['too long', { content: 'x'.repeat(16001) }, 'content'],
      ['unknown format', { content: 'x', format: 'html' }, 'format'],
      ['quote from another conversation', { content: 'x', quotedMessageId: elsewhere }, 'quotedMessageId'],
      ['unknown quote', { content: 'x', quotedMessageId: 'nope' }, 'quotedMessageId'],
      ['attachment ids not a list', { content: 'x', attachmentIds: 'a' }, 'attachmentIds'],
      ['unknown upload', { content: 'x', attachmentIds: ['nope'] }, 'attachmentIds'],
      ['someone else\'s upload', { content: 'x', attachmentIds: [someoneElses] }, 'attachmentIds'],
      ['an upload still missing chunks', { content: 'x', attachmentIds: [unfinished.id] }, 'attachmentIds'],
    ]
    for (const [name, body, field] of refusals) {
      const res = await send('ayse', GENERAL, body)
      assert.equal(res.status, 400, name)
      assert.equal(res.body.errors[0].field, field, name)
    }
    assert.equal((await send('ayse', GENERAL, { content: 'é'.repeat(16000) })).status, 201, 'the limit counts characters')

    const mine = upload(U.ayse.id)
    const res = await send('ayse', GENERAL, { content: 'The plan', format: 'plain', attachmentIds: [mine.id] })
    assert.equal(res.status, 201)
    const [file] = res.body.message.attachments
    assert.deepEqual([file.id, file.filename, file.sizeBytes, res.body.message.format], [mine.id, 'plan.txt', 8, 'plain'])
    assert.equal(await (await fetch(file.downloadUrl)).text(), 'the plan')
    assert.equal((await send('ayse', GENERAL, { content: 'again', attachmentIds: [mine.id] })).status, 400, 'an upload goes with one message')
  })

  test('a sent message reaches subscribers, calls on the mentioned and counts as unread', async () => {
    const chloe = await connect(server, await as('chloe'))
    const ben = await connect(server, await as('ben'))
    chloe.send('subscribe', { conversation_id: GENERAL })
    await chloe.next('subscribed')
    const quoted = store().timeline(GENERAL).at(-1)!.id
    const res = await send('ayse', GENERAL, { content: `@[${U.chloe.id}] have a look`, quotedMessageId: quoted })
    assert.equal(res.status, 201)
    const message = res.body.message
    assert.deepEqual([message.senderId, message.quotedMessageId, message.mentions], [U.ayse.id, quoted, [U.chloe.id]])
    assert.equal((await chloe.next('message')).payload.id, message.id)
    assert.equal((await chloe.next('mention')).payload.message_id, message.id)
    assert.ok(await ben.stays('mention'))
    const counts = (await api('chloe', 'GET', `/workspaces/${ACME}/unread-counts`)).body
    assert.deepEqual([counts.unreadCounts[GENERAL], counts.mentionCounts[GENERAL]], [1, 1])
    const listed = (await api('ben', 'GET', `/workspaces/${ACME}/conversations`)).body.conversations.find((c: { id: string }) => c.id === GENERAL)
    assert.deepEqual([listed.lastMessage.id, listed.lastMessage.senderName], [message.id, 'Ayşe Kaya'])
  })

  test('long messages go out truncated; readers complete them from the message endpoint', async (t) => {
    await control(server, 'PATCH', '/config', { truncateMessagesAbove: 10 })
    t.after(() => control(server, 'PATCH', '/config', { truncateMessagesAbove: null }))
    const chloe = await connect(server, await as('chloe'))
    chloe.send('subscribe', { conversation_id: GENERAL })
    await chloe.next('subscribed')
    const long = `${'ü'.repeat(9)}😀 and the rest of it`
    const message = (await send('ayse', GENERAL, { content: long })).body.message
    const live = (await chloe.next('message')).payload
    assert.deepEqual([live.id, live.content, live.truncated], [message.id, `${'ü'.repeat(9)}😀`, true])
    const full = await api('chloe', 'GET', `/messages/${message.id}`)
    assert.deepEqual([full.status, full.body.message.content], [200, long])
    assert.equal((await send('ayse', GENERAL, { content: 'short' })).status, 201)
    assert.equal((await chloe.next('message')).payload.truncated, undefined)
    // Only readers of the conversation get it.
    const dm = store().timeline(DM).at(-1)!.id
    assert.equal((await api('chloe', 'GET', `/messages/${dm}`)).status, 404)
    assert.equal((await api('chloe', 'GET', '/messages/no-such-id')).status, 404)
  })
})

describe('shared links and files', async () => {
  const server = await serve({ testMode: true })
  const { api, reset } = demoUsers(server)

  beforeEach(reset)

  test('links are web addresses only, cut from the text around them', () => {
    const cases: Array<[string, string[]]> = [
      ['See https://a.test/x, then [docs](https://b.test/y).', ['https://a.test/x', 'https://b.test/y']],
      ['Not javascript:alert(1) nor ftp://c.test nor mailto:x@y.test', []],
      ['<https://d.test/a?b=1&c=2> and "http://e.test"!', ['https://d.test/a?b=1&c=2', 'http://e.test']],
      ['https:// alone', []],
    ]
    for (const [text, links] of cases) assert.deepEqual(linksIn(text), links, text)
  })

  test('a conversation\'s links, newest first, in pages', async () => {
    for (const n of [1, 2, 3]) {
      await control(server, 'POST', '/clock', { advanceMs: 1000 })
      assert.equal((await api('ben', 'POST', `/conversations/${DESIGN}/messages`, { content: `v${n}: https://korvaz.test/v${n}` })).status, 201)
    }
    const page = async (query: string) => (await api('chloe', 'GET', `/conversations/${DESIGN}/links${query}`)).body
    const first = await page('?limit=2')
    assert.deepEqual(first.links.map((l: { url: string }) => l.url), ['https://korvaz.test/v3', 'https://korvaz.test/v2'])
    assert.deepEqual([first.total, first.hasMore], [4, true])
    const rest = await page('?limit=2&offset=2')
    assert.deepEqual(rest.links.map((l: { url: string }) => l.url), ['https://korvaz.test/v1', 'https://korvaz.test/design/icons'])
    assert.equal(rest.hasMore, false)
    const link = first.links[0]
    assert.deepEqual([link.sender.displayName, link.conversationId, typeof link.messageId, typeof link.createdAt], ['Ben Okafor', DESIGN, 'string', 'string'])
    assert.equal((await api('deniz', 'GET', `/conversations/${DESIGN}/links`)).status, 404)
    for (const query of ['?limit=0', '?offset=-1', '?limit=x']) assert.equal((await api('chloe', 'GET', `/conversations/${DESIGN}/links${query}`)).status, 400, query)
  })

  test('files of the conversations the user may read, filtered and paged', async () => {
    const names = async (who: DemoUser, query = '') => {
      const res = await api(who, 'GET', `/workspaces/${ACME}/files${query}`)
      assert.equal(res.status, 200, `${who} ${query}`)
      return res.body.files.map((f: { filename: string }) => f.filename)
    }
    const SHOTS = [1, 2, 3, 4, 5].map(n => `screenshot-${n}.png`) // #korvaz-desktop's image grid, newest
    assert.deepEqual(await names('chloe'), [...SHOTS, 'toolbar-icons.png', 'release-notes-0.3.md'])
    assert.deepEqual(await names('deniz'), ['release-notes-0.3.md'], 'a guest sees only their channels')
    const cases: Array<[string, string[]]> = [
      ['?type=image', [...SHOTS, 'toolbar-icons.png']],
      ['?type=document', ['release-notes-0.3.md']],
      ['?search=NOTES', ['release-notes-0.3.md']],
      [`?conversationId=${DESIGN}`, ['toolbar-icons.png']],
      ['?limit=1&offset=6', ['release-notes-0.3.md']],
    ]
    for (const [query, expected] of cases) assert.deepEqual(await names('chloe', query), expected, query)
    assert.equal((await api('deniz', 'GET', `/workspaces/${ACME}/files?conversationId=${DESIGN}`)).status, 404)
    assert.equal((await api('chloe', 'GET', `/workspaces/${ACME}/files?type=spreadsheet`)).status, 400)

    const [icons] = (await api('chloe', 'GET', `/workspaces/${ACME}/files?type=image&conversationId=${DESIGN}`)).body.files
    assert.deepEqual([icons.mimeType, icons.uploader.displayName, icons.conversationId], ['image/png', 'Ben Okafor', DESIGN])
    const download = await fetch(icons.downloadUrl)
    assert.deepEqual([download.status, download.headers.get('content-type'), (await download.arrayBuffer()).byteLength], [200, 'image/png', icons.sizeBytes])
  })
})
