import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import OToastHost from '~/components/organisms/OToastHost.vue'
import { useToastStore } from '~/stores/toasts'

beforeEach(() => {
  useToastStore().clear()
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  useToastStore().clear()
})

describe('toast host', () => {
  it('stacks toasts newest last, errors as alerts, and closes one from its button', async () => {
    const host = await mountSuspended(OToastHost)
    useToastStore().notify('success', 'Saved')
    useToastStore().notify('error', 'Failed')
    await host.vm.$nextTick()
    const items = host.findAll('.o-toast')
    expect(items.map(i => [i.text(), i.attributes('role')])).toEqual([['Saved', 'status'], ['Failed', 'alert']])
    await items[0]!.get('button').trigger('click')
    expect(host.findAll('.o-toast').map(i => i.text())).toEqual(['Failed'])
  })

  it('keeps a toast while hovered or focused and restarts its full time when both are gone', async () => {
    const host = await mountSuspended(OToastHost)
    useToastStore().notify('info', 'Hello', 1000)
    await host.vm.$nextTick()
    const toast = host.get('.o-toast')
    await toast.trigger('mouseenter')
    await toast.trigger('focusin')
    vi.advanceTimersByTime(5000)
    await toast.trigger('mouseleave')
    vi.advanceTimersByTime(5000)
    expect(host.findAll('.o-toast')).toHaveLength(1)

    await toast.trigger('focusout')
    vi.advanceTimersByTime(999)
    await host.vm.$nextTick()
    expect(host.findAll('.o-toast')).toHaveLength(1)
    vi.advanceTimersByTime(1)
    await host.vm.$nextTick()
    expect(host.findAll('.o-toast')).toHaveLength(0)
  })
})
