import type { IncomingMessage } from 'node:http'
import { HttpError } from './reply.ts'

export const JSON_BODY_LIMIT = 1024 * 1024

export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers['content-length'] ?? 0)
  if (declared > limit) throw new HttpError(413, 'Request body is too large')
  const chunks: Buffer[] = []
  let size = 0
  for await (const chunk of req) {
    const buf = chunk as Buffer
    size += buf.length
    if (size > limit) throw new HttpError(413, 'Request body is too large')
    chunks.push(buf)
  }
  return Buffer.concat(chunks)
}

export function isMultipart(req: IncomingMessage): boolean {
  return (req.headers['content-type'] ?? '').toLowerCase().startsWith('multipart/')
}

// JSON body of a request, or undefined when there is none. Multipart bodies
// are left unread for the upload handlers, which stream them.
export async function readJsonBody(req: IncomingMessage): Promise<unknown> {
  if (isMultipart(req)) return undefined
  const raw = await readBody(req, JSON_BODY_LIMIT)
  if (raw.length === 0) return undefined
  const type = (req.headers['content-type'] ?? '').toLowerCase()
  if (type !== '' && !type.includes('json')) {
    throw new HttpError(415, 'Expected a JSON body (Content-Type: application/json)')
  }
  try {
    return JSON.parse(raw.toString('utf8')) as unknown
  }
  catch {
    throw new HttpError(400, 'Malformed JSON body')
  }
}
