import { isPlainObject, type JsonObject } from '../lib/json.ts'
import { badRequest, type FieldError } from './reply.ts'

// The request body as an object; no body counts as an empty one.
export function jsonObject(body: unknown): JsonObject {
  if (body === undefined || body === null) return {}
  if (!isPlainObject(body)) throw badRequest('Expected a JSON object')
  return body
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
export const MIN_PASSWORD_LENGTH = 8
export const PASSWORD_TOO_SHORT = `Password must be at least ${MIN_PASSWORD_LENGTH} characters`

// Collects per-field problems so one answer can name all of them.
export class Fields {
  readonly errors: FieldError[] = []
  private readonly body: JsonObject

  constructor(body: unknown) {
    this.body = jsonObject(body)
  }

  // A non-blank string (trimmed unless told otherwise).
  requiredString(field: string, message: string, opts: { trim?: boolean, maxLength?: number } = {}): string {
    const value = this.body[field]
    const text = typeof value === 'string' ? (opts.trim === false ? value : value.trim()) : ''
    if (text === '') this.errors.push({ field, message })
    else if (opts.maxLength !== undefined && text.length > opts.maxLength) {
      this.errors.push({ field, message: `Must be at most ${opts.maxLength} characters` })
    }
    return text
  }

  // The raw member, for checks of their own.
  get(field: string): unknown {
    return this.body[field]
  }

  has(field: string): boolean {
    return this.body[field] !== undefined
  }

  // An optional text: undefined when absent, null when null or blank,
  // otherwise the trimmed text.
  optionalText(field: string, maxLength: number): string | null | undefined {
    const value = this.body[field]
    if (value === undefined) return undefined
    if (value === null) return null
    if (typeof value !== 'string') {
      this.errors.push({ field, message: 'Must be a string' })
      return undefined
    }
    const text = value.trim()
    if (text.length > maxLength) this.errors.push({ field, message: `Must be at most ${maxLength} characters` })
    return text === '' ? null : text
  }

  email(field: string): string {
    const email = this.requiredString(field, 'Email is required')
    if (email !== '' && (email.length > 254 || !EMAIL.test(email))) {
      this.errors.push({ field, message: 'Enter a valid email address' })
    }
    return email
  }

  // A password being chosen: kept exactly as typed.
  newPassword(field: string): string {
    const value = this.body[field]
    const password = typeof value === 'string' ? value : ''
    if (password.length < MIN_PASSWORD_LENGTH) this.errors.push({ field, message: PASSWORD_TOO_SHORT })
    else if (password.length > 256) this.errors.push({ field, message: 'Password must be at most 256 characters' })
    return password
  }

  // Throws the collected problems, if any, as one 400 answer. Its text is
  // the first problem unless given: clients often show only that text.
  check(message?: string): void {
    if (this.errors.length > 0) throw badRequest(message ?? this.errors[0]!.message, this.errors)
  }
}
