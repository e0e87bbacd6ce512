// Message attachments: a file under 2 MiB in one request, bigger ones in
// ordered 2 MiB chunks. An upload belongs to its uploader and to the
// conversation it was made for until a message of theirs there carries it
// (messages.ts checks that). Chunks are kept as the list they arrived in and
// served from it, so a large file is held in memory once.
import type { IncomingMessage } from 'node:http'
import type { App } from '../app.ts'
import { newId } from '../store/ids.ts'
import { conflict, created, fieldProblem, HttpError, notFound, ok } from '../http/reply.ts'
import { readMultipart, type FormData } from '../http/multipart.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { normaliseMimeType, refusedFileType } from '../lib/file-types.ts'
import { addAttachment } from '../store/builders.ts'
import type { Attachment, Conversation } from '../store/types.ts'
import { readable } from './conversations.ts'
import { refusePosting } from './messages.ts'
import { attachmentRecord } from './views.ts'

export const CHUNK_SIZE = 2 * 1024 * 1024
// Room for the multipart framing around a file of the largest size.
const FORM_OVERHEAD = 64 * 1024
const FILENAME_MAX = 255

// The conversation of the path, for someone who may post in it.
function uploadTarget(ctx: AuthedContext): Conversation {
  const conversation = readable(ctx)
  refusePosting(ctx.app, ctx.auth.user.id, conversation)
  return conversation
}

// A multipart body whose size limit is refused with the upload's own words.
async function readForm(req: IncomingMessage, limit: number, tooLarge: string): Promise<FormData> {
  try {
    return await readMultipart(req, limit)
  }
  catch (err) {
    if (err instanceof HttpError && err.status === 413) throw new HttpError(413, tooLarge)
    throw err
  }
}

// The name to show and download under: without directories (some browsers
// send a full path) or control characters.
function cleanFilename(raw: string): string {
  // eslint-disable-next-line no-control-regex
  const name = (raw.split(/[/\\]/).pop() ?? '').replace(/[\u0000-\u001f\u007f]/g, '').trim()
  return [...name].slice(0, FILENAME_MAX).join('') || 'file'
}

function sizeText(bytes: number): string {
  const MiB = 1024 * 1024
  return bytes >= 1024 * MiB && bytes % (1024 * MiB) === 0
    ? `${bytes / (1024 * MiB)} GiB`
    : bytes % MiB === 0 ? `${bytes / MiB} MiB` : `${bytes} bytes`
}

export function isComplete(a: Attachment): boolean {
  return a.chunks.length >= a.totalChunks
}

// Chunked uploads left unfinished for a day are dropped with their chunks
// (a client that retries starts a new upload and leaves the old one behind).
const ABANDONED_AFTER_MS = 24 * 60 * 60 * 1000

function dropAbandoned(app: App): void {
  const before = app.clock.now() - ABANDONED_AFTER_MS
  for (const [id, a] of app.store.attachments) {
    if (!isComplete(a) && a.createdAt < before) app.store.attachments.delete(id)
  }
}

export const uploadRoutes: Route[] = [
  authed('POST', '/conversations/:id/uploads/simple', async (ctx) => {
    const { app, auth } = ctx
    const conversation = uploadTarget(ctx)
    const tooLarge = `File size exceeds the ${sizeText(CHUNK_SIZE)} limit of a single upload; send it in chunks`
    const form = await readForm(ctx.req, CHUNK_SIZE + FORM_OVERHEAD, tooLarge)
    const file = form.files['file']
    if (!file) throw fieldProblem(400, 'file', 'A file is required (multipart part "file")')
    if (file.data.length >= CHUNK_SIZE) throw new HttpError(413, tooLarge, [{ field: 'file', message: tooLarge }])
    const filename = cleanFilename(file.filename)
    const mimeType = normaliseMimeType(file.mimeType)
    const refusal = refusedFileType(filename, mimeType, file.data)
    if (refusal) throw fieldProblem(400, 'file', refusal)
    const attachment = addAttachment(app.store, {
      uploaderId: auth.user.id, conversationId: conversation.id, filename, mimeType, data: file.data, createdAt: app.clock.now(),
    })
    return created({ attachment: attachmentRecord(app, attachment) })
  }),

  // Starts a chunked upload; its id is the attachment's.
  authed('POST', '/conversations/:id/uploads', (ctx) => {
    const { app, auth } = ctx
    const conversation = uploadTarget(ctx)
    const f = new Fields(ctx.body)
    const filename = cleanFilename(f.requiredString('filename', 'filename'))
    const declared = f.get('mimeType') ?? null
    if (declared !== null && typeof declared !== 'string') f.add('mimeType', 'mimeType must be text')
    const totalSize = f.get('totalSize')
    const sizeOk = Number.isSafeInteger(totalSize) && (totalSize as number) >= 1
    if (!sizeOk) f.add('totalSize', 'totalSize must be a whole number of bytes, at least 1')
    const totalChunks = f.get('totalChunks')
    if (!Number.isSafeInteger(totalChunks)) f.add('totalChunks', 'totalChunks must be a whole number')
    f.check()
    const size = totalSize as number
    const max = app.config.uploadMaxBytes
    if (size > max) throw fieldProblem(413, 'totalSize', `File size exceeds the ${sizeText(max)} upload limit`)
    const expected = Math.ceil(size / CHUNK_SIZE)
    if (totalChunks !== expected) {
      throw fieldProblem(400, 'totalChunks', `totalChunks must be ${expected} for ${size} bytes in chunks of ${sizeText(CHUNK_SIZE)}`)
    }
    const mimeType = normaliseMimeType(declared as string | null)
    const refusal = refusedFileType(filename, mimeType)
    if (refusal) throw fieldProblem(400, 'mimeType', refusal)
    dropAbandoned(app)
    const attachment: Attachment = {
      id: newId(), uploaderId: auth.user.id, conversationId: conversation.id, messageId: null, filename, mimeType,
      sizeBytes: size, totalChunks: expected, chunks: [], createdAt: app.clock.now(),
    }
    app.store.attachments.set(attachment.id, attachment)
    return created({ uploadId: attachment.id, chunkSize: CHUNK_SIZE, totalChunks: expected })
  }),

  // The next chunk of the uploader's own upload. The last one completes it
  // when the chunks add up to the declared size; there is no other
  // completion request.
  authed('POST', '/uploads/:uploadId/chunks', async (ctx) => {
    const { app, auth, params } = ctx
    const find = () => {
      const a = app.store.attachments.get(params['uploadId']!)
      if (!a || a.uploaderId !== auth.user.id || a.conversationId === null || a.messageId !== null) throw notFound('Upload not found')
      const conversation = app.store.conversations.get(a.conversationId)
      if (!conversation) throw notFound('Upload not found')
      refusePosting(app, auth.user.id, conversation)
      if (isComplete(a)) throw conflict('This upload is already complete')
      return a
    }
    find()
    const tooLarge = `Chunk exceeds the ${sizeText(CHUNK_SIZE)} chunk size`
    const form = await readForm(ctx.req, CHUNK_SIZE + FORM_OVERHEAD, tooLarge)
    // Looked up again: the upload may have moved on while this body arrived.
    const upload = find()
    const indexText = form.fields['chunkIndex']?.trim() ?? ''
    if (!/^\d{1,9}$/.test(indexText)) throw fieldProblem(400, 'chunkIndex', 'chunkIndex must be a whole number')
    const chunk = form.files['chunk']
    if (!chunk) throw fieldProblem(400, 'chunk', 'A chunk is required (multipart part "chunk")')
    if (chunk.data.length > CHUNK_SIZE) throw new HttpError(413, tooLarge, [{ field: 'chunk', message: tooLarge }])
    const index = Number(indexText)
    if (index !== upload.chunks.length) {
      throw fieldProblem(409, 'chunkIndex', `Chunks go in order: expected chunk ${upload.chunks.length}, got ${index}`)
    }
    const received = upload.chunks.reduce((n, c) => n + c.length, 0) + chunk.data.length
    if (received > upload.sizeBytes) {
      throw fieldProblem(400, 'chunk', `The chunks exceed the declared totalSize of ${upload.sizeBytes} bytes`)
    }
    const last = index === upload.totalChunks - 1
    if (last && received !== upload.sizeBytes) {
      throw fieldProblem(400, 'chunk', `The chunks add up to ${received} bytes, not the declared totalSize of ${upload.sizeBytes}`)
    }
    if (index === 0) {
      const refusal = refusedFileType(upload.filename, upload.mimeType, chunk.data)
      if (refusal) {
        app.store.attachments.delete(upload.id)
        throw fieldProblem(400, 'chunk', refusal)
      }
    }
    upload.chunks.push(chunk.data)
    const complete = isComplete(upload)
    return ok({
      uploadId: upload.id, chunkIndex: index, receivedChunks: upload.chunks.length, totalChunks: upload.totalChunks, complete,
      ...(complete ? { attachment: attachmentRecord(app, upload) } : {}),
    })
  }),
]
