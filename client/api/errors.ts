// The one failure shape every REST call rejects with.

export interface FieldError {
  field: string
  message: string
}

export class ApiError extends Error {
  /** The server's `error` text, else its `message`, else null. */
  readonly error: string | null
  /** HTTP status, 0 when no response arrived. */
  readonly status: number
  /** Per-field validation messages; absent (not even undefined) unless the server sent usable ones. */
  declare readonly errors?: FieldError[]

  constructor(status: number, error: string | null, errors?: FieldError[]) {
    super(error ?? (status ? `HTTP ${status}` : 'no response'))
    this.name = 'ApiError'
    this.status = status
    this.error = error
    if (errors && errors.length) Object.defineProperty(this, 'errors', { value: errors, enumerable: true })
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Builds the error value from a status and whatever body came with it. */
export function errorFromBody(status: number, body: unknown): ApiError {
  if (!isObject(body)) return new ApiError(status, null)
  const text = typeof body.error === 'string'
    ? body.error
    : typeof body.message === 'string' ? body.message : null
  const errors = Array.isArray(body.errors)
    ? body.errors
        .filter((e): e is FieldError => isObject(e) && typeof e.field === 'string' && typeof e.message === 'string')
        .map(e => ({ field: e.field, message: e.message }))
    : undefined
  return new ApiError(status, text, errors)
}

/** True for anything shaped like the error value (it has `status` and `error`). */
export function isApiError(value: unknown): value is ApiError {
  return isObject(value) && typeof value.status === 'number' && 'error' in value
}
