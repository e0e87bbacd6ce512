// Upload family: one-request uploads of small files, chunked uploads of big ones, and the
// address an uploaded attachment is served from.
import type { ApiClient } from './client'

const enc = (value: string) => encodeURIComponent(value)

export interface ChunkedStart {
  filename: string
  mimeType: string
  totalSize: number
  totalChunks: number
}

export interface UploadOptions {
  signal?: AbortSignal
}

function idOf(value: unknown): string {
  if (typeof value === 'string' && value) return value
  throw new Error('no id in the answer')
}

export const uploadsApi = {
  /** Files under the chunk size in one multipart request; resolves with the attachment id. */
  async simple(api: ApiClient, conversationId: string, file: File, options: UploadOptions = {}): Promise<string> {
    const form = new FormData()
    form.append('file', file, file.name)
    const answer = await api.upload<{ attachment?: { id?: unknown } } | null>(
      `/api/v1/conversations/${enc(conversationId)}/uploads/simple`, form, options)
    return idOf(answer?.attachment?.id)
  },
  /** Announces a chunked upload; its id is also the attachment id. */
  async start(api: ApiClient, conversationId: string, body: ChunkedStart): Promise<string> {
    const answer = await api.post<{ uploadId?: unknown } | null>(`/api/v1/conversations/${enc(conversationId)}/uploads`, body)
    return idOf(answer?.uploadId)
  },
  /** One chunk, counted from 0; the answer carries nothing the client needs. */
  async chunk(api: ApiClient, uploadId: string, index: number, chunk: Blob, options: UploadOptions = {}): Promise<void> {
    const form = new FormData()
    // A file of its own carries the name everywhere (some FormData versions drop a Blob's name).
    form.append('chunk', new File([chunk], `chunk-${index}`, { type: 'application/octet-stream' }))
    form.append('chunkIndex', String(index))
    await api.upload(`/api/v1/uploads/${enc(uploadId)}/chunks`, form, options)
  },
}

/** Where an uploaded attachment is served (the image source of a restored draft's preview). */
export function attachmentAddress(serverUrl: string, attachmentId: string): string {
  return `${serverUrl.replace(/\/+$/, '')}/api/v1/attachments/${enc(attachmentId)}`
}
