// The X-Korvaz-Client value: "desktop/" and the host's version, computed once per
// client run. Every API client waits for the same promise.
import { loadNativeShell, type NativeShellAdapter } from '../native'

let pending: Promise<string> | null = null

// The value goes into a header, so anything but visible ASCII counts as no version.
function usable(version: unknown): version is string {
  return typeof version === 'string' && /^[\x21-\x7E]+$/.test(version)
}

/** Starts the computation (the start-up sequence calls it before any request); later calls share it. */
export function primeClientHeader(load: () => Promise<NativeShellAdapter> = loadNativeShell): Promise<string> {
  if (!pending) {
    pending = (async () => {
      try {
        const version = await (await load()).update.currentVersion()
        return `desktop/${usable(version) ? version : 'unknown'}`
      }
      catch {
        return 'desktop/unknown'
      }
    })()
  }
  return pending
}

export function clientHeader(): Promise<string> {
  return primeClientHeader()
}

export function resetClientHeaderForTests(): void {
  pending = null
}
