// An element that takes dropped files while it is enabled: browser drags carrying files, and
// the desktop host's drops, which name the target by its "data-file-drop-target" id. The host
// marks the element under the pointer with a class; the overlay shows for either.
import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { loadNativeShell } from '../native'
import { filesFromHost } from '../utils/host-files'

export const DROP_ACTIVE_CLASS = 'file-drop-target-active'

let counter = 0

export interface FileDropTargetOptions {
  enabled: () => boolean
  onFiles: (files: File[]) => void
}

const carriesFiles = (event: DragEvent) => !!event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files')

export function useFileDropTarget(element: Ref<HTMLElement | null>, options: FileDropTargetOptions) {
  const id = `drop-${++counter}`
  const dragging = ref(false)
  const hostActive = ref(false)
  // dragenter and dragleave fire for every child crossed: count them.
  let depth = 0
  let observer: MutationObserver | null = null
  let attachedTo: HTMLElement | null = null
  let stopHost: (() => void) | null = null
  let unmounted = false

  function reset() {
    depth = 0
    dragging.value = false
  }

  function onDragEnter(event: DragEvent) {
    if (!carriesFiles(event) || !options.enabled()) return
    event.preventDefault()
    depth++
    dragging.value = true
  }

  function onDragOver(event: DragEvent) {
    if (!carriesFiles(event) || !options.enabled()) return
    // Without this the browser opens the file instead of dropping it here.
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy'
  }

  function onDragLeave() {
    if (depth > 0 && --depth === 0) dragging.value = false
  }

  function onDrop(event: DragEvent) {
    if (!carriesFiles(event)) return
    event.preventDefault()
    reset()
    const files = Array.from(event.dataTransfer?.files ?? [])
    if (files.length && options.enabled()) options.onFiles(files)
  }

  const listeners = { dragenter: onDragEnter, dragover: onDragOver, dragleave: onDragLeave, drop: onDrop } as const

  function attach(el: HTMLElement) {
    if (attachedTo === el) return
    if (attachedTo) detach(attachedTo)
    attachedTo = el
    el.setAttribute('data-file-drop-target', id)
    for (const [name, fn] of Object.entries(listeners)) el.addEventListener(name, fn as EventListener)
    observer = new MutationObserver(() => (hostActive.value = el.classList.contains(DROP_ACTIVE_CLASS)))
    observer.observe(el, { attributes: true, attributeFilter: ['class'] })
    hostActive.value = el.classList.contains(DROP_ACTIVE_CLASS)
  }

  function detach(el: HTMLElement) {
    attachedTo = null
    for (const [name, fn] of Object.entries(listeners)) el.removeEventListener(name, fn as EventListener)
    observer?.disconnect()
    observer = null
    reset()
    hostActive.value = false
  }

  watch(element, (el) => {
    if (el) attach(el)
    else if (attachedTo) detach(attachedTo)
  }, { flush: 'post' })

  onMounted(() => {
    if (element.value) attach(element.value)
    loadNativeShell().then((shell) => {
      if (unmounted) return
      stopHost = shell.onFilesDropped(async (target) => {
        if (target !== id || !options.enabled()) return
        const json = await shell.takeDroppedFiles().catch(() => '')
        const files = filesFromHost(json)
        // The drop may have been answered after the target went away or was disabled.
        if (files.length && !unmounted && options.enabled()) options.onFiles(files)
      })
    }, () => {
      // No host (a plain browser): only browser drags exist.
    })
  })

  onBeforeUnmount(() => {
    unmounted = true
    stopHost?.()
    if (attachedTo) detach(attachedTo)
  })

  return { id, dragging, hostActive }
}
