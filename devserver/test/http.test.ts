import assert from 'node:assert/strict'
import { request } from 'node:http'
import { describe, test } from 'node:test'
import { call, serve } from './helpers.ts'

describe('status document', async () => {
  const server = await serve({ testMode: true })
  const status = () => call(server.url, '/api/v1/system/status')

  test('answers without authentication with every member the client reads', async () => {
    const res = await status()
    assert.equal(res.status, 200)
    assert.match(res.headers.get('content-type') ?? '', /^application\/json/)
    const port = Number(new URL(server.url).port)
    assert.deepEqual(res.body, {
      ...res.body,
      apiVersion: '1.0.0',
      minClientVersion: '1.0.0',
      appUrl: server.url,
      frontendUrl: '',
      allowRegistration: true,
      setupCompleted: true,
      maintenanceMode: false,
      maintenanceMessage: null,
      wsPort: port,
      wsUrl: null,
      branding: {},
      defaultAvatar: { mode: 'initials', style: 'shapes', initialStyle: 'dim' },
      channelPattern: { enabled: false, style: 'waves', initialStyle: 'dim' },
    })
    assert.equal(typeof res.body.appName, 'string')
    assert.equal(typeof res.body.version, 'string')
    assert.ok(res.body.features.includes('threads'))
  })

  test('overrides patch the document; null removes a member; DELETE restores', async () => {
    const patch = (body: unknown) => call(server.url, '/__test/status', { method: 'PATCH', body })
    await patch({ minClientVersion: '9.0.0', branding: { primaryColor: '#ff0000' }, apiVersion: null })
    await patch({ branding: { logoUrl: '/logo.png' }, wsUrl: 'ws://127.0.0.1:1/ws' })
    let doc = (await status()).body
    assert.equal(doc.minClientVersion, '9.0.0')
    assert.equal('apiVersion' in doc, false)
    assert.deepEqual(doc.branding, { primaryColor: '#ff0000', logoUrl: '/logo.png' })
    assert.equal(doc.wsUrl, 'ws://127.0.0.1:1/ws')

    await patch({ apiVersion: '0.9' })
    assert.equal((await status()).body.apiVersion, '0.9')

    assert.equal((await call(server.url, '/__test/status', { method: 'DELETE' })).status, 200)
    doc = (await status()).body
    assert.equal(doc.apiVersion, '1.0.0')
    assert.equal(doc.minClientVersion, '1.0.0')
    assert.deepEqual(doc.branding, {})
  })

  test('maintenance refuses the rest of the API with 503 and the message', async (t) => {
    t.after(() => call(server.url, '/__test/status', { method: 'DELETE' }))
    await call(server.url, '/__test/status', { method: 'PATCH', body: { maintenanceMode: true, maintenanceMessage: 'Back at noon' } })
    assert.equal((await status()).status, 200)
    const res = await call(server.url, '/api/v1/auth/login', { method: 'POST', body: { email: 'a@b.c', password: 'x' } })
    assert.equal(res.status, 503)
    assert.deepEqual(res.body, { error: 'Back at noon' })
  })
})

test('status overrides given at start survive a reset', async () => {
  const server = await serve({ testMode: true, status: { appName: 'Staging', allowRegistration: false } })
  await call(server.url, '/__test/status', { method: 'PATCH', body: { appName: 'Changed' } })
  await call(server.url, '/__test/reset', { method: 'POST' })
  const doc = (await call(server.url, '/api/v1/system/status')).body
  assert.equal(doc.appName, 'Staging')
  assert.equal(doc.allowRegistration, false)
})

describe('HTTP conventions', async () => {
  const server = await serve()

  test('unknown routes answer 404 with the error body', async () => {
    for (const path of ['/api/v1/nope', '/api/v1/system/status/extra', '/', '/api/v2/system/status', '/__test/reset']) {
      const res = await call(server.url, path)
      assert.equal(res.status, 404, path)
      assert.deepEqual(res.body, { error: 'Not found' }, path)
    }
  })

  test('a known path with another method answers 405 with Allow', async () => {
    const res = await call(server.url, '/api/v1/system/status', { method: 'POST', body: {} })
    assert.equal(res.status, 405)
    assert.equal(res.headers.get('allow'), 'GET')
    assert.equal(typeof res.body.error, 'string')
  })

  test('bad bodies and missing tokens get error bodies', async () => {
    const cases = [
      { path: '/api/v1/auth/login', method: 'POST', raw: '{"email":', type: 'application/json', status: 400 },
      { path: '/api/v1/auth/login', method: 'POST', raw: 'email=a', type: 'text/plain', status: 415 },
      { path: '/api/v1/auth/me', method: 'GET', status: 401 },
    ]
    for (const c of cases) {
      const res = await fetch(server.url + c.path, {
        method: c.method,
        ...(c.raw !== undefined ? { body: c.raw, headers: { 'Content-Type': c.type } } : {}),
      })
      assert.equal(res.status, c.status, c.path)
      const body = await res.json() as { error?: unknown }
      assert.equal(typeof body.error, 'string', c.path)
    }
  })

  test('a preflight from the desktop origin is allowed with the client headers', async () => {
    const res = await rawRequest(server.url, '/api/v1/auth/me', 'OPTIONS', {
      'Origin': 'korvaz://app',
      'Access-Control-Request-Method': 'PUT',
      'Access-Control-Request-Headers': 'authorization, content-type, accept-language, x-korvaz-client',
    })
    assert.equal(res.status, 204)
    assert.equal(res.headers['access-control-allow-origin'], 'korvaz://app')
    assert.match(String(res.headers['access-control-allow-methods']), /\bPUT\b/)
    const allowed = String(res.headers['access-control-allow-headers']).toLowerCase()
    for (const h of ['authorization', 'content-type', 'accept-language', 'x-korvaz-client']) assert.ok(allowed.includes(h), h)
  })

  test('ordinary answers, errors included, carry the caller origin', async () => {
    for (const path of ['/api/v1/system/status', '/api/v1/nope']) {
      const res = await rawRequest(server.url, path, 'GET', { Origin: 'korvaz://app' })
      assert.equal(res.headers['access-control-allow-origin'], 'korvaz://app', path)
    }
  })
})

// node:http, because fetch may not let a test set the Origin header.
function rawRequest(base: string, path: string, method: string, headers: Record<string, string>) {
  return new Promise<{ status: number, headers: Record<string, string | string[] | undefined> }>((resolve, reject) => {
    const req = request(base + path, { method, headers }, (res) => {
      res.resume()
      res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers }))
    })
    req.on('error', reject)
    req.end()
  })
}
