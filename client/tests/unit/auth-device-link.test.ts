import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApiClient } from '../../api/client'
import { COUNTDOWN_TICK_MS, STATUS_POLL_MS, createDeviceLinkFlow, renderQrSvg } from '../../composables/useDeviceLinkFlow'
import { createFakeNetwork, json, type FakeRoute } from './support/fake-network'

const SERVER = 'http://127.0.0.1:8080'
const LINK = '/api/v1/auth/device-link'

function setup(routes: Record<string, FakeRoute>, lifetimeSeconds = 10) {
  const net = createFakeNetwork({ [SERVER]: {
    [LINK]: () => json({ id: 'dl1', code: 'ABCD2345', expiresAt: new Date(Date.now() + lifetimeSeconds * 1000).toISOString() }, 201),
    ...routes,
  } })
  const api = createApiClient(SERVER, { fetch: net.fetch, clientHeader: async () => 'desktop/test', language: () => 'en' })
  const renderQr = vi.fn(async (text: string) => `qr:${text}`)
  const flow = createDeviceLinkFlow({ api, serverUrl: SERVER, origin: 'korvaz://app', renderQr })
  const polls = () => net.urls().filter(u => u.endsWith(`${LINK}/dl1`)).length
  return { net, flow, renderQr, polls }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('device link', () => {
  it('shows the code for this server, polls every 2 s and stops once a phone claims it', async () => {
    const { flow, renderQr, polls } = setup({
      [`${LINK}/dl1`]: (() => {
        let n = 0
        return () => (++n < 2 ? json({ status: 'pending' }) : json({ status: 'claimed', deviceName: 'Pixel 9' }))
      })(),
    })
    await flow.start()
    expect(renderQr).toHaveBeenCalledWith('korvaz://app/link#api=http%3A%2F%2F127.0.0.1%3A8080&c=ABCD2345')
    expect(flow.phase.value).toBe('waiting')
    expect(flow.secondsLeft.value).toBe(10)

    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS)
    expect(polls()).toBe(1)
    expect(flow.secondsLeft.value).toBe(8)
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS)
    expect(flow.phase.value).toBe('claimed')
    expect(flow.deviceName.value).toBe('Pixel 9')
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 5)
    expect(polls()).toBe(2)
    expect(flow.phase.value).toBe('claimed')
  })

  it('keeps counting down while the poll fails, and expires at 0', async () => {
    const offline = () => {
      throw new TypeError('offline')
    }
    const { flow, polls } = setup({ [`${LINK}/dl1`]: offline }, 4)
    await flow.start()
    await vi.advanceTimersByTimeAsync(COUNTDOWN_TICK_MS * 3)
    expect(flow.phase.value).toBe('waiting')
    expect(flow.secondsLeft.value).toBe(1)
    await vi.advanceTimersByTimeAsync(COUNTDOWN_TICK_MS)
    expect(flow.phase.value).toBe('expired')
    const seen = polls()
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3)
    expect(polls()).toBe(seen)
  })

  it.each([
    ['approve', { status: 204 }, 'approved'],
    ['reject', { status: 204 }, 'rejected'],
    ['approve', json({ error: 'expired' }, 410), 'error'],
  ] as const)('%s answered %j ends %s', async (decision, answer, phase) => {
    const { flow, net } = setup({
      [`${LINK}/dl1`]: json({ status: 'claimed', deviceName: 'Phone' }),
      [`${LINK}/dl1/${decision}`]: answer,
    })
    await flow.start()
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS)
    await (decision === 'approve' ? flow.approve() : flow.reject())
    expect(flow.phase.value).toBe(phase)
    expect(net.requests.filter(r => r.url.endsWith(`/${decision}`) && r.init?.method === 'POST')).toHaveLength(1)
  })

  it('turns to error when no code can be made, and a new code starts again', async () => {
    const { flow, net } = setup({ [LINK]: (() => {
      let n = 0
      return () => (++n === 1
        ? json({ error: 'down' }, 500)
        : json({ id: 'dl1', code: 'ZZZZ2345', expiresAt: new Date(Date.now() + 60_000).toISOString() }, 201))
    })() })
    await flow.start()
    expect(flow.phase.value).toBe('error')
    await flow.start()
    expect(flow.phase.value).toBe('waiting')
    expect(net.urls().filter(u => u.endsWith(LINK))).toHaveLength(2)
  })

  it('leaves no timer running once stopped', async () => {
    const { flow, polls } = setup({ [`${LINK}/dl1`]: json({ status: 'pending' }) })
    await flow.start()
    flow.stop()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(polls()).toBe(0)
    expect(flow.phase.value).toBe('waiting')
  })

  it('draws the QR code as an SVG image with a one-module quiet zone at 320 pixels', async () => {
    vi.useRealTimers()
    const url = await renderQrSvg('korvaz://app/link#api=x&c=ABCD2345')
    expect(url.startsWith('data:image/svg+xml')).toBe(true)
    const svg = decodeURIComponent(url.slice(url.indexOf(',') + 1))
    expect(svg).toMatch(/width="320"/)
  })
})
