import type { NativeShellAdapter } from './adapter'

export type { NativeShellAdapter, UpdateInfo, InstallBlocker } from './adapter'

export interface PlatformInfo {
  platform: 'desktop'
  isDesktop: true
}

// This client is built for one platform.
export function getPlatform(): PlatformInfo {
  return { platform: 'desktop', isDesktop: true }
}

let loading: Promise<NativeShellAdapter> | null = null

// One cached promise: the adapter and the bridge runtime load on first use,
// and a failed load stays failed for the page's life.
export function loadNativeShell(): Promise<NativeShellAdapter> {
  if (!loading) {
    loading = (async () => {
      const [{ createDomRuntime }, { createNativeShell }] = await Promise.all([
        import('./runtime'),
        import('./adapter'),
      ])
      return createNativeShell(createDomRuntime())
    })()
  }
  return loading
}

// Tests start from a clean loader.
export function resetNativeShellForTests(): void {
  loading = null
}
