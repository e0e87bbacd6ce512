// One API client per server: base URL, common headers, the access token, one error
// shape, a shared token refresh on 401 and one automatic repeat of failed reads.
import { normaliseUrl } from '../utils/url'
import { StorageKeys, readJson } from '../utils/storage-keys'
import { ApiError, errorFromBody, isApiError } from './errors'
import { clientHeader } from './client-header'

/** Resolves true when a new access token has been put into the client. */
export type UnauthorizedHandler = () => Promise<boolean>

export interface ApiClient {
  get: <T = unknown>(path: string) => Promise<T>
  post: <T = unknown>(path: string, body?: unknown) => Promise<T>
  put: <T = unknown>(path: string, body?: unknown) => Promise<T>
  patch: <T = unknown>(path: string, body?: unknown) => Promise<T>
  delete: <T = unknown>(path: string) => Promise<T>
  /** A multipart POST; the signal cancels it (the caller then sees an error with status 0). */
  upload: <T = unknown>(path: string, formData: FormData, options?: { signal?: AbortSignal }) => Promise<T>
  /** Never carries the access token; a 401 goes straight to the caller. */
  postWithoutAuth: <T = unknown>(path: string, body?: unknown) => Promise<T>
  /** Carries the token but leaves a 401 to the caller (no refresh). */
  postNoRetry: <T = unknown>(path: string, body?: unknown) => Promise<T>
  setToken: (token: string | null) => void
  hasToken: () => boolean
  setOnUnauthorized: (handler: UnauthorizedHandler | null) => void
  getBaseUrl: () => string
}

export interface ApiClientOptions {
  fetch?: typeof fetch
  clientHeader?: () => Promise<string>
  language?: () => string | null | undefined
}

type LanguageProvider = () => string | null | undefined

// The interface language as the global preferences hold it ("en" by default);
// the preferences store may install a live source instead.
function storedLanguage(): string | null {
  const prefs = readJson<unknown>(StorageKeys.preferences, null)
  const locale = typeof prefs === 'object' && prefs !== null ? (prefs as { locale?: unknown }).locale : undefined
  return typeof locale === 'string' && locale ? locale : 'en'
}

let languageProvider: LanguageProvider = storedLanguage

/** Where Accept-Language comes from; null restores the stored preference. */
export function setLanguageProvider(provider: LanguageProvider | null): void {
  languageProvider = provider ?? storedLanguage
}

// Reads that failed this way are sent once more at once.
const REPEATED_STATUSES = new Set([0, 408, 409, 425, 429, 500, 502, 503, 504])

interface Request {
  method: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'
  path: string
  body?: unknown
  multipart?: boolean
  auth: boolean
  recover: boolean
  signal?: AbortSignal
}

function encodeBody(body: unknown): BodyInit | undefined {
  if (body === undefined || body === null || body === '') return undefined
  if (typeof body === 'string' || body instanceof FormData || body instanceof Blob
    || body instanceof URLSearchParams || body instanceof ArrayBuffer) return body
  return JSON.stringify(body)
}

async function readBody(response: Response): Promise<unknown> {
  if (response.status === 204 || response.status === 205) return undefined
  const type = (response.headers.get('content-type') ?? '').split(';')[0]!.trim().toLowerCase()
  if (!type || type.includes('json')) {
    const text = await response.text()
    try {
      return JSON.parse(text)
    }
    catch {
      return text
    }
  }
  if (type.startsWith('text/') || type.includes('xml') || type.includes('javascript')) return response.text()
  return response.blob()
}

export function createApiClient(url: string, options: ApiClientOptions = {}): ApiClient {
  const baseUrl = normaliseUrl(url)
  const fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init))
  const identify = options.clientHeader ?? clientHeader
  let token: string | null = null
  let onUnauthorized: UnauthorizedHandler | null = null
  let refreshing: Promise<boolean> | null = null

  async function headersFor(req: Request): Promise<Headers> {
    const headers = new Headers()
    if (!req.multipart) headers.set('Content-Type', 'application/json')
    headers.set('Accept', 'application/json')
    const language = (options.language ?? languageProvider)()
    if (language) headers.set('Accept-Language', language)
    headers.set('X-Korvaz-Client', await identify())
    // Read at send time, so a token set meanwhile (by a refresh) is used.
    if (req.auth && token) headers.set('Authorization', `Bearer ${token}`)
    return headers
  }

  async function attempt(req: Request): Promise<unknown> {
    const headers = await headersFor(req)
    let response: Response
    try {
      const init: RequestInit = { method: req.method, headers, body: encodeBody(req.body) }
      if (req.signal) init.signal = req.signal
      response = await fetchImpl(baseUrl + req.path, init)
    }
    catch {
      throw new ApiError(0, null)
    }
    if (response.ok) {
      try {
        return await readBody(response)
      }
      catch {
        throw new ApiError(0, null)
      }
    }
    let body: unknown = null
    try {
      body = await readBody(response)
    }
    catch {
      // The status alone still tells what happened.
    }
    throw errorFromBody(response.status, body)
  }

  async function send(req: Request): Promise<unknown> {
    try {
      return await attempt(req)
    }
    catch (err) {
      if (req.method === 'GET' && isApiError(err) && REPEATED_STATUSES.has(err.status)) return attempt(req)
      throw err
    }
  }

  // Concurrent 401s on this client wait for one and the same handler call.
  function sharedRefresh(handler: UnauthorizedHandler): Promise<boolean> {
    if (!refreshing) {
      refreshing = Promise.resolve()
        .then(handler)
        .then(result => result === true, () => false)
        .finally(() => {
          refreshing = null
        })
    }
    return refreshing
  }

  async function request<T>(req: Request): Promise<T> {
    try {
      return await send(req) as T
    }
    catch (err) {
      const handler = onUnauthorized
      if (!req.recover || !handler || !isApiError(err) || err.status !== 401) throw err
      if (!await sharedRefresh(handler)) throw err
      return await send(req) as T
    }
  }

  const call = (method: Request['method'], path: string, body?: unknown) =>
    request({ method, path, body, auth: true, recover: true })

  return {
    get: <T>(path: string) => call('GET', path) as Promise<T>,
    post: <T>(path: string, body?: unknown) => call('POST', path, body) as Promise<T>,
    put: <T>(path: string, body?: unknown) => call('PUT', path, body) as Promise<T>,
    patch: <T>(path: string, body?: unknown) => call('PATCH', path, body) as Promise<T>,
    delete: <T>(path: string) => call('DELETE', path) as Promise<T>,
    upload: <T>(path: string, formData: FormData, options?: { signal?: AbortSignal }) =>
      request<T>({ method: 'POST', path, body: formData, multipart: true, auth: true, recover: true, signal: options?.signal }),
    postWithoutAuth: <T>(path: string, body?: unknown) =>
      request<T>({ method: 'POST', path, body, auth: false, recover: false }),
    postNoRetry: <T>(path: string, body?: unknown) =>
      request<T>({ method: 'POST', path, body, auth: true, recover: false }),
    setToken(value) {
      token = value || null
    },
    hasToken: () => token !== null,
    setOnUnauthorized(handler) {
      onUnauthorized = handler
    },
    getBaseUrl: () => baseUrl,
  }
}
