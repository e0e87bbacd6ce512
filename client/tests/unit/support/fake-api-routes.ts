// A pretend API client for store tests: answers from handlers keyed by "METHOD path", records
// every call, and can hold an answer until the test lets it go.
import type { ApiClient } from '../../../api/client'
import { ApiError } from '../../../api/errors'

export type Handler = (body: unknown) => unknown

export function createFakeApi(handlers: Record<string, Handler | unknown> = {}) {
  const calls: { method: string, path: string, body?: unknown }[] = []

  function answer(method: string, path: string, body?: unknown): Promise<unknown> {
    calls.push({ method, path, body })
    const key = `${method} ${path}`
    if (!(key in handlers)) return Promise.reject(new ApiError(404, `no fake for ${key}`))
    const h = handlers[key]
    try {
      return Promise.resolve(typeof h === 'function' ? (h as Handler)(body) : h)
    }
    catch (err) {
      return Promise.reject(err)
    }
  }

  const api = {
    get: (path: string) => answer('GET', path),
    post: (path: string, body?: unknown) => answer('POST', path, body),
    put: (path: string, body?: unknown) => answer('PUT', path, body),
    patch: (path: string, body?: unknown) => answer('PATCH', path, body),
    delete: (path: string) => answer('DELETE', path),
    upload: (path: string, form: FormData) => answer('UPLOAD', path, form),
    postWithoutAuth: (path: string, body?: unknown) => answer('POST', path, body),
    postNoRetry: (path: string, body?: unknown) => answer('POST', path, body),
    setToken: () => {},
    hasToken: () => true,
    setOnUnauthorized: () => {},
    getBaseUrl: () => 'http://chat.test',
  } as unknown as ApiClient

  return { api, calls, handlers }
}

/** A promise the test settles by hand. */
export function held<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (err: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

export const fail = (status = 500, error: string | null = null) => () => {
  throw new ApiError(status, error)
}
