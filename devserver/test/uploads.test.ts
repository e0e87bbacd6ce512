import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { beforeEach, describe, test } from 'node:test'
import { CHUNK_SIZE } from '../src/api/uploads.ts'
import { seedId } from '../src/store/ids.ts'
import { control, demoUsers, serve, type Answer, type DemoUser } from './helpers.ts'

const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

// The smallest Windows program header: "MZ", and "PE\0\0" where 0x3C points.
function windowsProgram(): Buffer {
  const b = Buffer.alloc(256)
  b.write('MZ', 0, 'latin1')
  b.writeUInt32LE(0x80, 0x3c)
  b.write('PE\0\0', 0x80, 'latin1')
  return b
}

// Bytes that differ along the file, so that a chunk out of place shows.
function pattern(size: number): Buffer {
  const b = Buffer.alloc(size)
  for (let i = 0; i < size; i += 4) b.writeUInt32LE(i, i)
  return b
}

const sha = (b: Buffer | ArrayBuffer) => createHash('sha256').update(Buffer.from(b as ArrayBuffer)).digest('hex')

describe('uploads', async () => {
  const server = await serve({ testMode: true })
  const { as, api, reset } = demoUsers(server)

  async function post(who: DemoUser, path: string, parts: Record<string, string | { data: Buffer, name: string, type?: string }>): Promise<Answer> {
    const form = new FormData()
    for (const [key, value] of Object.entries(parts)) {
      if (typeof value === 'string') form.append(key, value)
      else form.append(key, new Blob([new Uint8Array(value.data)], { type: value.type ?? '' }), value.name)
    }
    const res = await fetch(`${server.url}/api/v1${path}`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${await as(who)}` } })
    const text = await res.text()
    return { status: res.status, headers: res.headers, body: (res.headers.get('content-type') ?? '').includes('json') ? JSON.parse(text) : text }
  }
  const simple = (who: DemoUser, conversationId: string, data: Buffer, name: string, type?: string) =>
    post(who, `/conversations/${conversationId}/uploads/simple`, { file: { data, name, ...(type ? { type } : {}) } })
  const start = (who: DemoUser, conversationId: string, body: unknown) => api(who, 'POST', `/conversations/${conversationId}/uploads`, body)
  const chunk = (who: DemoUser, uploadId: string, index: number, data: Buffer) =>
    post(who, `/uploads/${uploadId}/chunks`, { chunk: { data, name: `chunk-${index}`, type: 'application/octet-stream' }, chunkIndex: String(index) })
  const send = (who: DemoUser, conversationId: string, body: unknown) => api(who, 'POST', `/conversations/${conversationId}/messages`, body)

  beforeEach(reset)

  test('a small file in one request, served with its stored type and sent with a message', async () => {
    const res = await simple('ayse', GENERAL, Buffer.from('# Plan\n'), 'plan.md', 'text/markdown; charset=utf-8')
    assert.equal(res.status, 201)
    const { attachment } = res.body
    assert.match(attachment.id, UUID)
    assert.deepEqual([attachment.filename, attachment.mimeType, attachment.sizeBytes], ['plan.md', 'text/markdown', 7])
    const file = await fetch(`${server.url}/api/v1/attachments/${attachment.id}`)
    assert.deepEqual(
      [file.status, file.headers.get('content-type'), file.headers.get('x-content-type-options'), await file.text()],
      [200, 'text/markdown', 'nosniff', '# Plan\n'],
    )
    assert.equal(file.headers.get('content-security-policy'), null)

    // Only the uploader's own upload, in the conversation it was made for.
    assert.equal((await send('ben', GENERAL, { content: 'mine?', attachmentIds: [attachment.id] })).status, 400)
    assert.equal((await send('ayse', RANDOM, { content: 'here?', attachmentIds: [attachment.id] })).status, 400)
    assert.equal((await send('ayse', GENERAL, { content: '' })).status, 400, 'text is needed without files')
    const ok = await send('ayse', GENERAL, { content: '', format: 'plain', attachmentIds: [attachment.id] })
    assert.equal(ok.status, 201, 'files may go alone')
    assert.deepEqual([ok.body.message.content, ok.body.message.attachments.map((a: { id: string }) => a.id)], ['', [attachment.id]])

    // A page someone uploads opens sandboxed, without scripts on the API's origin.
    const page = (await simple('ayse', GENERAL, Buffer.from('<script>alert(1)</script>'), 'page.html', 'text/html')).body.attachment
    const served = await fetch(`${server.url}/api/v1/attachments/${page.id}`)
    assert.match(served.headers.get('content-security-policy') ?? '', /sandbox/)
  })

  test('refusals of single uploads carry the words the client sorts them by', async () => {
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    const files = server.app.store.attachments.size
    const cases: Array<[string, DemoUser, string, Buffer, string, string | undefined, number, RegExp?]> = [
      ['program by type', 'ayse', GENERAL, Buffer.from('x'), 'tool.bin', 'application/x-msdownload', 400, /not allowed/],
      ['program by name', 'ayse', GENERAL, Buffer.from('x'), 'SETUP.EXE', 'application/octet-stream', 400, /not allowed/],
      ['batch file', 'ayse', GENERAL, Buffer.from('echo'), 'run.bat', undefined, 400, /not allowed/],
      ['program posing as a picture', 'ayse', GENERAL, windowsProgram(), 'cat.png', 'image/png', 400, /not allowed/],
      ['2 MiB is chunked', 'ayse', GENERAL, Buffer.alloc(CHUNK_SIZE), 'big.bin', undefined, 413, /exceeds/],
      ['far too big', 'ayse', GENERAL, Buffer.alloc(CHUNK_SIZE + 200 * 1024), 'huge.bin', undefined, 413, /exceeds/],
      ['guest outside their channels', 'deniz', RANDOM, Buffer.from('x'), 'a.txt', 'text/plain', 404],
      ['reader who has not joined', 'chloe', RANDOM, Buffer.from('x'), 'a.txt', 'text/plain', 403],
      ['admins-only channel', 'chloe', ANNOUNCEMENTS, Buffer.from('x'), 'a.txt', 'text/plain', 403],
    ]
    for (const [name, who, conversationId, data, filename, type, status, error] of cases) {
      const res = await simple(who, conversationId, data, filename, type)
      assert.equal(res.status, status, name)
      if (error) assert.match(res.body.error, error, name)
    }
    assert.equal((await post('ayse', `/conversations/${GENERAL}/uploads/simple`, { other: 'x' })).status, 400, 'no file part')
    assert.equal((await api('ayse', 'POST', `/conversations/${GENERAL}/uploads/simple`, { file: 'x' })).status, 415, 'not multipart')
    assert.equal(server.app.store.attachments.size, files, 'nothing refused was kept')
  })

  test('a chunked upload takes its chunks in order from its uploader and completes with the last', async () => {
    const data = pattern(2 * CHUNK_SIZE + 1000)
    const refusals: Array<[unknown, number, string, RegExp?]> = [
      [{ filename: 'big.bin', mimeType: 'application/octet-stream', totalSize: data.length, totalChunks: 2 }, 400, 'totalChunks'],
      [{ filename: 'big.bin', totalSize: 0, totalChunks: 0 }, 400, 'totalSize'],
      [{ filename: '', totalSize: 10, totalChunks: 1 }, 400, 'filename'],
      [{ filename: 'setup.exe', mimeType: 'application/octet-stream', totalSize: data.length, totalChunks: 3 }, 400, 'mimeType', /not allowed/],
      [{ filename: 'x.bin', mimeType: 'application/x-msdos-program', totalSize: data.length, totalChunks: 3 }, 400, 'mimeType', /not allowed/],
    ]
    for (const [body, status, field, error] of refusals) {
      const res = await start('ayse', GENERAL, body)
      assert.equal(res.status, status, JSON.stringify(body))
      assert.equal(res.body.errors[0].field, field)
      if (error) assert.match(res.body.error, error)
    }
    assert.equal((await start('deniz', RANDOM, { filename: 'a', totalSize: 1, totalChunks: 1 })).status, 404)

    const res = await start('ayse', GENERAL, { filename: 'video.mp4', mimeType: 'video/mp4', totalSize: data.length, totalChunks: 3 })
    assert.equal(res.status, 201)
    const { uploadId } = res.body
    assert.match(uploadId, UUID)
    const pieces = [0, 1, 2].map(i => data.subarray(i * CHUNK_SIZE, (i + 1) * CHUNK_SIZE))

    assert.equal((await chunk('ben', uploadId, 0, pieces[0]!)).status, 404, 'only the uploader')
    const early = await chunk('ayse', uploadId, 1, pieces[1]!)
    assert.deepEqual([early.status, early.body.errors[0].field], [409, 'chunkIndex'])
    const oversized = await chunk('ayse', uploadId, 0, Buffer.alloc(CHUNK_SIZE + 1))
    assert.equal(oversized.status, 413)
    assert.match(oversized.body.error, /exceeds/)
    assert.equal((await post('ayse', `/uploads/${uploadId}/chunks`, { chunk: { data: pieces[0]!, name: 'chunk-0' }, chunkIndex: 'first' })).status, 400)

    const first = await chunk('ayse', uploadId, 0, pieces[0]!)
    assert.deepEqual([first.status, first.body.complete, first.body.receivedChunks], [200, false, 1])
    assert.equal((await chunk('ayse', uploadId, 0, pieces[0]!)).status, 409, 'a chunk is taken once')
    assert.equal((await send('ayse', GENERAL, { content: 'too soon', attachmentIds: [uploadId] })).status, 400, 'unfinished')
    assert.equal((await fetch(`${server.url}/api/v1/attachments/${uploadId}`)).status, 404, 'not served before it is complete')
    assert.equal((await chunk('ayse', uploadId, 1, pieces[1]!)).body.complete, false)
    const last = await chunk('ayse', uploadId, 2, pieces[2]!)
    assert.deepEqual([last.status, last.body.complete, last.body.attachment?.id], [200, true, uploadId])
    assert.equal((await chunk('ayse', uploadId, 3, Buffer.from('x'))).status, 409, 'complete')

    const file = await fetch(`${server.url}/api/v1/attachments/${uploadId}`)
    assert.deepEqual([file.headers.get('content-type'), Number(file.headers.get('content-length'))], ['video/mp4', data.length])
    assert.equal(sha(await file.arrayBuffer()), sha(data), 'the bytes come back as sent, in order')
    const sent = await send('ayse', GENERAL, { content: 'The demo video', attachmentIds: [uploadId] })
    assert.deepEqual([sent.status, sent.body.message.attachments[0].sizeBytes], [201, data.length])
  })

  test('chunk sizes must add up to the declared size; the size cap is a setting', async () => {
    const size = CHUNK_SIZE + 10
    const short = (await start('ayse', GENERAL, { filename: 'a.bin', totalSize: size, totalChunks: 2 })).body.uploadId
    assert.equal((await chunk('ayse', short, 0, Buffer.alloc(CHUNK_SIZE))).status, 200)
    const wrong = await chunk('ayse', short, 1, Buffer.alloc(9))
    assert.equal(wrong.status, 400)
    assert.match(wrong.body.error, /add up to/)
    assert.equal((await chunk('ayse', short, 1, Buffer.alloc(10))).body.complete, true, 'the right last chunk still completes it')

    const over = (await start('ayse', GENERAL, { filename: 'b.bin', totalSize: size, totalChunks: 2 })).body.uploadId
    assert.equal((await chunk('ayse', over, 0, Buffer.alloc(20))).status, 200)
    assert.equal((await chunk('ayse', over, 1, Buffer.alloc(CHUNK_SIZE))).status, 400, 'more than declared')

    // A program is recognised by its first chunk whatever it was declared as.
    const disguised = (await start('ayse', GENERAL, { filename: 'movie.mp4', mimeType: 'video/mp4', totalSize: 256, totalChunks: 1 })).body.uploadId
    const refused = await chunk('ayse', disguised, 0, windowsProgram())
    assert.equal(refused.status, 400)
    assert.match(refused.body.error, /not allowed/)
    assert.equal((await chunk('ayse', disguised, 0, windowsProgram())).status, 404, 'the refused upload is gone')

    await control(server, 'PATCH', '/config', { uploadMaxBytes: 3 * CHUNK_SIZE })
    const capped = await start('ayse', GENERAL, { filename: 'c.bin', totalSize: 3 * CHUNK_SIZE + 1, totalChunks: 4 })
    assert.equal(capped.status, 413)
    assert.match(capped.body.error, /exceeds the 6 MiB upload limit/)
    assert.equal((await start('ayse', GENERAL, { filename: 'c.bin', totalSize: 3 * CHUNK_SIZE, totalChunks: 3 })).status, 201)
    await reset()
    assert.equal((await control(server, 'GET', '/config')).body.uploadMaxBytes, 1024 * 1024 * 1024, 'a reset restores 1 GiB')
  })

  test('test faults reach the upload routes, before or after the chunk is taken', async () => {
    const id = (await start('ayse', GENERAL, { filename: 'a.bin', totalSize: 20, totalChunks: 1 })).body.uploadId
    await control(server, 'POST', '/faults', { method: 'POST', path: '/uploads/:id/chunks', status: 500, times: 1 })
    assert.equal((await chunk('ayse', id, 0, Buffer.alloc(20))).status, 500)
    await control(server, 'POST', '/faults', { method: 'POST', path: '/uploads/:id/chunks', status: 503, afterRoute: true, times: 1 })
    assert.equal((await chunk('ayse', id, 0, Buffer.alloc(20))).status, 503, 'refused before: the chunk is still wanted')
    assert.equal((await chunk('ayse', id, 0, Buffer.alloc(20))).status, 409, 'answered after: it was taken')
    await control(server, 'POST', '/faults', { method: 'POST', path: '/conversations/:id/uploads/simple', status: 413, body: { error: 'File exceeds the limit' }, times: 1 })
    assert.deepEqual((await simple('ayse', GENERAL, Buffer.from('x'), 'a.txt')).body, { error: 'File exceeds the limit' })
  })

  test('an upload left unfinished for a day is dropped when another one starts', async () => {
    await control(server, 'PATCH', '/config', { accessTokenTtlSeconds: 3 * 24 * 3600 })
    const old = (await start('ayse', GENERAL, { filename: 'a.bin', totalSize: CHUNK_SIZE + 1, totalChunks: 2 })).body.uploadId
    assert.equal((await chunk('ayse', old, 0, Buffer.alloc(CHUNK_SIZE))).status, 200)
    await control(server, 'POST', '/clock', { advanceMs: 23 * 3600_000 })
    await start('ben', GENERAL, { filename: 'b.bin', totalSize: 1, totalChunks: 1 })
    assert.ok(server.app.store.attachments.has(old), 'not yet')
    await control(server, 'POST', '/clock', { advanceMs: 2 * 3600_000 })
    await start('ben', GENERAL, { filename: 'c.bin', totalSize: 1, totalChunks: 1 })
    assert.equal((await chunk('ayse', old, 1, Buffer.alloc(1))).status, 404)
  })

  test('posting rights are checked again for each chunk', async () => {
    const id = (await start('chloe', RANDOM, { filename: 'a.bin', totalSize: CHUNK_SIZE + 1, totalChunks: 2 })).body.uploadId
    assert.equal((await chunk('chloe', id, 0, Buffer.alloc(CHUNK_SIZE))).status, 200)
    await api('chloe', 'POST', `/conversations/${RANDOM}/leave`, {})
    assert.equal((await chunk('chloe', id, 1, Buffer.alloc(1))).status, 403)
  })
})
