// multipart/form-data bodies (uploads). The whole body is read within a
// limit and split at the boundary; enough for pictures and chunks.
import type { IncomingMessage } from 'node:http'
import { readBody } from './body.ts'
import { badRequest, HttpError } from './reply.ts'

export interface UploadedFile {
  filename: string
  mimeType: string
  data: Buffer
}

export interface FormData {
  fields: Record<string, string>
  files: Record<string, UploadedFile>
}

function boundaryOf(req: IncomingMessage): string {
  const type = req.headers['content-type'] ?? ''
  if (!/^multipart\/form-data\b/i.test(type)) {
    throw new HttpError(415, 'Expected a multipart/form-data body')
  }
  const m = /;\s*boundary=(?:"([^"]+)"|([^\s;]+))/i.exec(type)
  const boundary = m?.[1] ?? m?.[2]
  if (!boundary) throw badRequest('The multipart body has no boundary')
  return boundary
}

function headerParam(header: string, name: string): string | null {
  const m = new RegExp(`;\\s*${name}="((?:[^"\\\\]|\\\\.)*)"`, 'i').exec(header) ?? new RegExp(`;\\s*${name}=([^;\\s]+)`, 'i').exec(header)
  return m ? m[1]!.replace(/\\(.)/g, '$1') : null
}

export async function readMultipart(req: IncomingMessage, limit: number): Promise<FormData> {
  const boundary = boundaryOf(req)
  const body = await readBody(req, limit)
  const delimiter = Buffer.from(`--${boundary}`)
  const form: FormData = { fields: {}, files: {} }

  let pos = body.indexOf(delimiter)
  if (pos < 0) throw badRequest('Malformed multipart body')
  for (;;) {
    pos += delimiter.length
    if (body.subarray(pos, pos + 2).toString() === '--') break // closing delimiter
    if (body.subarray(pos, pos + 2).toString() === '\r\n') pos += 2
    const headerEnd = body.indexOf('\r\n\r\n', pos)
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), pos)
    if (headerEnd < 0 || next < 0 || headerEnd > next) throw badRequest('Malformed multipart body')
    const headers = body.subarray(pos, headerEnd).toString('utf8').split('\r\n')
    const content = body.subarray(headerEnd + 4, next)
    const disposition = headers.find(h => /^content-disposition:/i.test(h)) ?? ''
    const name = headerParam(disposition, 'name')
    if (name !== null) {
      const filename = headerParam(disposition, 'filename')
      if (filename !== null) {
        const type = headers.find(h => /^content-type:/i.test(h))?.replace(/^content-type:\s*/i, '').trim()
        form.files[name] = { filename, mimeType: type || 'application/octet-stream', data: Buffer.from(content) }
      }
      else {
        form.fields[name] = content.toString('utf8')
      }
    }
    pos = next + 2
  }
  return form
}
