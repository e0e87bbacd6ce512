import { describe, expect, it, vi } from 'vitest'
import { defineComponent } from 'vue'
import { isChunkLoadError, useDeferredDialog } from '../../composables/useDeferredDialog'

const Dialog = defineComponent({ name: 'SettingsDialog', render: () => null })

describe('deferred dialogs', () => {
  it('loads once on first opening, then opens from memory', async () => {
    const load = vi.fn(async () => ({ default: Dialog }))
    const dialog = useDeferredDialog(load)
    expect(dialog.component.value).toBeNull()
    // Two quick clicks share one load.
    const [a, b] = await Promise.all([dialog.show(), dialog.show()])
    expect([a, b]).toEqual([true, true])
    expect(dialog.component.value).toBe(Dialog)
    expect(dialog.open.value).toBe(true)
    dialog.close()
    expect(await dialog.show()).toBe(true)
    expect(load).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['Failed to fetch dynamically imported module: http://app/_nuxt/Settings.js', true],
    ['Importing a module script failed.', true],
    ['Loading chunk 42 failed.', true],
    ['TypeError: failed to fetch', true],
    ['error loading dynamically imported module', true],
    ['Cannot read properties of undefined (reading \'x\')', false],
    ['Network request refused', false],
  ])('"%s" counts as changed application files: %s', (text, chunk) => {
    expect(isChunkLoadError(new Error(text))).toBe(chunk)
  })

  it('reloads the app when its files changed, reports anything else, and stays closed both times', async () => {
    const reload = vi.fn()
    const report = vi.fn()
    let failure: Error = new Error('Failed to fetch dynamically imported module: /_nuxt/x.js')
    const load = vi.fn(async () => {
      throw failure
    })
    const dialog = useDeferredDialog(load, { reload, report })

    expect(await dialog.show()).toBe(false)
    expect(reload).toHaveBeenCalledTimes(1)
    expect(report).not.toHaveBeenCalled()
    expect(dialog.open.value).toBe(false)

    failure = new Error('boom in setup')
    expect(await dialog.show()).toBe(false)
    expect(reload).toHaveBeenCalledTimes(1)
    expect(report).toHaveBeenCalledWith(failure)
    expect(dialog.open.value).toBe(false)
    expect(dialog.loading.value).toBe(false)

    // A later attempt loads again rather than remembering the failure.
    load.mockImplementationOnce(async () => Dialog as never)
    expect(await dialog.show()).toBe(true)
    expect(dialog.component.value).toBe(Dialog)
  })
})
