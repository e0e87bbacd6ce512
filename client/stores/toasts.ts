// Toasts: short messages in the corner of the window.
import { defineStore } from 'pinia'
import { reactive, readonly } from 'vue'
import { isApiError } from '../api/errors'

export type ToastType = 'success' | 'warning' | 'error' | 'info'

export interface Toast {
  id: string
  type: ToastType
  /** Shown as is. */
  message: string
  /** A catalog key the host translates instead of `message`. */
  messageKey?: string
  duration: number
}

export const DEFAULT_TOAST_DURATION = 4000
export const GENERIC_ERROR_KEY = 'common.toast.genericError'

/**
 * One toast list for the whole client, as a store: a fresh Pinia starts empty. Timers live here,
 * so a toast goes away on time even when no host shows it; the host only holds and releases them.
 */
export const useToastStore = defineStore('toasts', () => {
  const list = reactive<Toast[]>([])
  // Not state: the timers stay out of the reactive store.
  const timers = new Map<string, ReturnType<typeof setTimeout>>()
  let counter = 0

  function arm(toast: Toast): void {
    clearTimeout(timers.get(toast.id))
    timers.set(toast.id, setTimeout(() => dismiss(toast.id), toast.duration))
  }

  function add(type: ToastType, content: { message: string, messageKey?: string }, duration: number): string {
    const toast: Toast = { id: `toast-${++counter}`, type, duration, ...content }
    list.push(toast)
    arm(toast)
    return toast.id
  }

  /** Appends a toast and answers its id. */
  function notify(type: ToastType, message: string, duration: number = DEFAULT_TOAST_DURATION): string {
    return add(type, { message }, duration)
  }

  function dismiss(id: string): void {
    clearTimeout(timers.get(id))
    timers.delete(id)
    const index = list.findIndex(t => t.id === id)
    if (index >= 0) list.splice(index, 1)
  }

  /** Stops the toast's timer while the user hovers it or has focus inside it. */
  function holdToast(id: string): void {
    clearTimeout(timers.get(id))
    timers.delete(id)
  }

  /** Starts the full duration again. */
  function releaseToast(id: string): void {
    const toast = list.find(t => t.id === id)
    if (toast) arm(toast)
  }

  /** The server's text for an error value, else the caller's fallback, else a generic text. */
  function toastApiError(error: unknown, fallback?: string): string {
    if (isApiError(error) && error.error) return notify('error', error.error)
    if (fallback) return notify('error', fallback)
    return add('error', { message: '', messageKey: GENERIC_ERROR_KEY }, DEFAULT_TOAST_DURATION)
  }

  /** Dismisses every toast (signing out, leaving the server). */
  function clear(): void {
    for (const toast of [...list]) dismiss(toast.id)
  }

  return { toasts: readonly(list), notify, dismiss, holdToast, releaseToast, toastApiError, clear }
})

export type AttentionKind = 'hover' | 'focus'

/**
 * Hover and keyboard focus each hold a toast; it runs again (for its full
 * duration) only when neither is left.
 */
export function createToastAttention(hold: (id: string) => void, release: (id: string) => void) {
  const held = new Map<string, Set<AttentionKind>>()
  return {
    enter(id: string, kind: AttentionKind): void {
      const kinds = held.get(id) ?? new Set<AttentionKind>()
      if (kinds.size === 0) hold(id)
      kinds.add(kind)
      held.set(id, kinds)
    },
    leave(id: string, kind: AttentionKind): void {
      const kinds = held.get(id)
      if (!kinds?.delete(kind) || kinds.size > 0) return
      held.delete(id)
      release(id)
    },
    /** Drops what is known about a toast that is gone. */
    forget(id: string): void {
      held.delete(id)
    },
  }
}
