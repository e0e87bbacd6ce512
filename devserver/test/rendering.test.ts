import assert from 'node:assert/strict'
import { crc32, inflateSync } from 'node:zlib'
import { describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { DEMO_USERS, DEMO_WORKSPACES } from '../src/store/seed.ts'
import { call, control, demoUsers, serve } from './helpers.ts'

const ACME = DEMO_WORKSPACES.acme
const HIKERS = DEMO_WORKSPACES.hikers
const DESKTOP = seedId('conv:acme:korvaz-desktop')

// Width, height and pixel rows of a PNG, read the long way round.
function decodePng(data: Buffer): { width: number, height: number, rows: Buffer } {
  assert.deepEqual([...data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  let at = 8
  let header: Buffer | undefined
  const idat: Buffer[] = []
  while (at < data.length) {
    const length = data.readUInt32BE(at)
    const type = data.subarray(at + 4, at + 8).toString('latin1')
    const body = data.subarray(at + 8, at + 8 + length)
    assert.equal(data.readUInt32BE(at + 8 + length), crc32(data.subarray(at + 4, at + 8 + length)), `${type} checksum`)
    if (type === 'IHDR') header = body
    if (type === 'IDAT') idat.push(body)
    at += 12 + length
  }
  assert.ok(header)
  return { width: header.readUInt32BE(0), height: header.readUInt32BE(4), rows: inflateSync(Buffer.concat(idat)) }
}

async function fetchBytes(url: string) {
  const res = await fetch(url)
  return { status: res.status, type: res.headers.get('content-type'), data: Buffer.from(await res.arrayBuffer()) }
}

describe('custom emoji and emoji packs', async () => {
  const server = await serve({ testMode: true })
  const { api } = demoUsers(server)

  test('workspace members list the custom emoji, whose pictures are served', async () => {
    const res = await api('deniz', 'GET', `/workspaces/${ACME}/emojis`) // a guest sees them too
    assert.equal(res.status, 200)
    assert.deepEqual(res.body.emojis.map((e: { name: string, alias: string | null }) => [e.name, e.alias]), [['party_parrot', 'parrot'], ['shipit', null]])
    for (const emoji of res.body.emojis) {
      assert.equal(emoji.workspaceId, ACME)
      assert.equal(emoji.createdById, DEMO_USERS.ben.id)
      const image = await fetchBytes(emoji.imageUrl)
      assert.equal(image.status, 200)
      assert.equal(image.type, 'image/png')
      const png = decodePng(image.data)
      assert.deepEqual([png.width, png.height, png.rows.length], [32, 32, 32 * (1 + 32 * 4)])
    }
  })

  test('the list is refused outside the workspace like the workspace itself', async () => {
    const cases: Array<[string, string | null, number]> = [
      ['chloe', HIKERS, 404], // not a member
      ['ayse', seedId('workspace:nowhere'), 404],
      ['ayse', HIKERS, 200], // a member, no custom emoji
    ]
    for (const [who, ws, status] of cases) {
      const res = await api(who as 'ayse', 'GET', `/workspaces/${ws}/emojis`)
      assert.equal(res.status, status, `${who} in ${ws}`)
      if (status === 200) assert.deepEqual(res.body, { emojis: [] })
      else assert.equal(res.body.error, 'Workspace not found')
    }
    assert.equal((await call(server.url, `/api/v1/workspaces/${ACME}/emojis`)).status, 401)
  })

  test('packs are empty until test control sets them, and a reset empties them again', async () => {
    assert.deepEqual((await api('ayse', 'GET', '/emoji-packs')).body, { packs: [] })
    const packs = [
      { type: 'lottie', baseUrl: 'https://cdn.example/packs/a/', emojis: { '👍': 'thumbs.json' } },
      { type: 'lottie', baseUrl: 'https://elsewhere.example/', emojis: { '👋': 'wave.json' } },
    ]
    const set = await control(server, 'PUT', '/emoji-packs', { packs })
    assert.equal(set.status, 200)
    assert.deepEqual(set.body, { packs })
    assert.deepEqual((await api('chloe', 'GET', '/emoji-packs')).body, { packs })
    assert.equal((await call(server.url, '/api/v1/emoji-packs')).status, 401)

    const refused = [{}, { packs: {} }, { packs: [{ type: 'lottie', baseUrl: 'https://x/' }] }, { packs: [{ type: 'lottie', baseUrl: 'https://x/', emojis: { '👍': 1 } }] }]
    for (const body of refused) assert.equal((await control(server, 'PUT', '/emoji-packs', body)).status, 400, JSON.stringify(body))
    assert.deepEqual((await api('ayse', 'GET', '/emoji-packs')).body, { packs }, 'a refused setting changes nothing')

    await control(server, 'POST', '/reset')
    const { api: fresh } = demoUsers(server)
    assert.deepEqual((await fresh('ayse', 'GET', '/emoji-packs')).body, { packs: [] })
  })
})

describe('test messages with attachments and group mentions', async () => {
  const server = await serve({ testMode: true })
  const { api } = demoUsers(server)
  const GENERAL = seedId('conv:acme:general')
  const bytes = Buffer.from('%PDF-1.4 not really\n')

  test('files are stored as attachments of the message and served back', async () => {
    const res = await control(server, 'POST', '/messages', {
      conversationId: GENERAL, senderId: DEMO_USERS.ben.id, content: 'Files for @design', groupMentions: ['design', 'design'],
      attachments: [
        { filename: 'brief.pdf', mimeType: 'application/pdf', bytes: bytes.toString('base64') },
        { filename: 'big.bin', mimeType: 'application/octet-stream', sizeBytes: 2048 },
      ],
    })
    assert.equal(res.status, 201)
    const { message } = res.body
    assert.deepEqual(message.groupMentions, ['design'])
    assert.deepEqual(message.attachments.map((a: { filename: string, sizeBytes: number }) => [a.filename, a.sizeBytes]), [['brief.pdf', bytes.length], ['big.bin', 2048]])

    const listed = (await api('ayse', 'GET', `/conversations/${GENERAL}/messages`)).body.messages.find((m: { id: string }) => m.id === message.id)
    assert.deepEqual(listed.attachments, message.attachments)
    const [pdf, big] = await Promise.all(message.attachments.map((a: { downloadUrl: string }) => fetchBytes(a.downloadUrl)))
    assert.deepEqual([pdf!.status, pdf!.type, pdf!.data], [200, 'application/pdf', bytes])
    assert.deepEqual([big!.status, big!.type, big!.data.length], [200, 'application/octet-stream', 2048])
  })

  test('malformed files or group mentions are refused and nothing is stored', async () => {
    const DESIGN = seedId('conv:acme:design') // a short history, all of it on one page
    const before = (await api('ayse', 'GET', `/conversations/${DESIGN}/messages`)).body.messages.length
    const file = { filename: 'a.png', mimeType: 'image/png' }
    const cases: Array<[string, unknown]> = [
      ['attachments not a list', { attachments: file }],
      ['no filename', { attachments: [{ mimeType: 'image/png' }] }],
      ['bad type', { attachments: [{ ...file, mimeType: 'text/html; charset=utf-8' }] }],
      ['not base64', { attachments: [{ ...file, bytes: '<svg onload=x>' }] }],
      ['size differs from bytes', { attachments: [{ ...file, bytes: 'AAAA', sizeBytes: 4 }] }],
      ['negative size', { attachments: [{ ...file, sizeBytes: -1 }] }],
      ['too large without bytes', { attachments: [{ ...file, sizeBytes: 64 * 1024 * 1024 }] }],
      ['group mentions not names', { groupMentions: 'design' }],
    ]
    for (const [label, extra] of cases) {
      const res = await control(server, 'POST', '/messages', { conversationId: DESIGN, senderId: DEMO_USERS.ben.id, content: 'x', ...extra as object })
      assert.equal(res.status, 400, label)
    }
    assert.equal((await api('ayse', 'GET', `/conversations/${DESIGN}/messages`)).body.messages.length, before)
  })

  test('the demo #korvaz-desktop carries an image grid of five real pictures', async () => {
    const { messages } = (await api('ayse', 'GET', `/conversations/${DESKTOP}/messages`)).body
    const grid = messages.find((m: { attachments: unknown[] }) => m.attachments.length === 5)
    assert.ok(grid)
    for (const a of grid.attachments) {
      const image = await fetchBytes(a.downloadUrl)
      assert.equal(image.type, 'image/png')
      assert.equal(image.data.length, a.sizeBytes)
      const png = decodePng(image.data)
      assert.deepEqual([png.width, png.height, png.rows.length], [160, 100, 100 * (1 + 160 * 4)])
    }
  })
})
