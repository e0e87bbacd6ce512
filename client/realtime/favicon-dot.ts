// The favicon dot: while there is unread work every icon link of the page shows the app icon
// with a red dot; the first addresses come back when it ends.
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

export function createFaviconDot(doc: Document = document, draw: () => Promise<string | null> = () => drawDotIcon(doc)) {
  let drawn: Promise<string | null> | null = null
  let originals: Map<HTMLLinkElement, string> | null = null
  let wanted = false

  const iconLinks = () => Array.from(doc.querySelectorAll<HTMLLinkElement>('link[rel~="icon"]'))

  async function show(on: boolean): Promise<void> {
    wanted = on
    if (!on) {
      restore()
      return
    }
    drawn ??= draw()
    const address = await drawn
    if (!wanted || !address) return
    originals ??= new Map(iconLinks().map(link => [link, link.href]))
    for (const link of originals.keys()) link.href = address
  }

  function restore(): void {
    if (!originals) return
    for (const [link, href] of originals) link.href = href
    originals = null
  }

  return {
    show,
    /** The shell went away: the page's own icons come back. */
    teardown: () => {
      wanted = false
      restore()
    },
  }
}
