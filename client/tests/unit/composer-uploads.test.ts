import { describe, expect, it } from 'vitest'
import type { ApiClient } from '../../api/client'
import { ApiError } from '../../api/errors'
import { CHUNK_SIZE, SNIFF_BYTES, declaredType, keptComposerUploads, leaveComposerUploads, resetKeptComposerUploadsForTests, useComposerUploads } from '../../composables/useComposerUploads'
import { createFakeApi } from './support/fake-api'

const CONV = 'c1'
const SIMPLE = `/api/v1/conversations/${CONV}/uploads/simple`
const START = `/api/v1/conversations/${CONV}/uploads`
const chunks = (uploadId: string) => `/api/v1/uploads/${uploadId}/chunks`

/** A file that refuses to be read whole: only slices of it may be read. */
function bigFile(size: number, name = 'big.zip', type = 'application/zip'): File {
  const file = new File([new Uint8Array(size)], name, { type })
  for (const method of ['arrayBuffer', 'text', 'stream', 'bytes'] as const) {
    Object.defineProperty(file, method, {
      value: () => {
        throw new Error(`read whole: ${method}`)
      },
    })
  }
  return file
}

function setup(options: { api?: boolean, conversation?: string | null } = {}) {
  const fake = createFakeApi()
  const signals: AbortSignal[] = []
  const upload = fake.client.upload
  fake.client.upload = ((path: string, form: FormData, opts?: { signal?: AbortSignal }) => {
    if (opts?.signal) signals.push(opts.signal)
    return upload(path, form)
  }) as ApiClient['upload']
  const revoked: string[] = []
  let n = 0
  const uploads = useComposerUploads({
    api: () => (options.api === false ? null : fake.client),
    conversationId: () => (options.conversation === undefined ? CONV : options.conversation),
    attachmentPreview: id => `https://chat.example.com/api/v1/attachments/${id}`,
    createObjectUrl: f => `blob:${f.name}`,
    revokeObjectUrl: u => revoked.push(u),
    uuid: () => `u${++n}`,
  })
  // Lets the sniffing and the request chain reach their next await.
  const flush = async () => {
    for (let i = 0; i < 5; i++) await fake.settle()
  }
  return { fake, uploads, signals, revoked, flush }
}

describe('small files', () => {
  it('go in one request at 10 % and complete with the answer\'s id; several upload at once', async () => {
    const { fake, uploads, flush } = setup()
    uploads.add([new File(['a'], 'a.png', { type: 'image/png' }), new File(['b'], 'b.txt')])
    await flush()
    expect(fake.matching('UPLOAD', SIMPLE)).toHaveLength(2)
    const form = fake.matching('UPLOAD', SIMPLE)[0]!.body as FormData
    expect((form.get('file') as File).name).toBe('a.png')
    expect(uploads.files.map(f => [f.name, f.mimeType, f.progress, f.status, f.previewUrl])).toEqual([
      ['a.png', 'image/png', 10, 'uploading', 'blob:a.png'],
      ['b.txt', 'application/octet-stream', 10, 'uploading', null],
    ])
    expect(uploads.allCompleted).toBe(false)

    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'att-a' } })
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'att-b' } })
    expect(uploads.files.map(f => [f.progress, f.status, f.attachmentId])).toEqual([[100, 'completed', 'att-a'], [100, 'completed', 'att-b']])
    expect(uploads.allCompleted).toBe(true)
    expect(uploads.completedIds).toEqual(['att-a', 'att-b'])
  })
})

describe('big files', () => {
  it('start, then chunks one after another from slices, progress 5 then 5 + (i+1)/n × 95', async () => {
    const { fake, uploads, flush } = setup()
    const size = 2 * CHUNK_SIZE + 1
    uploads.add([bigFile(size)])
    await flush()
    expect(fake.matching('POST', START)[0]!.body).toEqual({ filename: 'big.zip', mimeType: 'application/zip', totalSize: size, totalChunks: 3 })
    expect(uploads.files[0]!.progress).toBe(0)
    await fake.answer('POST', START, { uploadId: 'up1' })
    expect(uploads.files[0]!.progress).toBe(5)

    const seen: [string, string, number, number][] = []
    for (const expected of [37, 68, 100]) {
      await flush()
      // Strictly in order: never a second chunk on its way.
      expect(fake.matching('UPLOAD', chunks('up1'))).toHaveLength(1)
      const form = fake.matching('UPLOAD', chunks('up1'))[0]!.body as FormData
      const chunk = form.get('chunk') as File
      seen.push([form.get('chunkIndex') as string, chunk.name, chunk.size, expected])
      await fake.answer('UPLOAD', chunks('up1'), {})
      expect(uploads.files[0]!.progress).toBe(expected)
    }
    expect(seen).toEqual([['0', 'chunk-0', CHUNK_SIZE, 37], ['1', 'chunk-1', CHUNK_SIZE, 68], ['2', 'chunk-2', 1, 100]])
    expect(uploads.files[0]).toMatchObject({ status: 'completed', attachmentId: 'up1' })
  })

  it('exactly 2 MiB is chunked (one chunk)', async () => {
    const { fake, uploads, flush } = setup()
    uploads.add([bigFile(CHUNK_SIZE)])
    await flush()
    expect(fake.matching('POST', START)[0]!.body).toMatchObject({ totalChunks: 1 })
    expect(fake.count('UPLOAD', SIMPLE)).toBe(0)
  })

  it('removed mid-upload: the request is cancelled, no further chunk goes, the preview is released', async () => {
    const { fake, uploads, signals, revoked, flush } = setup()
    uploads.add([bigFile(3 * CHUNK_SIZE, 'film.mp4', 'video/mp4')])
    await flush()
    await fake.answer('POST', START, { uploadId: 'up1' })
    await flush()
    uploads.remove(uploads.files[0]!.id)
    expect(signals[0]!.aborted).toBe(true)
    expect(revoked).toEqual(['blob:film.mp4'])
    expect(uploads.files).toHaveLength(0)
    await fake.answer('UPLOAD', chunks('up1'), {})
    await flush()
    expect(fake.count('UPLOAD', chunks('up1'))).toBe(1)
    expect(uploads.allCompleted).toBe(true)
  })
})

describe('failures', () => {
  it.each([
    ['the server\'s type refusal', new ApiError(400, 'File type .exe is NOT ALLOWED'), 'File type .exe is NOT ALLOWED', 'type'],
    ['a size refusal', new ApiError(413, 'File exceeds the 50 MB limit'), 'File exceeds the 50 MB limit', 'size'],
    ['"too large"', new ApiError(413, 'Payload Too Large'), 'Payload Too Large', 'size'],
    ['an error without text', new ApiError(500, null), 'HTTP 500', 'other'],
    ['a thrown value that is no error', 'boom', 'Upload failed', 'other'],
  ])('%s is kept on the file with its kind', async (_case, error, text, kind) => {
    const { fake, uploads, flush } = setup()
    uploads.add([new File(['x'], 'x.bin')])
    await flush()
    fake.matching('UPLOAD', SIMPLE)[0]!.reject(error)
    await flush()
    expect(uploads.files[0]).toMatchObject({ status: 'failed', error: text, errorKind: kind })
    expect(uploads.allCompleted).toBe(false)
  })

  it.each([
    ['no API client', { api: false }, 'No API client'],
    ['no conversation', { conversation: null }, 'No conversation'],
  ])('%s fails the upload with its text', async (_case, options, text) => {
    const { uploads, flush } = setup(options)
    uploads.add([new File(['x'], 'x.bin')])
    await flush()
    expect(uploads.files[0]).toMatchObject({ status: 'failed', error: text, errorKind: 'other' })
  })

  it('Retry starts again from 0 % with a new upload; a late answer of the abandoned attempt changes nothing', async () => {
    const { fake, uploads, flush } = setup()
    uploads.add([bigFile(CHUNK_SIZE + 5)])
    await flush()
    await fake.answer('POST', START, { uploadId: 'old' })
    await flush()
    await fake.fail('UPLOAD', chunks('old'), 500, 'disk full')
    expect(uploads.files[0]).toMatchObject({ status: 'failed', progress: 5 })

    uploads.retry(uploads.files[0]!.id)
    expect(uploads.files[0]).toMatchObject({ status: 'uploading', progress: 0, error: null, errorKind: null })
    await flush()
    await fake.answer('POST', START, { uploadId: 'new' })
    await flush()
    // Retried again while the second attempt waits for its chunk: that attempt is abandoned.
    uploads.retry(uploads.files[0]!.id)
    await fake.answer('UPLOAD', chunks('new'), {})
    await flush()
    expect(uploads.files[0]).toMatchObject({ status: 'uploading', progress: 0, attachmentId: null })
    expect(fake.count('UPLOAD', chunks('new'))).toBe(1)

    await fake.answer('POST', START, { uploadId: 'third' })
    await flush()
    await fake.answer('UPLOAD', chunks('third'), {})
    await flush()
    await fake.answer('UPLOAD', chunks('third'), {})
    expect(uploads.files[0]).toMatchObject({ status: 'completed', progress: 100, attachmentId: 'third' })
  })

  it('a late failure of an abandoned attempt does not mark the retried file failed', async () => {
    const { fake, uploads, flush } = setup()
    uploads.add([new File(['x'], 'x.bin')])
    await flush()
    uploads.retry(uploads.files[0]!.id)
    await flush()
    await fake.fail('UPLOAD', SIMPLE, 500, 'late')
    expect(uploads.files[0]).toMatchObject({ status: 'uploading', error: null })
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'ok' } })
    expect(uploads.files[0]).toMatchObject({ status: 'completed', attachmentId: 'ok' })
  })
})

describe('the declared type of chunked uploads', () => {
  const text = (s: string) => new TextEncoder().encode(s)
  // "ş" is two bytes: placed so the sample ends between them.
  const cutCharacter = new Uint8Array([...text('a'.repeat(SNIFF_BYTES - 1)), ...text('ş'), ...text('tail')])
  it.each([
    ['a shell script', [text('#!/bin/sh\necho hi\n')], 'application/x-sh', 'text/plain'],
    ['no type at all, text', [text('SELECT 1;')], '', 'text/plain'],
    ['SQL with a zero byte', [text('SELECT'), new Uint8Array([0]), text('1')], 'application/sql', 'application/sql'],
    ['invalid UTF-8', [new Uint8Array([0x66, 0xff, 0xfe, 0x41])], 'application/javascript', 'application/javascript'],
    ['a character cut at the end of the sample', [cutCharacter], 'application/toml', 'text/plain'],
    ['zero byte only after the sample', [text('x'.repeat(SNIFF_BYTES)), new Uint8Array([0])], 'application/x-ruby', 'text/plain'],
    ['a type that is not script-like', [text('just text')], 'application/zip', 'application/zip'],
  ])('%s → %s', async (_case, parts, type, expected) => {
    const file = new File(parts, 'f', { type })
    expect(await declaredType(file, type || 'application/octet-stream')).toBe(expected)
  })

  it('an untyped binary file declares application/octet-stream', async () => {
    const { fake, uploads, flush } = setup()
    uploads.add([new File([new Uint8Array(CHUNK_SIZE)], 'blob')])
    await flush()
    expect(fake.matching('POST', START)[0]!.body).toMatchObject({ mimeType: 'application/octet-stream' })
  })
})

describe('restored and cleared files', () => {
  it('a draft\'s attachments come back completed, images with the server\'s preview; clearing releases local previews only', () => {
    const { uploads, revoked } = setup()
    uploads.restore([
      { attachmentId: 'a1', name: 'cat.png', size: 10, mimeType: 'image/png' },
      { attachmentId: 'a2', name: 'notes.pdf', size: 20, mimeType: 'application/pdf' },
    ])
    uploads.add([new File(['x'], 'new.png', { type: 'image/png' })])
    expect(uploads.files.slice(0, 2).map(f => [f.id, f.status, f.progress, f.previewUrl])).toEqual([
      ['restored-a1', 'completed', 100, 'https://chat.example.com/api/v1/attachments/a1'],
      ['restored-a2', 'completed', 100, null],
    ])
    expect(uploads.completedAttachments).toEqual([
      { attachmentId: 'a1', name: 'cat.png', size: 10, mimeType: 'image/png' },
      { attachmentId: 'a2', name: 'notes.pdf', size: 20, mimeType: 'application/pdf' },
    ])
    uploads.clear()
    expect(uploads.files).toHaveLength(0)
    expect(revoked).toEqual(['blob:new.png'])
  })

  it('Retry of a restored file does nothing (there is nothing to send)', () => {
    const { uploads, fake } = setup()
    uploads.restore([{ attachmentId: 'a1', name: 'a', size: 1, mimeType: 'text/plain' }])
    uploads.retry('restored-a1')
    expect(fake.sent).toEqual([])
    expect(uploads.files[0]!.status).toBe('completed')
  })
})

describe('files kept while the user is elsewhere', () => {
  it('a composer that goes away with files listed leaves them (still uploading) for its return; an empty one is let go', async () => {
    resetKeptComposerUploadsForTests()
    const { fake, flush } = setup()
    const create = () => useComposerUploads({ api: () => fake.client, conversationId: () => CONV })
    const first = keptComposerUploads('c1', create)
    first.add([new File(['x'], 'slow.txt')])
    leaveComposerUploads('c1')
    const back = keptComposerUploads('c1', create)
    expect(back).toBe(first)
    await flush()
    await fake.answer('UPLOAD', SIMPLE, { attachment: { id: 'done-while-away' } })
    expect(back.files[0]).toMatchObject({ status: 'completed', attachmentId: 'done-while-away' })
    // The draft lists it too: restoring the draft does not list it twice.
    back.restore([{ attachmentId: 'done-while-away', name: 'slow.txt', size: 1, mimeType: 'text/plain' }])
    expect(back.files).toHaveLength(1)

    back.clear()
    leaveComposerUploads('c1')
    expect(keptComposerUploads('c1', create)).not.toBe(first)
  })
})
