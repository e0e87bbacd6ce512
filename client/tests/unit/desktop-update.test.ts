import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  CHECK_INTERVAL_MS,
  FIRST_CHECK_MS,
  POSTPONE_MS,
  bannerVisible,
  createUpdateController,
  updateMessage,
  wholePercent,
  type UpdateController,
  type UpdateMessageInput,
} from '../../stores/update'
import { fakeUpdateHost, held, type FakeUpdateHost, type FakeUpdateHostOptions } from './support/fake-update-host'

const RELEASE = { version: '0.2.27', notes: 'Faster start.\nFewer bugs.' }

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

let host: FakeUpdateHost
let ctl: UpdateController
let locale = 'en'

async function started(options: FakeUpdateHostOptions = {}): Promise<void> {
  host = fakeUpdateHost(options)
  ctl = createUpdateController({ load: host.load, locale: () => locale })
  await ctl.start()
}

const checks = () => host.callsOf('updateCheck').length

function snapshot() {
  return { state: ctl.state.value, available: ctl.available.value, error: ctl.error.value }
}

beforeEach(() => {
  vi.useFakeTimers()
  locale = 'en'
})
afterEach(() => {
  vi.useRealTimers()
})

describe('starting the update controller', () => {
  it('stays inert outside the desktop host', async () => {
    ctl = createUpdateController({ load: () => Promise.reject(new Error('the desktop host bridge is not available')), locale: () => 'en' })
    await ctl.start()
    await ctl.check(true)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2)
    expect(ctl.isDesktop.value).toBe(false)
    expect(ctl.state.value).toBe('idle')
  })

  it('never checks when the host has updates disabled, yet knows the version', async () => {
    await started({ enabled: false, version: '0.2.26' })
    await ctl.check(true)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2)
    expect(ctl.isDesktop.value).toBe(true)
    expect(ctl.currentVersion.value).toBe('0.2.26')
    expect(ctl.enabled.value).toBe(false)
    expect(checks()).toBe(0)
    expect(host.callsOf('updateInstallBlocker')).toEqual([])
    expect(host.callsOf('updateSilent')).toEqual([])
  })

  it('checks 10 s after start and then every 6 hours with the interface locale; a second start does nothing', async () => {
    await started()
    await ctl.start()
    locale = 'tr'
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1)
    expect(checks()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(host.callsOf('updateCheck')).toEqual([['tr']])
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(checks()).toBe(3)
    expect(host.callsOf('currentVersion')).toHaveLength(1)
  })

  it('reads failures of the version, blocker and silent flag as empty, none and not silent', async () => {
    host = fakeUpdateHost()
    host.answer('currentVersion', () => new Error('x'))
    host.answer('updateInstallBlocker', () => new Error('x'))
    host.answer('updateSilent', () => new Error('x'))
    host.answer('updateCheck', () => RELEASE)
    ctl = createUpdateController({ load: host.load, locale: () => 'en' })
    await ctl.start()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(ctl.currentVersion.value).toBe('')
    expect(ctl.blocker.value).toBe('')
    // Not silent: the offer waits for the user.
    expect(ctl.state.value).toBe('available')
    expect(host.callsOf('updateInstall')).toEqual([])
  })
})

describe('checking', () => {
  it.each([
    { manual: false, answer: null, state: 'idle', error: null },
    { manual: true, answer: null, state: 'upToDate', error: null },
    { manual: false, answer: new Error('endpoint: fetch manifest: refused'), state: 'idle', error: null },
    { manual: true, answer: new Error('endpoint: fetch manifest: refused'), state: 'error', error: 'endpoint: fetch manifest: refused' },
  ])('a $state ending for manual=$manual', async ({ manual, answer, state, error }) => {
    await started()
    host.answer('updateCheck', () => answer)
    await ctl.check(manual)
    expect(snapshot()).toEqual({ state, available: null, error })
    // With no release offered, not even a failure shows the banner.
    expect(bannerVisible(ctl.state.value, ctl.available.value)).toBe(false)
  })

  it('keeps to one flow: checks wait out downloads, countdowns and restarts, automatic ones an offer', async () => {
    await started({ silent: false })
    const check = held<unknown>()
    host.answer('updateCheck', () => check.promise)
    void ctl.check(true)
    void ctl.check(false)
    expect(ctl.state.value).toBe('checking')
    check.resolve(RELEASE)
    await settle()
    expect(checks()).toBe(1)

    host.answer('updateCheck', () => RELEASE)
    await ctl.check(false)
    expect(checks()).toBe(1)
    await ctl.check(true)
    expect(checks()).toBe(2)

    const install = held<unknown>()
    host.answer('updateInstall', () => install.promise)
    const restart = held<unknown>()
    host.answer('updateRestart', () => restart.promise)
    void ctl.install(false)
    expect(ctl.state.value).toBe('downloading')
    await ctl.check(true)
    void ctl.install(false)
    install.resolve(null)
    await settle()
    expect(ctl.state.value).toBe('restarting')
    await ctl.check(true)
    expect(checks()).toBe(2)
    expect(host.callsOf('updateInstall')).toHaveLength(1)
  })
})

describe('silent updates', () => {
  it('download at once with progress, count down from 10 and restart', async () => {
    await started({ silent: true })
    host.answer('updateCheck', () => RELEASE)
    const install = held<unknown>()
    host.answer('updateInstall', () => install.promise)
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(ctl.state.value).toBe('downloading')
    expect(ctl.available.value).toEqual(RELEASE)
    host.progress(50, 200)
    expect(ctl.progress.value).toBe(0.25)
    host.progress(300, 200)
    expect(ctl.progress.value).toBe(1)

    install.resolve(null)
    await settle()
    expect([ctl.state.value, ctl.countdown.value]).toEqual(['ready', 10])
    await ctl.check(true)
    expect(checks()).toBe(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(ctl.countdown.value).toBe(9)
    await vi.advanceTimersByTimeAsync(8000)
    expect([ctl.state.value, ctl.countdown.value]).toEqual(['ready', 1])
    expect(host.callsOf('updateRestart')).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    expect(ctl.state.value).toBe('restarting')
    await vi.advanceTimersByTimeAsync(5000)
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })

  it('never install an offer with a blocker, neither automatically nor by hand', async () => {
    await started({ silent: true, blocker: 'readonly' })
    host.answer('updateCheck', () => RELEASE)
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect([ctl.state.value, ctl.blocker.value]).toEqual(['available', 'readonly'])
    await ctl.install(false)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(ctl.state.value).toBe('available')
    expect(host.callsOf('updateInstall')).toEqual([])
  })

  it('postpone holds the restart for one hour, then counts down from 10 again', async () => {
    await started({ silent: true })
    host.answer('updateCheck', () => RELEASE)
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    await vi.advanceTimersByTimeAsync(3000)
    expect(ctl.countdown.value).toBe(7)
    ctl.postpone()
    expect(ctl.state.value).toBe('deferred')
    await vi.advanceTimersByTimeAsync(POSTPONE_MS - 1)
    expect(ctl.state.value).toBe('deferred')
    await ctl.check(true)
    await vi.advanceTimersByTimeAsync(1)
    expect([ctl.state.value, ctl.countdown.value]).toEqual(['ready', 10])
    await vi.advanceTimersByTimeAsync(10_000)
    expect(ctl.state.value).toBe('restarting')
    expect(host.callsOf('updateRestart')).toHaveLength(1)
    expect(checks()).toBe(1)
  })

  it('restart now from the deferred state restarts at once and the postponed hour stays quiet', async () => {
    await started({ silent: true })
    host.answer('updateCheck', () => RELEASE)
    host.answer('updateRestart', () => new Promise(() => {}))
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    ctl.postpone()
    void ctl.restartNow()
    await vi.advanceTimersByTimeAsync(POSTPONE_MS + 20_000)
    expect(ctl.state.value).toBe('restarting')
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })
})

describe('manual updates and Later', () => {
  it('Update downloads and restarts at once, without a countdown', async () => {
    await started({ silent: false })
    host.answer('updateCheck', () => RELEASE)
    await ctl.check(true)
    expect(ctl.state.value).toBe('available')
    expect(host.callsOf('updateInstall')).toEqual([])
    await ctl.install(false)
    expect(ctl.state.value).toBe('restarting')
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })

  it('Later on 0.3.0 quiets automatic checks about 0.3.0 only; a manual check offers it again', async () => {
    await started({ silent: false })
    let offered = '0.3.0'
    host.answer('updateCheck', () => ({ version: offered, notes: '' }))
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(ctl.available.value?.version).toBe('0.3.0')
    ctl.dismiss()
    expect(snapshot()).toEqual({ state: 'idle', available: null, error: null })

    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(snapshot()).toEqual({ state: 'idle', available: null, error: null })
    await ctl.check(true)
    expect([ctl.state.value, ctl.available.value?.version]).toEqual(['available', '0.3.0'])

    ctl.dismiss()
    offered = '0.3.1'
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect([ctl.state.value, ctl.available.value?.version]).toEqual(['available', '0.3.1'])
  })
})

describe('failures', () => {
  it('a failed automatic install keeps the offer for Try again, which downloads and restarts at once', async () => {
    await started({ silent: true })
    host.answer('updateCheck', () => RELEASE)
    host.answer('updateInstall', () => new Error('updater: digest mismatch'))
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(snapshot()).toEqual({ state: 'error', available: RELEASE, error: 'updater: digest mismatch' })
    expect(bannerVisible(ctl.state.value, ctl.available.value)).toBe(true)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(checks()).toBe(1)

    host.answer('updateInstall', () => null)
    await ctl.install(false)
    expect([ctl.state.value, ctl.countdown.value]).toEqual(['restarting', 0])
    expect(host.callsOf('updateRestart')).toHaveLength(1)
  })

  it('a failed restart ends in error with its message; Try again installs and restarts', async () => {
    await started({ silent: true })
    host.answer('updateCheck', () => RELEASE)
    host.answer('updateRestart', () => new Error('updater: helper did not signal readiness'))
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS + 10_000)
    expect(snapshot()).toEqual({ state: 'error', available: RELEASE, error: 'updater: helper did not signal readiness' })
    host.answer('updateRestart', () => null)
    await ctl.install(false)
    expect(ctl.state.value).toBe('restarting')
    expect(host.callsOf('updateInstall')).toHaveLength(2)
  })
})

describe('status texts', () => {
  const base: UpdateMessageInput = { state: 'idle', available: RELEASE, blocker: '', progress: 0, countdown: 0, locale: 'en' }

  it.each<[Partial<UpdateMessageInput>, ReturnType<typeof updateMessage>]>([
    [{ state: 'idle' }, null],
    [{ state: 'checking' }, { key: 'desktopUpdate.checking' }],
    [{ state: 'upToDate' }, { key: 'desktopUpdate.upToDate' }],
    [{ state: 'available' }, { key: 'desktopUpdate.available', params: { version: '0.2.27' } }],
    [{ state: 'available', blocker: 'translocated' }, { key: 'desktopUpdate.blocked.translocated' }],
    [{ state: 'available', blocker: 'readonly' }, { key: 'desktopUpdate.blocked.readonly' }],
    [{ state: 'downloading', progress: 0.424 }, { key: 'desktopUpdate.downloading', params: { percent: '42%' } }],
    [{ state: 'downloading', progress: 0.425, locale: 'tr' }, { key: 'desktopUpdate.downloading', params: { percent: '%43' } }],
    [{ state: 'ready', countdown: 7 }, { key: 'desktopUpdate.ready', params: { version: '0.2.27', seconds: 7 } }],
    [{ state: 'deferred' }, { key: 'desktopUpdate.deferred', params: { version: '0.2.27' } }],
    [{ state: 'restarting' }, { key: 'desktopUpdate.restarting' }],
    [{ state: 'error', available: null }, { key: 'desktopUpdate.failed' }],
  ])('%o', (input, expected) => {
    expect(updateMessage({ ...base, ...input })).toEqual(expected)
  })

  it('rounds the bar to whole percent within 0 to 100', () => {
    expect([-1, 0.004, 0.005, 0.5, 0.999, 2].map(wholePercent)).toEqual([0, 0, 1, 50, 100, 100])
  })
})
