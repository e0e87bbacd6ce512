// An API client whose answers the test hands out one by one, so the order in which answers
// arrive (and what the user did meanwhile) is the test's to choose.
import type { ApiClient } from '../../../api/client'
import { ApiError } from '../../../api/errors'

export interface PendingCall {
  method: string
  path: string
  body: unknown
  resolve: (value: unknown) => void
  reject: (error: unknown) => void
}

export function createFakeApi() {
  const calls: PendingCall[] = []
  /** Every request ever sent, "METHOD path", answered or not. */
  const sent: string[] = []
  const call = (method: string) => (path: string, body?: unknown) =>
    new Promise((resolve, reject) => {
      sent.push(`${method} ${path}`)
      calls.push({ method, path, body, resolve, reject })
    })
  const client = {
    get: call('GET'),
    post: call('POST'),
    put: call('PUT'),
    patch: call('PATCH'),
    delete: call('DELETE'),
    upload: call('UPLOAD'),
    postWithoutAuth: call('POST'),
    postNoRetry: call('POST'),
    setToken: () => {},
    hasToken: () => true,
    setOnUnauthorized: () => {},
    getBaseUrl: () => 'https://chat.example.com',
  } as unknown as ApiClient

  const matching = (method: string, path: string) =>
    calls.filter(c => c.method === method && c.path === path)

  /** The oldest unanswered call of that method and path. */
  function take(method: string, path: string): PendingCall {
    const index = calls.findIndex(c => c.method === method && c.path === path)
    if (index < 0) throw new Error(`no pending ${method} ${path}; pending: ${calls.map(c => `${c.method} ${c.path}`).join(', ')}`)
    return calls.splice(index, 1)[0]!
  }

  const settle = () => new Promise(r => setTimeout(r, 0))

  return {
    client,
    calls,
    sent,
    count: (method: string, path: string) => sent.filter(r => r === `${method} ${path}`).length,
    matching,
    /** Answers the oldest pending call and lets the store's continuations run. */
    async answer(method: string, path: string, value: unknown) {
      take(method, path).resolve(value)
      await settle()
    },
    async fail(method: string, path: string, status = 500, error: string | null = null) {
      take(method, path).reject(new ApiError(status, error))
      await settle()
    },
    settle,
  }
}
