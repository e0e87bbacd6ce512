// A stand-in for the desktop host inside Chromium: it answers bridge calls the way the host's
// relay does (one answer on the call's own port), records them, raises host events, and gives
// tests the window focus and visibility, which headless Chromium always reports as present.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import type { BrowserContext, Page } from 'playwright-core'
import { root } from './support.ts'

export interface HostCall {
  method: string
  args: unknown[]
}

function fnv1a32(text: string): number {
  let hash = 0x811c9dc5
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash >>> 0
}

const names = JSON.parse(readFileSync(path.join(root, 'client/native/bridge-names.json'), 'utf8')) as { methods: string[] }
const methods = Object.fromEntries(names.methods.map(name => [String(fnv1a32(name)), name.slice(name.lastIndexOf('.') + 1)]))

interface TestHost {
  calls: HostCall[]
  focused: boolean
  visible: boolean
  permission: boolean
  click: (id: string) => void
  show: (visible: boolean) => void
  /** What the next TakeDroppedFiles answers (the host's JSON list of dropped files). */
  dropped: string
  drop: (target: string, files: string) => void
}

export async function installFakeHost(context: BrowserContext, options: { permission?: boolean } = {}): Promise<void> {
  await context.addInitScript(({ methodNames, permission }: { methodNames: Record<string, string>, permission: boolean }) => {
    const host: TestHost = {
      calls: [],
      focused: true,
      visible: true,
      permission,
      click: id => document.dispatchEvent(new CustomEvent('korvaz-bridge:event', {
        detail: JSON.stringify({ name: 'korvaz:notification-clicked', data: { id } }),
      })),
      show: (visible) => {
        host.visible = visible
        document.dispatchEvent(new Event('visibilitychange'))
      },
      dropped: '[]',
      drop: (target, files) => {
        host.dropped = files
        document.dispatchEvent(new CustomEvent('korvaz-bridge:event', {
          detail: JSON.stringify({ name: 'korvaz:files-dropped', data: { target } }),
        }))
      },
    }
    Object.defineProperty(window, '__korvazTestHost', { value: host })
    Document.prototype.hasFocus = () => host.focused
    Object.defineProperty(Document.prototype, 'visibilityState', { get: () => (host.visible ? 'visible' : 'hidden') })
    Object.defineProperty(Document.prototype, 'hidden', { get: () => !host.visible })

    // The host marks the document before the page's scripts run.
    const mark = () => document.documentElement?.setAttribute('data-korvaz-bridge', '1')
    mark()
    if (!document.documentElement) {
      const watcher = new MutationObserver(() => {
        if (document.documentElement) {
          mark()
          watcher.disconnect()
        }
      })
      watcher.observe(document, { childList: true })
    }

    const answers: Record<string, (args: unknown[]) => unknown> = {
      RequestNotificationPermission: () => host.permission,
      Notify: () => null,
      SetBadge: () => null,
      OpenExternal: () => null,
      FetchAnnouncement: async ([url]) => {
        const response = await fetch(String(url))
        return response.ok ? response.text() : ''
      },
      CurrentVersion: () => '0.0.0-test',
      Enabled: () => false,
      Silent: () => false,
      InstallBlocker: () => '',
      Check: () => null,
      ReadClipboardImage: () => '',
      ReadClipboardFiles: () => '[]',
      // The host hands the files of a drop over once.
      TakeDroppedFiles: () => {
        const files = host.dropped
        host.dropped = '[]'
        return files
      },
    }
    window.addEventListener('korvaz-bridge:call', (event) => {
      const ev = event as MessageEvent
      const port = ev.ports[0]
      let message: { call: string, id: number, args: unknown[] }
      try {
        message = JSON.parse(String(ev.data))
      }
      catch {
        return
      }
      const method = methodNames[String(message.id)] ?? `#${message.id}`
      host.calls.push({ method, args: message.args })
      const answer = answers[method]
      if (!answer) {
        port?.postMessage({ call: message.call, ok: false, error: `${method} is not offered by the test host` })
        return
      }
      Promise.resolve()
        .then(() => answer(message.args))
        .then(
          result => port?.postMessage({ call: message.call, ok: true, result: JSON.stringify(result ?? null) }),
          error => port?.postMessage({ call: message.call, ok: false, error: String(error) }),
        )
    })
  }, { methodNames: methods, permission: options.permission ?? true })
}

type HostWindow = Window & { __korvazTestHost: TestHost }

export const hostCalls = (page: Page, method?: string): Promise<HostCall[]> =>
  page.evaluate(m => (window as unknown as HostWindow).__korvazTestHost.calls.filter(c => !m || c.method === m), method)

export const setFocused = (page: Page, focused: boolean): Promise<void> =>
  page.evaluate((f) => {
    (window as unknown as HostWindow).__korvazTestHost.focused = f
  }, focused)

export const setVisible = (page: Page, visible: boolean): Promise<void> =>
  page.evaluate(v => (window as unknown as HostWindow).__korvazTestHost.show(v), visible)

export const clickNotification = (page: Page, id: string): Promise<void> =>
  page.evaluate(i => (window as unknown as HostWindow).__korvazTestHost.click(i), id)

/** The host's drop of files on the element whose drop-target id is `target`. */
export const dropFromHost = (page: Page, target: string, files: { name: string, mimeType: string, text: string }[]): Promise<void> =>
  page.evaluate(({ t, list }) => {
    const json = JSON.stringify(list.map(f => ({ name: f.name, mimeType: f.mimeType, data: btoa(f.text) })))
    const host = (window as unknown as HostWindow).__korvazTestHost
    host.drop(t, json)
  }, { t: target, list: files })
