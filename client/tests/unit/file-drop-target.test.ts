import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { DROP_ACTIVE_CLASS, useFileDropTarget } from '../../composables/useFileDropTarget'
import { loadNativeShell, resetNativeShellForTests } from '../../native'
import { HostEvents, Methods } from '../../native/methods'

function dragEvent(type: string, files: File[], types = ['Files']) {
  const event = new Event(type, { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'dataTransfer', { value: { types, files, dropEffect: 'none' } })
  return event
}

function mountTarget(enabled = ref(true)) {
  const received: File[][] = []
  let target!: ReturnType<typeof useFileDropTarget>
  const wrapper = mount(defineComponent({
    setup() {
      const el = ref<HTMLElement | null>(null)
      target = useFileDropTarget(el, { enabled: () => enabled.value, onFiles: files => received.push(files) })
      return () => h('section', { ref: el }, [h('p', 'child')])
    },
  }), { attachTo: document.body })
  return { wrapper, received, target: () => target, el: () => wrapper.element as HTMLElement }
}

describe('browser drags', () => {
  afterEach(() => document.body.replaceChildren())

  it('show the overlay across children and hand over dropped files; drags without files are ignored', async () => {
    const { received, target, el } = mountTarget()
    await nextTick()
    const file = new File(['x'], 'x.txt')
    const child = el().querySelector('p')!
    expect(el().dispatchEvent(dragEvent('dragenter', [file]))).toBe(false)
    child.dispatchEvent(dragEvent('dragenter', [file]))
    child.dispatchEvent(dragEvent('dragleave', [file]))
    expect(target().dragging.value).toBe(true)
    const over = dragEvent('dragover', [file])
    el().dispatchEvent(over)
    expect(over.defaultPrevented).toBe(true)
    el().dispatchEvent(dragEvent('drop', [file]))
    expect(target().dragging.value).toBe(false)
    expect(received).toEqual([[file]])

    // Dragged text is the browser's business.
    const text = dragEvent('dragover', [], ['text/plain'])
    el().dispatchEvent(text)
    expect(text.defaultPrevented).toBe(false)
    expect(target().dragging.value).toBe(false)
  })

  it('takes nothing while disabled', async () => {
    const enabled = ref(false)
    const { received, target, el } = mountTarget(enabled)
    await nextTick()
    el().dispatchEvent(dragEvent('dragenter', [new File(['x'], 'x')]))
    el().dispatchEvent(dragEvent('drop', [new File(['x'], 'x')]))
    expect(target().dragging.value).toBe(false)
    expect(received).toEqual([])
  })
})

describe('drops through the desktop host', () => {
  let dropped = '[]'
  const takes = vi.fn()
  const onCall = (ev: Event) => {
    ev.stopImmediatePropagation()
    const { call, id } = JSON.parse(String((ev as MessageEvent).data))
    const port = (ev as MessageEvent).ports[0]!
    if (id === Methods.takeDroppedFiles) takes()
    queueMicrotask(() => port.postMessage({ call, ok: true, result: JSON.stringify(id === Methods.takeDroppedFiles ? dropped : null) }))
  }
  beforeEach(() => {
    resetNativeShellForTests()
    takes.mockClear()
    document.documentElement.setAttribute('data-korvaz-bridge', '1')
    window.addEventListener('korvaz-bridge:call', onCall, true)
  })
  afterEach(() => {
    window.removeEventListener('korvaz-bridge:call', onCall, true)
    document.documentElement.removeAttribute('data-korvaz-bridge')
    document.body.replaceChildren()
  })
  const raise = (target: string) => document.dispatchEvent(new CustomEvent('korvaz-bridge:event', {
    detail: JSON.stringify({ name: HostEvents.filesDropped, data: { target } }),
  }))

  it('each target has its own id; only the named, enabled target takes the files', async () => {
    const enabled = ref(true)
    const first = mountTarget(enabled)
    const second = mountTarget()
    await vi.waitFor(() => expect(first.el().getAttribute('data-file-drop-target')).toMatch(/^drop-\d+$/))
    const id = first.el().getAttribute('data-file-drop-target')!
    expect(second.el().getAttribute('data-file-drop-target')).not.toBe(id)

    // The host marks the element under the pointer: the overlay shows for that too.
    first.el().classList.add(DROP_ACTIVE_CLASS)
    await vi.waitFor(() => expect(first.target().hostActive.value).toBe(true))

    dropped = JSON.stringify([{ name: 'a.txt', mimeType: 'text/plain', data: btoa('hello') }])
    // The targets subscribed when the shell loaded: that load is shared, so it is done here too.
    await loadNativeShell()
    raise(id)
    await vi.waitFor(() => expect(first.received).toHaveLength(1))
    expect(first.received[0]!.map(f => [f.name, f.type, f.size])).toEqual([['a.txt', 'text/plain', 5]])
    expect(second.received).toEqual([])

    enabled.value = false
    raise(id)
    raise('drop-unknown')
    await new Promise(r => setTimeout(r, 10))
    expect(takes).toHaveBeenCalledTimes(1)
    expect(first.received).toHaveLength(1)
  })
})
