import { afterEach, describe, expect, it, vi } from 'vitest'
import en from '../../locales/en.json'
import {
  STATUS_PROBE_TIMEOUT_MS,
  announcementText,
  candidatesFromPage,
  discoverServer,
  probeStatus,
} from '../../utils/discovery'
import { createServerValidator } from '../../composables/useServerValidator'
import { createFakeNetwork, html, json, type FakeRoute } from './support/fake-network'

const STATUS = '/api/v1/system/status'

// The page's texts are the catalog's: the English catalog must still say what the cases expect.
function enText(key: string, params: Record<string, string>): string {
  const text = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)?.[part], en)
  return String(text).replace(/\{(\w+)\}/g, (_, name: string) => params[name] ?? '')
}
const status = (extra: Record<string, unknown> = {}) => json({ apiVersion: '1.0.0', appName: 'Acme Chat', ...extra })

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('status probe', () => {
  it.each([
    ['a JSON object with a string apiVersion', status(), { found: true }],
    ['a web front end answering with its HTML page', html('<html>app</html>'), { found: false, offline: false }],
    ['JSON without apiVersion', json({ appName: 'x' }), { found: false, offline: false }],
    ['a numeric apiVersion', json({ apiVersion: 1 }), { found: false, offline: false }],
    ['an HTTP error carrying a status body', json({ apiVersion: '1.0.0' }, 503), { found: false, offline: false }],
  ])('%s', async (_case, answer, expected) => {
    const net = createFakeNetwork({ 'https://api.example.com': { [STATUS]: answer } })
    expect(await probeStatus('https://api.example.com', net)).toMatchObject(expected)
  })

  it('is offline when nothing answers, and sends only the Accept header', async () => {
    const net = createFakeNetwork({})
    expect(await probeStatus('https://gone.example.com', net)).toEqual({ found: false, offline: true })
    const headers = new Headers(net.requests[0]!.init!.headers)
    expect(headers.get('accept')).toBe('application/json')
    expect([...headers.keys()].map(k => k.toLowerCase())).toEqual(['accept'])
  })

  it('gives up as offline when the server never answers', async () => {
    vi.useFakeTimers()
    const hanging = ((_url: string, init?: RequestInit) => new Promise((_resolve, reject) => {
      init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
    })) as typeof fetch
    const result = probeStatus('https://slow.example.com', { fetch: hanging })
    await vi.advanceTimersByTimeAsync(STATUS_PROBE_TIMEOUT_MS)
    expect(await result).toEqual({ found: false, offline: true })
  })
})

describe('candidates from a web page', () => {
  const typed = 'https://chat.example.com'
  it.each([
    ['meta tag first, then origins', `<meta name="korvaz-api" content="api.example.com/v1"><script src="https://cdn.example.net/app.js"></script>`,
      ['https://api.example.com/v1', 'https://cdn.example.net']],
    ['meta tag with single quotes, reversed attributes, upper case', `<META content='https://api.example.com' NAME='Korvaz-API'>`,
      ['https://api.example.com']],
    ['the typed host itself is skipped', 'see https://chat.example.com/about and https://chat.example.com:8443',
      ['https://chat.example.com:8443']],
    ['plain-HTTP origins are skipped from an HTTPS page', 'http://api.example.com https://api2.example.com',
      ['https://api2.example.com']],
    ['duplicates are skipped', 'https://a.example.com https://a.example.com https://b.example.com',
      ['https://a.example.com', 'https://b.example.com']],
    ['at most three, the meta tag counting', `<meta name="korvaz-api" content="https://m.example.com">https://a.example.com https://b.example.com https://c.example.com`,
      ['https://m.example.com', 'https://a.example.com', 'https://b.example.com']],
    ['an empty meta tag names nothing', `<meta name="korvaz-api" content="">`, []],
    ['a downgrading meta tag is ignored', `<meta name="korvaz-api" content="http://api.example.com">`, []],
  ])('%s', (_case, page, expected) => {
    expect(candidatesFromPage(page, typed)).toEqual(expected)
  })
})

describe('discovery', () => {
  it('takes an API answering at the typed address', async () => {
    const net = createFakeNetwork({ 'https://chat.example.com': { [STATUS]: status() } })
    const outcome = await discoverServer(' chat.example.com/ ', net)
    expect(outcome.server).toMatchObject({ url: 'https://chat.example.com', slug: 'chat-example-com', appName: 'Acme Chat' })
    expect(net.urls()[0]).toBe('https://chat.example.com/api/v1/system/status')
  })

  it.each([
    ['/info.json with api', { '/info.json': json({ api: 'https://api.example.com/' }) }],
    ['/info.json with apiUrl', { '/info.json': json({ apiUrl: 'api.example.com' }) }],
    ['/.well-known/korvaz after an info.json naming nothing', { '/info.json': json({ api: null }), '/.well-known/korvaz': json({ api: 'https://api.example.com' }) }],
    ['the page meta tag', { '/': html('<meta name="korvaz-api" content="https://api.example.com">') }],
    ['an origin in the page', { '/': html('<script>window.API="https://api.example.com"</script>') }],
  ])('finds the API of a web front end through %s', async (_case, web) => {
    const net = createFakeNetwork({
      // The front end answers every path with its HTML shell, the status path too.
      'https://chat.example.com': { [STATUS]: html('<html></html>'), ...web },
      'https://api.example.com': { [STATUS]: status() },
    })
    const outcome = await discoverServer('chat.example.com', net)
    expect(outcome.server?.url).toBe('https://api.example.com')
  })

  it('probes each base once per resolution', async () => {
    const net = createFakeNetwork({
      'https://chat.example.com': {
        [STATUS]: html(''),
        '/info.json': json({ api: 'https://gone.example.com' }),
        '/.well-known/korvaz': json({ api: 'https://gone.example.com' }),
        '/': html('<meta name="korvaz-api" content="https://gone.example.com"> https://gone.example.com'),
      },
    })
    await discoverServer('https://chat.example.com', net)
    expect(net.urls().filter(u => u === `https://gone.example.com${STATUS}`)).toHaveLength(1)
  })

  it('tries a bare host over plain HTTP only after HTTPS got no answer at all', async () => {
    const net = createFakeNetwork({ 'http://lan-box:8080': { [STATUS]: status() } })
    const outcome = await discoverServer('lan-box:8080', net)
    expect(outcome.server?.url).toBe('http://lan-box:8080')
    expect(net.urls()[0]).toBe(`https://lan-box:8080${STATUS}`)
  })

  it.each([
    ['an address typed with https://', 'https://lan-box:8080', {}, 'server.add.error.unreachable'],
    ['a host whose HTTPS side answers without an API', 'lan-box:8080', { 'https://lan-box:8080': {} }, 'server.add.error.noApi'],
  ])('never falls back to HTTP for %s', async (_case, typed, extra, key) => {
    const net = createFakeNetwork({ 'http://lan-box:8080': { [STATUS]: status() }, ...extra })
    const outcome = await discoverServer(typed, net)
    // Plain HTTP may be asked alongside a bare address, but an HTTPS answer always wins.
    expect(outcome.server).toBeNull()
    expect(outcome.error?.key).toBe(key)
  })

  it('ignores a plain-HTTP API named by an HTTPS front end', async () => {
    const net = createFakeNetwork({
      'https://chat.example.com': { '/info.json': json({ api: 'http://api.example.com' }) },
      'http://api.example.com': { [STATUS]: status() },
    })
    const outcome = await discoverServer('https://chat.example.com', net)
    expect(outcome.error?.key).toBe('server.add.error.noApi')
    expect(net.urls()).not.toContain(`http://api.example.com${STATUS}`)
  })
})

describe('validation messages', () => {
  const cases: [string, Record<string, Record<string, ReturnType<typeof json>>>, string, string][] = [
    ['an announced API that cannot be reached',
      { 'https://chat.example.com': { '/info.json': json({ api: 'https://api.example.com' }) } },
      'server.add.error.apiBlocked',
      'The server announces its API at https://api.example.com, but this app could not reach it. The server’s CORS settings may not allow desktop clients.'],
    ['nothing answering at all', {}, 'server.add.error.unreachable',
      'Unable to connect to server. Check the address and try again.'],
    ['a web site without a Korvaz API', { 'https://chat.example.com': {} }, 'server.add.error.noApi',
      'No Korvaz server was found at this address. Check the address and try again.'],
    ['a server under maintenance', { 'https://chat.example.com': { [STATUS]: status({ maintenanceMode: true }) } },
      'server.add.error.maintenance', 'This server is currently under maintenance.'],
    ['a server wanting a newer client', { 'https://chat.example.com': { [STATUS]: status({ minClientVersion: '1.0.1' }) } },
      'server.add.error.incompatible', 'This server requires a newer client version. Please update your app.'],
  ]

  it.each(cases)('%s', async (_case, origins, key, english) => {
    const net = createFakeNetwork(origins)
    const quiet = createServerValidator(net)
    expect(await quiet.validateServer('chat.example.com')).toBeNull()
    expect(quiet.validationError.value).toBe(key)
    expect(english).toBe(enText(key, { url: 'https://api.example.com' }))

    const t = vi.fn((k: string, params?: Record<string, unknown>) => `${k}|${JSON.stringify(params ?? {})}`)
    const page = createServerValidator(createFakeNetwork(origins))
    await page.validateServer('chat.example.com', t)
    expect(page.validationError.value.split('|')[0]).toBe(key)
    expect(page.isValidating.value).toBe(false)
  })

  it('accepts an older API with a warning and fills the defaults', async () => {
    const net = createFakeNetwork({
      'https://chat.example.com': { [STATUS]: json({ apiVersion: '0.9', frontendUrl: '', appUrl: 'https://web.example.com' }) },
    })
    const v = createServerValidator(net)
    const server = await v.validateServer('chat.example.com')
    expect(v.versionWarning.value).toBe('server.add.error.incompatibleServer')
    expect(v.validationError.value).toBe('')
    expect(server).toMatchObject({
      appUrl: 'https://web.example.com', apiVersion: '0.9', minClientVersion: '1.0.0', features: [], wsPort: 9000,
      wsUrl: null, maintenanceMode: false, maintenanceMessage: null, branding: null, defaultAvatar: null, channelPattern: null,
    })
  })

  it('clears the previous messages and reports progress while it runs', async () => {
    const net = createFakeNetwork({})
    const v = createServerValidator(net)
    await v.validateServer('chat.example.com')
    expect(v.validationError.value).not.toBe('')
    const running = v.validateServer('other.example.com')
    expect(v.isValidating.value).toBe(true)
    expect(v.validationError.value).toBe('')
    await running
    expect(v.isValidating.value).toBe(false)
  })

  it('answers null for a blank address without touching the network', async () => {
    const net = createFakeNetwork({})
    expect(await createServerValidator(net).validateServer('   ')).toBeNull()
    expect(net.requests).toHaveLength(0)
  })
})

describe('announcement fetch outside the desktop host', () => {
  it('uses the page fetch and treats a non-2xx answer as no document', async () => {
    const net = createFakeNetwork({ 'https://chat.example.com': { '/info.json': json({ api: 'x' }) } })
    vi.stubGlobal('fetch', net.fetch)
    expect(await announcementText('https://chat.example.com/info.json')).toBe('{"api":"x"}')
    expect(await announcementText('https://chat.example.com/.well-known/korvaz')).toBeNull()
    expect(await announcementText('https://gone.example.com/')).toBeNull()
  })
})

describe('discovery timing and cancelling', () => {
  // A server that accepts every connection and never answers.
  const hanging = ((_url: string, init?: RequestInit) => new Promise((_resolve, reject) => {
    init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
  })) as typeof fetch
  const silentText = () => new Promise<string | null>(() => {})

  it('gives a verdict on a bare address that never answers within 20 seconds', async () => {
    vi.useFakeTimers()
    const v = createServerValidator({ fetch: hanging, fetchText: url => Promise.race([silentText(), new Promise<null>(r => setTimeout(() => r(null), 10_000, url))]) })
    let verdict: unknown = 'pending'
    void v.validateServer('hang.example.com').then((server) => {
      verdict = server
    })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(verdict).toBeNull()
    expect(v.validationError.value).toBe('server.add.error.unreachable')
    expect(v.isValidating.value).toBe(false)
  })

  it('prefers the HTTPS answer when both schemes answer, and uses HTTP when HTTPS is silent', async () => {
    const both = createFakeNetwork({
      'https://chat.example.com': { [STATUS]: status({ appName: 'Secure' }) },
      'http://chat.example.com': { [STATUS]: status({ appName: 'Plain' }) },
    })
    expect((await discoverServer('chat.example.com', both)).server?.url).toBe('https://chat.example.com')
    const plainOnly = createFakeNetwork({ 'http://chat.example.com': { [STATUS]: status() } })
    expect((await discoverServer('chat.example.com', plainOnly)).server?.url).toBe('http://chat.example.com')
    // Typed with a scheme: that scheme only.
    const typed = createFakeNetwork({ 'http://chat.example.com': { [STATUS]: status() } })
    expect((await discoverServer('https://chat.example.com', typed)).server).toBeNull()
    expect(typed.urls().some(u => u.startsWith('http://'))).toBe(false)
  })

  it('runs the address probe, the documents, the page and the candidates together', async () => {
    vi.useFakeTimers()
    const slow = (answer: FakeRoute): FakeRoute => () => new Promise(r => setTimeout(() => r(typeof answer === 'function' ? { status: 404 } : answer), 5_000))
    const net = createFakeNetwork({
      'https://chat.example.com': { [STATUS]: slow({ status: 404 }), '/info.json': slow(json({ api: 'https://api.example.com' })) },
      'https://api.example.com': { [STATUS]: slow(status()) },
    })
    const found = discoverServer('https://chat.example.com', net)
    await vi.advanceTimersByTimeAsync(10_000)
    expect((await found).server?.url).toBe('https://api.example.com')
  })

  it('stops at once when cancelled, answering null with no error', async () => {
    vi.useFakeTimers()
    const v = createServerValidator({ fetch: hanging, fetchText: silentText })
    const running = v.validateServer('hang.example.com', k => k)
    await vi.advanceTimersByTimeAsync(100)
    expect(v.progress.value).toMatchObject({ step: 'address' })
    v.cancel()
    await vi.advanceTimersByTimeAsync(0)
    expect(await running).toBeNull()
    expect(v.validationError.value).toBe('')
    expect(v.isValidating.value).toBe(false)
  })
})
