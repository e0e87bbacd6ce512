// The sidebar's width: read at start, clamped while dragging, written on release.
import { StorageKeys } from './storage-keys'

export const SIDEBAR_MIN_WIDTH = 200
export const SIDEBAR_MAX_WIDTH = 400
export const SIDEBAR_DEFAULT_WIDTH = 256

export const clampSidebarWidth = (width: number) => Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)))

function storedNumber(raw: string | null): number | null {
  if (raw === null || raw.trim() === '') return null
  const value = Number(raw)
  return Number.isFinite(value) ? value : null
}

/** The sidebar trusts only a stored number already within range; anything else is the default. */
export function startSidebarWidth(raw: string | null): number {
  const value = storedNumber(raw)
  return value !== null && value >= SIDEBAR_MIN_WIDTH && value <= SIDEBAR_MAX_WIDTH ? value : SIDEBAR_DEFAULT_WIDTH
}

/** The loading skeleton clamps whatever number is stored, so it never jumps far from the real column. */
export function skeletonSidebarWidth(raw: string | null): number {
  const value = storedNumber(raw)
  return value === null ? SIDEBAR_DEFAULT_WIDTH : clampSidebarWidth(value)
}

export function readStoredSidebarWidth(storage: Storage | undefined = globalThis.localStorage): string | null {
  try {
    return storage?.getItem(StorageKeys.sidebarWidth) ?? null
  }
  catch {
    return null
  }
}

export function writeSidebarWidth(width: number, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(StorageKeys.sidebarWidth, String(width))
  }
  catch {
    // The width is only a convenience: the next start uses the default.
  }
}
