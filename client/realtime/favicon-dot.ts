// The favicon dot: while there is unread work every icon link of the page shows the app icon
// with a red dot; the page's own links come back when it ends. The links are head entries, so
// the head manager, which owns them, never puts the old addresses back over the dot.
export const DOT_ICON_SOURCE = '/favicon-32x32.png'

/** Draws the 32 × 32 icon with the dot; resolves its data address, or null without a canvas. */
export async function drawDotIcon(doc: Document = document, source = DOT_ICON_SOURCE): Promise<string | null> {
  const canvas = doc.createElement('canvas')
  canvas.width = 32
  canvas.height = 32
  const ctx = canvas.getContext('2d')
  if (!ctx) return null
  const image = new Image()
  image.src = source
  try {
    await image.decode()
    ctx.drawImage(image, 0, 0, 32, 32)
  }
  catch {
    // Without the icon the dot alone still says there is something new.
  }
  const dot = (radius: number, colour: string) => {
    ctx.beginPath()
    ctx.arc(32 - 8, 8, radius, 0, Math.PI * 2)
    ctx.fillStyle = colour
    ctx.fill()
  }
  dot(7.5, '#ffffff')
  dot(5.5, '#e5484d')
  try {
    return canvas.toDataURL('image/png')
  }
  catch {
    return null
  }
}

/** The page's icon links, keyed so that a head entry with the same keys replaces them. */
export const ICON_LINKS = [
  { key: 'icon-ico', rel: 'icon', type: 'image/x-icon', href: '/favicon.ico' },
  { key: 'icon-32', rel: 'icon', type: 'image/png', sizes: '32x32', href: '/favicon-32x32.png' },
  { key: 'icon-16', rel: 'icon', type: 'image/png', sizes: '16x16', href: '/favicon-16x16.png' },
] as const

export type IconLink = { key: string, rel: string, type: string, href: string, sizes?: string }

/**
 * The dot's state: `links()` answers the icon links to put in the head while the dot shows (the
 * page's own come back when they are withdrawn), and `onChange` hears when that changes. The
 * image is drawn once and reused; a dot turned off while drawing never shows.
 */
export function createFaviconDot(onChange: (links: IconLink[]) => void, draw: () => Promise<string | null> = () => drawDotIcon()) {
  let drawn: Promise<string | null> | null = null
  let wanted = false
  let address: string | null = null

  const links = (): IconLink[] => (address ? ICON_LINKS.map(link => ({ ...link, type: 'image/png', href: address! })) : [])

  async function show(on: boolean): Promise<void> {
    wanted = on
    if (!on) {
      if (address) {
        address = null
        onChange(links())
      }
      return
    }
    drawn ??= draw()
    const drawnAddress = await drawn
    if (!wanted || !drawnAddress || address === drawnAddress) return
    address = drawnAddress
    onChange(links())
  }

  return { show, links }
}
