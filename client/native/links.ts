import type { NativeShellAdapter } from './adapter'

const EXTERNAL_PROTOCOLS = new Set(['http:', 'https:', 'mailto:'])

// The address a click should open outside the app, or null when the click
// stays inside (not primary, already handled, no link, same origin, other scheme).
export function externalLinkTarget(event: MouseEvent, pageUrl: string, appOrigin: string): string | null {
  if (event.defaultPrevented || event.button !== 0) return null
  const target = event.target as Element | null
  const link = target?.closest?.('a[href], area[href]') as HTMLAnchorElement | HTMLAreaElement | null
  if (!link) return null
  let url: URL
  try {
    url = new URL(link.getAttribute('href') ?? '', pageUrl)
  }
  catch {
    return null
  }
  if (!EXTERNAL_PROTOCOLS.has(url.protocol)) return null
  if (url.protocol !== 'mailto:' && url.origin === appOrigin) return null
  return url.href
}

function appOriginOf(loc: Location): string {
  // Custom schemes have an opaque origin in the URL standard; build it the way the host does.
  return `${loc.protocol}//${loc.host}`
}

// Installed once by the application root: links to other origins open in the
// user's browser through the host.
export function installLinkInterceptor(doc: Document, shell: () => Promise<NativeShellAdapter>): () => void {
  const onClick = (event: MouseEvent) => {
    const loc = doc.defaultView?.location
    // Outside the desktop host the browser opens links itself.
    if (!loc || doc.documentElement.getAttribute('data-korvaz-bridge') !== '1') return
    const href = externalLinkTarget(event, loc.href, appOriginOf(loc))
    if (!href) return
    event.preventDefault()
    shell().then(s => s.openExternal(href)).catch(() => {})
  }
  doc.addEventListener('click', onClick, true)
  return () => doc.removeEventListener('click', onClick, true)
}
