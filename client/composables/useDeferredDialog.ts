// Dialogs that are big and rarely opened are loaded on their first opening. A failed load
// because the application's files changed under the running page (a new version was installed)
// can only be mended by loading the new files: the app reloads; any other failure is told.
// Either way the dialog stays closed.
import { markRaw, ref, shallowRef, type Component } from 'vue'

const CHUNK_ERROR = /dynamically imported module|module script failed|loading chunk|failed to fetch|error loading dynamically/i

export function isChunkLoadError(error: unknown): boolean {
  const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error)
  return CHUNK_ERROR.test(text)
}

export interface DeferredDialogOptions {
  /** Loads the application again from its files, dropping in-memory state. */
  reload?: () => void
  /** Shows any other failure (an error toast). */
  report?: (error: unknown) => void
}

type Loaded = Component | { default: Component }

export function useDeferredDialog(load: () => Promise<Loaded>, options: DeferredDialogOptions = {}) {
  const component = shallowRef<Component | null>(null)
  const open = ref(false)
  const loading = ref(false)
  let pending: Promise<boolean> | null = null

  const reload = options.reload ?? (() => globalThis.location?.reload())

  async function fetchComponent(): Promise<boolean> {
    loading.value = true
    try {
      const loaded = await load()
      const value = (typeof loaded === 'object' && loaded !== null && 'default' in loaded ? loaded.default : loaded) as Component
      component.value = markRaw(value)
      return true
    }
    catch (error) {
      if (isChunkLoadError(error)) reload()
      else options.report?.(error)
      return false
    }
    finally {
      loading.value = false
      pending = null
    }
  }

  /** Opens the dialog, loading it first if needed; answers whether it opened. */
  async function show(): Promise<boolean> {
    if (!component.value) {
      pending ??= fetchComponent()
      if (!(await pending)) return false
    }
    open.value = true
    return true
  }

  function close(): void {
    open.value = false
  }

  return { component, open, loading, show, close }
}
