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
const MAX_PASSWORD_LENGTH = 256
const INVALID_EMAIL = 'Enter a valid email address'

// Lengths count characters as people see them, not UTF-16 units.
const length = (text: string) => [...text].length

// Collects per-field problems so one answer can name all of them. Each
// message starts with the field's label, so it reads right both under the
// field and on its own.
export class Fields {
  readonly errors: FieldError[] = []
  private readonly body: JsonObject

  constructor(body: unknown) {
    this.body = jsonObject(body)
  }

  add(field: string, message: string): void {
    this.errors.push({ field, message })
  }

  // A non-blank string (trimmed unless told otherwise).
  requiredString(field: string, label: string, opts: { trim?: boolean, maxLength?: number } = {}): string {
    const value = this.body[field] ?? ''
    if (typeof value !== 'string') {
      this.add(field, `${label} must be text`)
      return ''
    }
    const text = opts.trim === false ? value : value.trim()
    if (text === '') this.add(field, `${label} is required`)
    else if (opts.maxLength !== undefined && length(text) > opts.maxLength) {
      this.add(field, `${label} must be at most ${opts.maxLength} characters`)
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
  optionalText(field: string, label: string, maxLength: number): string | null | undefined {
    const value = this.body[field]
    if (value === undefined) return undefined
    if (value === null) return null
    if (typeof value !== 'string') {
      this.add(field, `${label} must be text`)
      return undefined
    }
    const text = value.trim()
    if (length(text) > maxLength) this.add(field, `${label} must be at most ${maxLength} characters`)
    return text === '' ? null : text
  }

  email(field: string, label = 'Email'): string {
    const email = this.requiredString(field, label)
    if (email !== '' && (email.length > 254 || !EMAIL.test(email))) this.add(field, INVALID_EMAIL)
    return email
  }

  // A password being chosen: kept exactly as typed, and measured the way
  // the client measures it before sending.
  newPassword(field: string, label = 'Password'): string {
    const password = this.body[field] ?? ''
    if (typeof password !== 'string') {
      this.add(field, `${label} must be text`)
      return ''
    }
    if (password === '') this.add(field, `${label} is required`)
    else if (password.length < MIN_PASSWORD_LENGTH) this.add(field, `${label} must be at least ${MIN_PASSWORD_LENGTH} characters`)
    else if (password.length > MAX_PASSWORD_LENGTH) this.add(field, `${label} must be at most ${MAX_PASSWORD_LENGTH} characters`)
    return password
  }

  // Throws the collected problems, if any, as one 400 answer whose text is
  // the first of them: some clients show only that text.
  check(): void {
    if (this.errors.length > 0) throw badRequest(this.errors[0]!.message, this.errors)
  }
}
