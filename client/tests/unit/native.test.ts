import { readFileSync } from 'node:fs'
import path from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CALL_TIMEOUTS_MS, createNativeShell, progressFraction } from '../../native/adapter'
import { loadNativeShell, resetNativeShellForTests } from '../../native'
import { externalLinkTarget, installLinkInterceptor } from '../../native/links'
import hostNames from '../../native/bridge-names.json'
import { BRIDGE_PACKAGE, HostEvents, Methods } from '../../native/methods'
import { BridgeTimeoutError, createDomRuntime, DEFAULT_CALL_TIMEOUT_MS, fnv1a32, type BridgeRuntime, type HostEvent } from '../../native/runtime'

// A stand-in for the host's relay: the first capturing listener on the window
// takes each call event, stops it there and answers through its port.
function installFakeRelay(answer: (id: number, args: unknown[]) => { ok: boolean, result?: unknown, error?: string }) {
  document.documentElement.setAttribute('data-korvaz-bridge', '1')
  const onCall = (ev: Event) => {
    ev.stopImmediatePropagation()
    const { call, id, args } = JSON.parse(String((ev as MessageEvent).data))
    const a = answer(id, args)
    const port = (ev as MessageEvent).ports[0]!
    queueMicrotask(() => port.postMessage({ call, ok: a.ok, result: a.ok ? JSON.stringify(a.result ?? null) : undefined, error: a.error }))
  }
  window.addEventListener('korvaz-bridge:call', onCall, true)
  return () => {
    window.removeEventListener('korvaz-bridge:call', onCall, true)
    document.documentElement.removeAttribute('data-korvaz-bridge')
  }
}

function emitHostEvent(name: string, data: unknown) {
  document.dispatchEvent(new CustomEvent('korvaz-bridge:event', { detail: JSON.stringify({ name, data }) }))
}

describe('bridge runtime', () => {
  let remove = () => {}
  afterEach(() => remove())

  it('hashes method names with 32-bit FNV-1a and matches the host build setting', () => {
    expect(fnv1a32('')).toBe(0x811C9DC5)
    expect(fnv1a32('a')).toBe(0xE40C292C)
    expect(fnv1a32('foobar')).toBe(0xBF9CF968)
    const cmake = readFileSync(path.join(import.meta.dirname, '../../../CMakeLists.txt'), 'utf8')
    expect(cmake).toContain(`set(KORVAZ_BRIDGE_PACKAGE "${BRIDGE_PACKAGE}"`)
    expect(Methods.setBadge).toBe(fnv1a32('korvaz/host/core/shell.NativeShell.SetBadge'))
  })

  it('calls only the methods and events the host registers, and every method it binds', () => {
    const registered = new Map(hostNames.methods.map(name => [fnv1a32(name), name]))
    for (const [key, id] of Object.entries(Methods)) expect(registered.has(id), key).toBe(true)
    expect(new Set(Object.values(Methods)).size).toBe(hostNames.methods.length)
    for (const name of Object.values(HostEvents)) expect(hostNames.events).toContain(name)
  })

  it('refuses to start outside the host', () => {
    expect(() => createDomRuntime(document)).toThrow('not available')
  })

  it('resolves answers, rejects with the host text and delivers events', async () => {
    remove = installFakeRelay((id, args) =>
      id === 1 ? { ok: true, result: { echoed: args } } : { ok: false, error: 'badge: no active window yet' })
    const rt = createDomRuntime(document)
    const [a, b] = await Promise.all([rt.call(1, ['x', true]), rt.call(1, [])])
    expect(a).toEqual({ echoed: ['x', true] })
    expect(b).toEqual({ echoed: [] })
    await expect(rt.call(2, [])).rejects.toThrow(/^badge: no active window yet$/)

    const seen: HostEvent[] = []
    const off = rt.on('korvaz:files-dropped', e => seen.push(e))
    emitHostEvent('korvaz:files-dropped', { target: 'drop-1' })
    emitHostEvent('other', {})
    off()
    emitHostEvent('korvaz:files-dropped', { target: 'drop-2' })
    expect(seen).toEqual([{ name: 'korvaz:files-dropped', data: { target: 'drop-1' } }])
  })

  it('fetches a large answer from its one-time address and gives the caller the same string', async () => {
    document.documentElement.setAttribute('data-korvaz-bridge', '1')
    const onCall = (ev: Event) => {
      ev.stopImmediatePropagation()
      const { call, id } = JSON.parse(String((ev as MessageEvent).data))
      const port = (ev as MessageEvent).ports[0]!
      queueMicrotask(() => port.postMessage({ call, ok: true, resource: `korvaz://app/.korvaz-once/${id}` }))
    }
    window.addEventListener('korvaz-bridge:call', onCall, true)
    const bodies = new Map([['korvaz://app/.korvaz-once/1', '[{"name":"a.bin","data":"aGk="}]']])
    const fetched: string[] = []
    vi.stubGlobal('fetch', async (address: string) => {
      fetched.push(address)
      const body = bodies.get(address)
      bodies.delete(address)
      return body === undefined ? new Response('', { status: 404 }) : new Response(body)
    })
    remove = () => {
      vi.unstubAllGlobals()
      window.removeEventListener('korvaz-bridge:call', onCall, true)
      document.documentElement.removeAttribute('data-korvaz-bridge')
    }
    const rt = createDomRuntime(document)
    expect(await rt.call(1, [])).toBe('[{"name":"a.bin","data":"aGk="}]')
    await expect(rt.call(1, [])).rejects.toThrow('no longer available')
    expect(fetched).toEqual(['korvaz://app/.korvaz-once/1', 'korvaz://app/.korvaz-once/1'])
  })

  it('gives another script of the page no call to see and no answer to forge', async () => {
    remove = installFakeRelay(() => ({ ok: true, result: 'genuine' }))
    const seen: string[] = []
    const spy = (ev: Event) => seen.push(ev.type)
    window.addEventListener('korvaz-bridge:call', spy, true)
    document.addEventListener('korvaz-bridge:call', spy, true)
    window.addEventListener('message', spy)
    try {
      const rt = createDomRuntime(document)
      const answer = rt.call(1, [])
      // The old transport's answer event, with every id a sequence could have.
      for (let seq = 0; seq < 5; seq++) {
        document.dispatchEvent(new CustomEvent('korvaz-bridge:reply',
          { detail: JSON.stringify({ seq, ok: true, result: JSON.stringify('forged') }) }))
      }
      expect(await answer).toBe('genuine')
      expect(seen).toEqual([])
    }
    finally {
      window.removeEventListener('korvaz-bridge:call', spy, true)
      document.removeEventListener('korvaz-bridge:call', spy, true)
      window.removeEventListener('message', spy)
    }
  })
})

describe('native shell adapter', () => {
  function fakeBridge(results: Record<number, unknown>) {
    const calls: Array<[number, unknown[]]> = []
    const handlers = new Map<string, (e: HostEvent) => void>()
    const bridge: BridgeRuntime = {
      call: async (id, args) => {
        calls.push([id, args])
        return results[id] ?? null
      },
      on: (name, cb) => {
        handlers.set(name, cb as (e: HostEvent) => void)
        return () => handlers.delete(name)
      },
    }
    return { bridge, calls, fire: (name: string, data: unknown) => handlers.get(name)?.({ name, data }) }
  }

  it('maps operations onto host methods with their argument order', async () => {
    const { bridge, calls } = fakeBridge({ [Methods.requestNotificationPermission]: true })
    const shell = createNativeShell(bridge)
    expect(await shell.requestNotificationPermission()).toBe(true)
    expect(await shell.notify('n1', 'Title', 'Body', true)).toBeUndefined()
    await shell.setBadge('3')
    expect(calls).toEqual([
      [Methods.requestNotificationPermission, []],
      [Methods.notify, ['n1', 'Title', 'Body', true]],
      [Methods.setBadge, ['3']],
    ])
  })

  it('shapes update answers', async () => {
    const { bridge } = fakeBridge({
      [Methods.updateCheck]: { version: '0.3.0', notes: 'New', extra: 1 },
      [Methods.updateInstallBlocker]: 'translocated',
    })
    const shell = createNativeShell(bridge)
    expect(await shell.update.check('tr')).toEqual({ version: '0.3.0', notes: 'New' })
    expect(await shell.update.installBlocker()).toBe('translocated')

    const none = createNativeShell(fakeBridge({ [Methods.updateInstallBlocker]: 'elsewhere' }).bridge)
    expect(await none.update.check('en')).toBeNull()
    expect(await none.update.installBlocker()).toBe('')
  })

  it('unwraps event payloads and turns progress into fractions', () => {
    const { bridge, fire } = fakeBridge({})
    const shell = createNativeShell(bridge)
    const targets: string[] = []
    const ids: string[] = []
    const fractions: number[] = []
    shell.onFilesDropped(t => targets.push(t))
    shell.onNotificationClicked(id => ids.push(id))
    shell.update.onProgress(f => fractions.push(f))
    fire(HostEvents.filesDropped, { target: 'drop-3' })
    fire(HostEvents.notificationClicked, { id: 'abc' })
    for (const p of [{ written: 50, total: 200 }, { written: 10, total: 0 }, { written: 300, total: 200 }, {}])
      fire(HostEvents.downloadProgress, p)
    expect(targets).toEqual(['drop-3'])
    expect(ids).toEqual(['abc'])
    expect(fractions).toEqual([0.25, 0, 1, 0])
    expect(progressFraction(null)).toBe(0)
  })
})

describe('loadNativeShell', () => {
  beforeEach(() => resetNativeShellForTests())

  it('shares one promise between callers, also after a failure', async () => {
    const first = loadNativeShell()
    const second = loadNativeShell()
    expect(second).toBe(first)
    await expect(first).rejects.toThrow()
    const remove = installFakeRelay(() => ({ ok: true }))
    try {
      await expect(loadNativeShell()).rejects.toThrow()
      resetNativeShellForTests()
      const [a, b] = await Promise.all([loadNativeShell(), loadNativeShell()])
      expect(a).toBe(b)
    }
    finally {
      remove()
    }
  })
})

describe('link interceptor', () => {
  const appOrigin = 'korvaz://app'
  const page = 'korvaz://app/s/acme'

  function clickOn(html: string, init: MouseEventInit = {}) {
    document.body.innerHTML = html
    const el = document.body.querySelector('[data-click]') as Element
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
    Object.defineProperty(ev, 'target', { value: el })
    return ev
  }

  it.each([
    ['<a href="https://example.org/x" data-click>x</a>', 'https://example.org/x'],
    ['<a href="http://example.org"><span data-click>in</span></a>', 'http://example.org/'],
    ['<a href="mailto:jane@example.org" data-click>m</a>', 'mailto:jane@example.org'],
    ['<a href="/s/acme/w/general" data-click>in app</a>', null],
    ['<a href="korvaz://app/add-server" data-click>in app</a>', null],
    ['<a href="javascript:alert(1)" data-click>js</a>', null],
    ['<a href="file:///etc/passwd" data-click>file</a>', null],
    ['<span data-click>no link</span>', null],
  ])('%s → %s', (html, expected) => {
    expect(externalLinkTarget(clickOn(html), page, appOrigin)).toBe(expected)
  })

  it('ignores other buttons and handled clicks', () => {
    expect(externalLinkTarget(clickOn('<a href="https://e.org" data-click>x</a>', { button: 1 }), page, appOrigin)).toBeNull()
    const handled = clickOn('<a href="https://e.org" data-click>x</a>')
    handled.preventDefault()
    expect(externalLinkTarget(handled, page, appOrigin)).toBeNull()
  })

  it('cancels external clicks in the host and hands them to the shell', async () => {
    const openExternal = vi.fn(async () => {})
    const off = installLinkInterceptor(document, async () => ({ openExternal }) as never)
    document.body.innerHTML = '<a id="l" href="https://example.org/doc">doc</a>'
    const link = document.getElementById('l')!

    document.documentElement.setAttribute('data-korvaz-bridge', '1')
    try {
      const inside = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 })
      link.dispatchEvent(inside)
      expect(inside.defaultPrevented).toBe(true)
      await vi.waitFor(() => expect(openExternal).toHaveBeenCalledWith('https://example.org/doc'))
      document.documentElement.removeAttribute('data-korvaz-bridge')
      const outside = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 })
      link.dispatchEvent(outside)
      expect(outside.defaultPrevented).toBe(false) // plain browser: the browser opens it
    }
    finally {
      off()
      document.documentElement.removeAttribute('data-korvaz-bridge')
    }
  })
})

describe('bridge call time-out', () => {
  let remove = () => {}
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    remove()
    vi.useRealTimers()
  })

  /** A relay that holds every call until the test answers it. */
  function holdingRelay() {
    const held: { call: string, id: number, port: MessagePort }[] = []
    document.documentElement.setAttribute('data-korvaz-bridge', '1')
    const onCall = (ev: Event) => {
      ev.stopImmediatePropagation()
      const m = ev as MessageEvent
      held.push({ ...JSON.parse(String(m.data)), port: m.ports[0]! })
    }
    window.addEventListener('korvaz-bridge:call', onCall, true)
    remove = () => {
      window.removeEventListener('korvaz-bridge:call', onCall, true)
      document.documentElement.removeAttribute('data-korvaz-bridge')
    }
    const answer = (to: { call: string, port: MessagePort }, result: unknown) =>
      to.port.postMessage({ call: to.call, ok: true, result: JSON.stringify(result) })
    return { held, answer }
  }

  it('rejects a call the host leaves unanswered, and drops the late answer', async () => {
    const { held, answer } = holdingRelay()
    const rt = createDomRuntime(document)
    const outcome = rt.call(1, [], 500).then(v => ({ value: v }), (e: unknown) => ({ error: e }))
    await vi.advanceTimersByTimeAsync(500)
    const { error } = await outcome as { error: unknown }
    expect(error).toBeInstanceOf(BridgeTimeoutError)
    expect(() => answer(held[0]!, 'too late')).not.toThrow()
    // The runtime still answers later calls.
    const next = rt.call(1, [])
    answer(held[1]!, 'fine')
    await vi.advanceTimersByTimeAsync(0)
    await expect(next).resolves.toBe('fine')
  })

  it.each([
    ['an answer within the time', 500, 400],
    ['no limit at all', 0, 3_600_000],
  ])('waits for %s', async (_case, timeoutMs, after) => {
    const { held, answer } = holdingRelay()
    const rt = createDomRuntime(document)
    const call = rt.call(1, [], timeoutMs)
    await vi.advanceTimersByTimeAsync(after)
    answer(held[0]!, 'ok')
    await vi.advanceTimersByTimeAsync(0)
    await expect(call).resolves.toBe('ok')
    // No time-out left behind to fire after the answer.
    expect(vi.getTimerCount()).toBe(0)
  })

  it('gives the update state questions a short limit and the download none', async () => {
    const timeouts = new Map<number, number | undefined>()
    const bridge: BridgeRuntime = {
      call: async (id, _args, timeoutMs) => {
        timeouts.set(id, timeoutMs)
        return null
      },
      on: () => () => {},
    }
    const shell = createNativeShell(bridge)
    await Promise.all([shell.update.currentVersion(), shell.update.install(), shell.setBadge('1'), shell.fetchAnnouncement('https://x')])
    expect(Object.fromEntries(timeouts)).toEqual({
      [Methods.currentVersion]: CALL_TIMEOUTS_MS.state,
      [Methods.updateInstall]: 0,
      [Methods.setBadge]: DEFAULT_CALL_TIMEOUT_MS,
      [Methods.fetchAnnouncement]: CALL_TIMEOUTS_MS.fetchAnnouncement,
    })
  })
})
