import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { StatusUpdate } from '../../api/auth'
import { createAutoAwayMonitor } from '../../utils/auto-away'

const URL = 'https://chat.example.com'
const MIN = 60_000

class Target extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible'
  fire(name: string) {
    this.dispatchEvent(new Event(name))
  }
}

/** One window: its own listeners and status, the storage shared with the others. */
function openWindow(storage: Storage, status = 'online') {
  const state = { status }
  const sent: StatusUpdate[] = []
  const win = new Target()
  const doc = new Target()
  const send = vi.fn(async (update: StatusUpdate) => {
    sent.push(update)
  })
  const monitor = createAutoAwayMonitor({
    serverUrl: URL, status: () => state.status, send, storage, target: win, doc, now: () => Date.now(), logger: { warn: vi.fn() },
  })
  monitor.start()
  return { state, sent, win, doc, monitor, send }
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-12-16T09:00:00Z') })
  localStorage.clear()
})
afterEach(() => vi.useRealTimers())

describe('auto-away', () => {
  it('reports idle once after 20 quiet minutes; moving resumes with at most one idle false per 30 s', async () => {
    const w = openWindow(localStorage)
    await vi.advanceTimersByTimeAsync(20 * MIN - 1)
    expect(w.sent).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(w.sent).toEqual([{ idle: true }])
    await vi.advanceTimersByTimeAsync(60 * MIN)
    expect(w.sent).toHaveLength(1)

    w.state.status = 'away' // the server made it visible
    for (let i = 0; i < 310; i++) {
      w.win.fire('mousemove')
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(w.sent).toEqual([{ idle: true }, { idle: false }, { idle: false }])
    w.monitor.stop()
  })

  it('activity postpones the report without a timer per event, and writes storage at most every 30 s', async () => {
    const setItem = vi.spyOn(localStorage, 'setItem')
    const w = openWindow(localStorage)
    const arming = vi.spyOn(globalThis, 'setTimeout')
    for (let i = 0; i < 10_000; i++) {
      w.win.fire(i % 2 ? 'mousemove' : 'keydown')
      vi.advanceTimersByTime(6) // 60 s in all
    }
    expect(arming).not.toHaveBeenCalled()
    arming.mockRestore()
    expect(setItem.mock.calls.filter(([key]) => key === `korvaz.lastActivity.${URL}`)).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(20 * MIN - 60_000)
    expect(w.sent).toEqual([])
    await vi.advanceTimersByTimeAsync(60_000)
    expect(w.sent).toEqual([{ idle: true }])
    setItem.mockRestore()
    w.monitor.stop()
  })

  it('a busy (or dnd) user is never reported, and moving sends nothing', async () => {
    const w = openWindow(localStorage, 'busy')
    for (let i = 0; i < 5; i++) {
      w.win.fire('click')
      await vi.advanceTimersByTimeAsync(30 * MIN)
    }
    w.doc.visibilityState = 'hidden'
    w.doc.fire('visibilitychange')
    await vi.advanceTimersByTimeAsync(40 * MIN)
    expect(w.sent).toEqual([])
    w.monitor.stop()
  })

  it('activity in one window keeps the other of the same server from reporting', async () => {
    const a = openWindow(localStorage)
    const b = openWindow(localStorage)
    for (let minute = 1; minute <= 45; minute++) {
      await vi.advanceTimersByTimeAsync(MIN)
      a.win.fire('mousemove')
    }
    expect(b.sent).toEqual([])
    expect(a.sent).toEqual([])
    await vi.advanceTimersByTimeAsync(21 * MIN)
    expect(a.sent).toEqual([{ idle: true }])
    expect(b.sent).toEqual([{ idle: true }])
    a.monitor.stop()
    b.monitor.stop()
  })

  it('an outstanding automatic away (legacy key) resumes as online once; stopping removes every listener and timer', async () => {
    localStorage.setItem(`korvaz.autoAway.${URL}`, '1')
    const w = openWindow(localStorage, 'away')
    expect(w.sent).toEqual([{ availability: 'online' }])
    expect(localStorage.getItem(`korvaz.autoAway.${URL}`)).toBeNull()
    w.monitor.stop()
    expect(vi.getTimerCount()).toBe(0)
    w.state.status = 'online'
    w.win.fire('mousemove')
    await vi.advanceTimersByTimeAsync(60 * MIN)
    expect(w.sent).toHaveLength(1)
  })

  it('a hidden page still reports after 20 minutes', async () => {
    const w = openWindow(localStorage)
    await vi.advanceTimersByTimeAsync(5 * MIN)
    w.win.fire('keydown')
    w.doc.visibilityState = 'hidden'
    w.doc.fire('visibilitychange')
    await vi.advanceTimersByTimeAsync(20 * MIN)
    expect(w.sent).toEqual([{ idle: true }])
    w.monitor.stop()
  })
})
