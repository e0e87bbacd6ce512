import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '../../api/errors'
import { createPinia, setActivePinia } from 'pinia'
import { createToastAttention, useToastStore } from '../../stores/toasts'

let store: ReturnType<typeof useToastStore>
const ids = () => store.toasts.map(t => t.id)
const notify: ReturnType<typeof useToastStore>['notify'] = (...args) => store.notify(...args)
const dismiss = (id: string) => store.dismiss(id)
const holdToast = (id: string) => store.holdToast(id)
const releaseToast = (id: string) => store.releaseToast(id)
const toastApiError = (error: unknown, fallback?: string) => store.toastApiError(error, fallback)

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  store = useToastStore()
})
afterEach(() => vi.useRealTimers())

describe('toast service', () => {
  it('numbers toasts, keeps them newest last and dismisses them when their time is up', () => {
    expect(notify('success', 'Saved')).toBe('toast-1')
    expect(notify('info', 'Later', 10000)).toBe('toast-2')
    expect(store.toasts.map(t => [t.type, t.message, t.duration])).toEqual([['success', 'Saved', 4000], ['info', 'Later', 10000]])
    vi.advanceTimersByTime(4000)
    expect(ids()).toEqual(['toast-2'])
    dismiss('toast-2')
    expect(ids()).toEqual([])
  })

  it('holds a toast and then gives it its full duration again', () => {
    const id = notify('warning', 'Careful')
    vi.advanceTimersByTime(3000)
    holdToast(id)
    vi.advanceTimersByTime(60000)
    expect(ids()).toEqual([id])
    releaseToast(id)
    vi.advanceTimersByTime(3999)
    expect(ids()).toEqual([id])
    vi.advanceTimersByTime(1)
    expect(ids()).toEqual([])
  })

  it.each([
    ['an error value with text', new ApiError(409, 'Name taken'), 'fallback', { message: 'Name taken' }],
    ['an error value without text', new ApiError(0, null), 'Could not save', { message: 'Could not save' }],
    ['a plain object shaped like one', { status: 400, error: 'Bad' }, undefined, { message: 'Bad' }],
    ['anything else, no fallback', new Error('boom'), undefined, { messageKey: 'common.toast.genericError' }],
  ])('shows an API failure: %s', (_case, error, fallback, expected) => {
    toastApiError(error, fallback)
    expect(store.toasts[0]).toMatchObject({ type: 'error', ...expected })
  })
})

describe('hover and focus', () => {
  it('keep the timer stopped until neither remains', () => {
    const hold = vi.fn()
    const release = vi.fn()
    const attention = createToastAttention(hold, release)
    attention.enter('toast-1', 'hover')
    attention.enter('toast-1', 'focus')
    attention.leave('toast-1', 'hover')
    expect(release).not.toHaveBeenCalled()
    attention.leave('toast-1', 'focus')
    expect(hold).toHaveBeenCalledTimes(1)
    expect(release).toHaveBeenCalledTimes(1)
    // A stray leave (focus moving between the toast's own elements) changes nothing.
    attention.leave('toast-1', 'focus')
    expect(release).toHaveBeenCalledTimes(1)
  })
})
