import type { ServerResponse } from 'node:http'

export interface Reply {
  status: number
  body?: unknown
  headers?: Record<string, string>
}

export interface FieldError {
  field: string
  message: string
}

export const ok = (body: unknown): Reply => ({ status: 200, body })
export const created = (body: unknown): Reply => ({ status: 201, body })
export const noContent = (): Reply => ({ status: 204 })

// Every failure leaves the server as {"error": text, "errors"?: [...]}.
export class HttpError extends Error {
  readonly status: number
  readonly errors: FieldError[]
  readonly headers: Record<string, string>

  constructor(status: number, message: string, errors: FieldError[] = [], headers: Record<string, string> = {}) {
    super(message)
    this.status = status
    this.errors = errors
    this.headers = headers
  }

  toReply(): Reply {
    const body = this.errors.length > 0 ? { error: this.message, errors: this.errors } : { error: this.message }
    return { status: this.status, body, headers: this.headers }
  }
}

export const badRequest = (message: string, errors: FieldError[] = []) => new HttpError(400, message, errors)
export const unauthorized = (message = 'Authentication required') => new HttpError(401, message)
export const forbidden = (message = 'You do not have permission to do this') => new HttpError(403, message)
export const notFound = (message = 'Not found') => new HttpError(404, message)
export const conflict = (message: string) => new HttpError(409, message)
// A refusal that is about one field, named so a form can mark it.
export const fieldProblem = (status: number, field: string, message: string) => new HttpError(status, message, [{ field, message }])

export function send(res: ServerResponse, reply: Reply): void {
  for (const [name, value] of Object.entries(reply.headers ?? {})) res.setHeader(name, value)
  if (!res.hasHeader('Cache-Control')) res.setHeader('Cache-Control', 'no-store')
  if (reply.status === 204 || reply.status === 205 || reply.body === undefined) {
    res.writeHead(reply.status).end()
    return
  }
  // Stored files kept as a list of pieces go out piece by piece, never copied into one.
  if (Array.isArray(reply.body) && reply.body.length > 0 && reply.body.every(b => Buffer.isBuffer(b))) {
    const pieces = reply.body as Buffer[]
    res.writeHead(reply.status, { 'Content-Length': pieces.reduce((n, b) => n + b.length, 0) })
    for (const piece of pieces) res.write(piece)
    res.end()
    return
  }
  // Bytes (pictures) and pre-typed text go out as they are.
  if (Buffer.isBuffer(reply.body) || (typeof reply.body === 'string' && res.hasHeader('Content-Type'))) {
    res.writeHead(reply.status, { 'Content-Length': Buffer.byteLength(reply.body) }).end(reply.body)
    return
  }
  const text = JSON.stringify(reply.body)
  res.writeHead(reply.status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) })
  res.end(text)
}
