import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { call, serve } from './helpers.ts'

// What the client's discovery reads: documents fetched with a broad Accept.
async function fetchText(url: string) {
  const res = await fetch(url, { headers: { Accept: 'application/json, text/html;q=0.9, */*;q=0.1' } })
  return { status: res.status, type: res.headers.get('content-type') ?? '', text: await res.text() }
}

const META = /<meta\s+name=["']korvaz-api["']\s+content=["']([^"']*)["']/i

describe('web front end', async () => {
  const server = await serve({ testMode: true, webPort: 0 })
  const web = server.webUrl!
  const configure = (discovery: Record<string, unknown>) =>
    call(server.url, '/__test/config', { method: 'PATCH', body: { discovery } })
  const restore = () => configure({ infoJson: true, wellKnown: true, metaTag: true, pageLink: true, member: 'api', apiUrl: null })

  test('announces the API in both documents and in the page', async () => {
    for (const path of ['/info.json', '/.well-known/korvaz']) {
      const doc = await fetchText(web + path)
      assert.equal(doc.status, 200, path)
      assert.deepEqual(JSON.parse(doc.text), { api: server.url }, path)
    }
    const page = await fetchText(`${web}/`)
    assert.match(page.type, /^text\/html/)
    assert.equal(META.exec(page.text)?.[1], server.url)
    assert.ok(page.text.includes(`href="${server.url}"`))
  })

  test('answers the status path with an HTML page, not an API document', async () => {
    const res = await fetchText(`${web}/api/v1/system/status`)
    assert.equal(res.status, 200)
    assert.match(res.type, /^text\/html/)
    assert.throws(() => JSON.parse(res.text))
  })

  test('the status document names the front end', async () => {
    assert.equal((await call(server.url, '/api/v1/system/status')).body.frontendUrl, web)
  })

  test('each source can be switched off or changed, so discovery falls through', async (t) => {
    t.after(restore)
    await configure({ infoJson: false, member: 'apiUrl', apiUrl: 'http://127.0.0.1:9/api' })
    const info = await fetchText(`${web}/info.json`)
    assert.match(info.type, /^text\/html/) // the app's page, as a real front end would answer
    assert.deepEqual(JSON.parse((await fetchText(`${web}/.well-known/korvaz`)).text), { apiUrl: 'http://127.0.0.1:9/api' })

    await configure({ wellKnown: false, metaTag: false })
    const page = (await fetchText(`${web}/`)).text
    assert.equal(META.test(page), false)
    assert.ok(page.includes('http://127.0.0.1:9/api'))
    await configure({ pageLink: false })
    assert.equal((await fetchText(`${web}/`)).text.includes('127.0.0.1:9'), false)
  })

  test('rejects unknown discovery settings', async () => {
    assert.equal((await configure({ metaTag: 'yes' })).status, 400)
    assert.equal((await configure({ robots: true })).status, 400)
  })
})

test('without a web port there is no front end', async () => {
  const server = await serve()
  assert.equal(server.webUrl, null)
  const doc = (await call(server.url, '/api/v1/system/status')).body
  assert.equal(doc.frontendUrl, '')
})
