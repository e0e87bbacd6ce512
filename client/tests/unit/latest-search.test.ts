import { describe, expect, it, vi } from 'vitest'
import { createLatestSearch } from '../../utils/latest-search'
import { held } from './support/fake-api-routes'

describe('latest-only search', () => {
  it('sends one request per typing burst and keeps only the newest answer', async () => {
    vi.useFakeTimers()
    const pending: Record<string, ReturnType<typeof held<string[]>>> = {}
    const load = vi.fn((q: string) => (pending[q] = held<string[]>()).promise)
    const shown: string[][] = []
    const search = createLatestSearch({ load, onAnswer: a => shown.push(a) })

    for (const q of ['g', 'ge', 'gen']) {
      search.schedule(q)
      vi.advanceTimersByTime(100)
    }
    vi.advanceTimersByTime(300)
    expect(load.mock.calls.map(c => c[0])).toEqual(['gen'])

    search.schedule('r')
    vi.advanceTimersByTime(300)
    // The older answer arrives last and is dropped.
    pending.r!.resolve(['random'])
    pending.gen!.resolve(['general'])
    await vi.runAllTimersAsync()
    expect(shown).toEqual([['random']])
    vi.useRealTimers()
  })

  it('reports only the newest failure and forgets everything on cancel', async () => {
    const first = held<string[]>()
    const onError = vi.fn()
    const onAnswer = vi.fn()
    const search = createLatestSearch({ load: () => first.promise, onAnswer, onError })
    const running = search.run('x')
    search.cancel()
    first.reject(new Error('x'))
    await running
    expect(onError).not.toHaveBeenCalled()
    expect(onAnswer).not.toHaveBeenCalled()
  })
})
