import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApiClient, setLanguageProvider, type ApiClient } from '../../api/client'
import { primeClientHeader, resetClientHeaderForTests } from '../../api/client-header'
import { ApiError } from '../../api/errors'
import { resetNativeShellForTests, type NativeShellAdapter } from '../../native'
import { CALL_TIMEOUTS_MS } from '../../native/adapter'
import { createFakeNetwork, json, type FakeRoute } from './support/fake-network'

const BASE = 'https://chat.example.com'

function setup(paths: Record<string, FakeRoute>, options: { language?: () => string | null } = {}) {
  const net = createFakeNetwork({ [BASE]: paths })
  const client = createApiClient(' chat.example.com/ ', {
    fetch: net.fetch,
    clientHeader: async () => 'desktop/9.9.9',
    ...options,
  })
  const sent = (i: number) => {
    const r = net.requests[i]!
    return { url: r.url, method: r.init?.method, headers: new Headers(r.init?.headers), body: r.init?.body }
  }
  return { net, client, sent }
}

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise
  }
  catch (err) {
    return err as ApiError
  }
  throw new Error('expected the call to fail')
}

afterEach(() => {
  setLanguageProvider(null)
  localStorage.clear()
})

describe('requests', () => {
  it('sends the common headers, the token and a JSON body to the normalised base', async () => {
    const { client, sent } = setup({ '/api/v1/things': json({ thing: { id: 'a' } }, 201) }, { language: () => 'tr' })
    client.setToken('tok-1')
    expect(await client.post('/api/v1/things', { displayName: 'x' })).toEqual({ thing: { id: 'a' } })
    const r = sent(0)
    expect(r.url).toBe(`${BASE}/api/v1/things`)
    expect(r.method).toBe('POST')
    expect(r.body).toBe('{"displayName":"x"}')
    expect(Object.fromEntries([...r.headers].map(([k, v]) => [k.toLowerCase(), v]))).toEqual({
      'content-type': 'application/json',
      'accept': 'application/json',
      'accept-language': 'tr',
      'x-korvaz-client': 'desktop/9.9.9',
      'authorization': 'Bearer tok-1',
    })
  })

  it('takes the language from the stored preferences and omits it when none is available', async () => {
    localStorage.setItem('korvaz-preferences', JSON.stringify({ locale: 'tr' }))
    const { client, sent } = setup({ '/api/v1/a': json({}) })
    await client.get('/api/v1/a')
    expect(sent(0).headers.get('accept-language')).toBe('tr')

    setLanguageProvider(() => null)
    await client.get('/api/v1/a')
    expect(sent(1).headers.has('accept-language')).toBe(false)
  })

  it('uploads a form without a content type of its own and without a token when none is set', async () => {
    const { client, sent } = setup({ '/api/v1/uploads': json({ id: 'f' }) })
    const form = new FormData()
    form.append('file', new Blob(['hi']), 'a.txt')
    await client.upload('/api/v1/uploads', form)
    expect(sent(0).body).toBe(form)
    expect(sent(0).headers.has('authorization')).toBe(false)
    expect(sent(0).headers.get('content-type') ?? '').not.toBe('application/json')
  })

  it('hands an upload\'s abort signal to the request', async () => {
    const { client, net } = setup({ '/api/v1/uploads': json({ id: 'f' }) })
    const controller = new AbortController()
    await client.upload('/api/v1/uploads', new FormData(), { signal: controller.signal })
    expect(net.requests[0]!.init?.signal).toBe(controller.signal)
  })

  it.each([
    ['nothing', undefined], ['null', null], ['an empty string', ''],
  ])('sends no body for %s', async (_case, body) => {
    const { client, sent } = setup({ '/api/v1/a': json({}) })
    await client.post('/api/v1/a', body)
    expect(sent(0).body).toBeUndefined()
  })

  it('never carries the token on postWithoutAuth', async () => {
    const { client, sent } = setup({ '/api/v1/auth/refresh': json({ token: 't' }) })
    client.setToken('secret')
    await client.postWithoutAuth('/api/v1/auth/refresh', { refreshToken: 'r' })
    expect(sent(0).headers.has('authorization')).toBe(false)
  })

  it('answers DELETE without a body', async () => {
    const { client, sent } = setup({ '/api/v1/a/1': { status: 204 } })
    expect(await client.delete('/api/v1/a/1')).toBeUndefined()
    expect(sent(0).method).toBe('DELETE')
    expect(sent(0).body).toBeUndefined()
  })
})

describe('responses', () => {
  it.each([
    ['JSON', { body: '{"a":1}', type: 'application/json; charset=utf-8' }, { a: 1 }],
    ['no content type', { body: '{"a":1}' }, { a: 1 }],
    ['invalid JSON', { body: 'not json', type: 'application/json' }, 'not json'],
    ['text', { body: '{"a":1}', type: 'text/plain' }, '{"a":1}'],
    ['205', { status: 205 }, undefined],
  ])('%s', async (_case, answer, expected) => {
    const { client } = setup({ '/api/v1/a': answer })
    expect(await client.get('/api/v1/a')).toEqual(expected)
  })
})

describe('error values', () => {
  it.each([
    ['the error member', json({ error: 'Nope', message: 'ignored' }, 400), { status: 400, error: 'Nope' }],
    ['the message member', json({ message: 'Too long' }, 422), { status: 422, error: 'Too long' }],
    ['an HTML error page', { status: 404, body: '<html>404</html>', type: 'text/html' }, { status: 404, error: null }],
  ])('take %s', async (_case, answer, expected) => {
    const { client } = setup({ '/api/v1/a': answer })
    const err = await failure(client.post('/api/v1/a', {}))
    expect(err).toBeInstanceOf(ApiError)
    expect(err).toMatchObject(expected)
    expect('errors' in err).toBe(false)
  })

  it('keep only field errors whose field and message are strings, and drop an emptied list', async () => {
    const errors = [{ field: 'email', message: 'taken', extra: 1 }, { field: 3, message: 'x' }, { field: 'name' }, 'junk']
    const { client } = setup({
      '/api/v1/a': json({ error: 'Invalid', errors }, 400),
      '/api/v1/b': json({ error: 'Invalid', errors: [{ field: 1, message: 2 }] }, 400),
    })
    expect((await failure(client.post('/api/v1/a'))).errors).toEqual([{ field: 'email', message: 'taken' }])
    expect('errors' in await failure(client.post('/api/v1/b'))).toBe(false)
  })

  it('report a network failure as status 0 without text', async () => {
    const client = createApiClient('https://gone.example.com', {
      fetch: createFakeNetwork({}).fetch, clientHeader: async () => 'desktop/unknown',
    })
    expect(await failure(client.post('/api/v1/a'))).toMatchObject({ status: 0, error: null })
  })
})

describe('automatic repeat of reads', () => {
  it.each([
    ['GET', 503, 2], ['GET', 0, 2], ['GET', 429, 2], ['GET', 404, 1], ['POST', 503, 1], ['PUT', 0, 1],
  ] as const)('%s failing with %i is sent %i time(s)', async (method, status, times) => {
    const net = createFakeNetwork(status === 0 ? {} : { [BASE]: { '/api/v1/a': json({ error: 'busy' }, status) } })
    const client = createApiClient(BASE, { fetch: net.fetch, clientHeader: async () => 'desktop/1' })
    const call = method === 'GET' ? client.get('/api/v1/a') : method === 'POST' ? client.post('/api/v1/a', {}) : client.put('/api/v1/a', {})
    expect((await failure(call)).status).toBe(status)
    expect(net.requests).toHaveLength(times)
  })

  it('returns the answer of the repeat', async () => {
    let n = 0
    const { client } = setup({ '/api/v1/a': () => (++n === 1 ? json({}, 502) : json({ ok: true })) })
    expect(await client.get('/api/v1/a')).toEqual({ ok: true })
  })
})

describe('401 recovery', () => {
  // The server accepts only the token "fresh".
  const guarded: FakeRoute = init => (new Headers(init?.headers).get('authorization') === 'Bearer fresh'
    ? json({ ok: true })
    : json({ error: 'expired' }, 401))

  it('shares one refresh among concurrent 401s and repeats each request once', async () => {
    const { client, net, sent } = setup({ '/api/v1/a': guarded })
    client.setToken('stale')
    let resolveRefresh!: (ok: boolean) => void
    const handler = vi.fn(() => new Promise<boolean>((resolve) => {
      resolveRefresh = (ok) => {
        client.setToken('fresh')
        resolve(ok)
      }
    }))
    client.setOnUnauthorized(handler)

    const calls = Array.from({ length: 5 }, () => client.get('/api/v1/a'))
    await vi.waitFor(() => expect(net.requests).toHaveLength(5))
    resolveRefresh(true)
    expect(await Promise.all(calls)).toEqual(Array(5).fill({ ok: true }))
    expect(handler).toHaveBeenCalledTimes(1)
    expect(net.requests).toHaveLength(10)
    expect(sent(9).headers.get('authorization')).toBe('Bearer fresh')
  })

  it('fails with the second 401 without refreshing again', async () => {
    const { client, net } = setup({ '/api/v1/a': json({ error: 'still no' }, 401) })
    const handler = vi.fn(async () => true)
    client.setOnUnauthorized(handler)
    expect(await failure(client.post('/api/v1/a', {}))).toMatchObject({ status: 401, error: 'still no' })
    expect(handler).toHaveBeenCalledTimes(1)
    expect(net.requests).toHaveLength(2)
  })

  it.each([
    ['the handler answers false', async () => false],
    ['the handler throws', async () => {
      throw new Error('boom')
    }],
  ])('throws the first 401 when %s', async (_case, impl) => {
    const { client, net } = setup({ '/api/v1/a': json({ error: 'expired' }, 401) })
    client.setOnUnauthorized(impl)
    expect(await failure(client.get('/api/v1/a'))).toMatchObject({ status: 401, error: 'expired' })
    expect(net.requests).toHaveLength(1)
  })

  it.each([
    ['postWithoutAuth', (c: ApiClient) => c.postWithoutAuth('/api/v1/a', {})],
    ['postNoRetry', (c: ApiClient) => c.postNoRetry('/api/v1/a', {})],
  ])('leaves a 401 of %s to the caller', async (_case, call) => {
    const { client } = setup({ '/api/v1/a': json({ error: 'no' }, 401) })
    const handler = vi.fn(async () => true)
    client.setOnUnauthorized(handler)
    expect((await failure(call(client))).status).toBe(401)
    expect(handler).not.toHaveBeenCalled()
  })
})

describe('client identification', () => {
  afterEach(resetClientHeaderForTests)

  const shell = (currentVersion: () => Promise<string>) =>
    async () => ({ update: { currentVersion } }) as unknown as NativeShellAdapter

  it.each([
    ['the host version', shell(async () => '0.2.26'), 'desktop/0.2.26'],
    ['an empty answer', shell(async () => ''), 'desktop/unknown'],
    ['a failing call', shell(async () => {
      throw new Error('no')
    }), 'desktop/unknown'],
    ['no host at all', async () => {
      throw new Error('the desktop host bridge is not available')
    }, 'desktop/unknown'],
  ])('comes from %s', async (_case, load, expected) => {
    expect(await primeClientHeader(load)).toBe(expected)
  })

  it('falls back once the host has been silent for the version question\'s time; the first request waits no longer', async () => {
    vi.useFakeTimers()
    resetNativeShellForTests()
    // A host page whose relay never answers.
    document.documentElement.setAttribute('data-korvaz-bridge', '1')
    try {
      const net = createFakeNetwork({ [BASE]: { '/api/v1/a': json({ ok: true }) } })
      const client = createApiClient(BASE, { fetch: net.fetch })
      let answered = false
      const request = client.get('/api/v1/a').then(() => (answered = true))
      await vi.advanceTimersByTimeAsync(CALL_TIMEOUTS_MS.state - 1)
      expect(net.requests).toHaveLength(0)
      await vi.advanceTimersByTimeAsync(1)
      await request
      expect(answered).toBe(true)
      expect(new Headers(net.requests[0]!.init?.headers).get('X-Korvaz-Client')).toBe('desktop/unknown')
    }
    finally {
      document.documentElement.removeAttribute('data-korvaz-bridge')
      resetNativeShellForTests()
      vi.useRealTimers()
    }
  })

  it('is computed once for the whole run, even if the host appears later', async () => {
    const later = vi.fn(async () => '1.0.0')
    expect(await primeClientHeader(async () => {
      throw new Error('not yet')
    })).toBe('desktop/unknown')
    expect(await primeClientHeader(shell(later))).toBe('desktop/unknown')
    expect(later).not.toHaveBeenCalled()
  })
})
