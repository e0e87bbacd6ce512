// Where a floating panel goes next to the control that opened it: below, or above when the
// control sits in the lower half of the window, and always inside the window by a margin.

export interface AnchorRect { left: number, top: number, bottom: number, right: number }

export function placeBeside(anchor: AnchorRect, width: number, height: number, viewport: { width: number, height: number }, margin = 8): { left: number, top: number } {
  const below = anchor.top + (anchor.bottom - anchor.top) / 2 < viewport.height / 2
  const top = below ? anchor.bottom + 4 : anchor.top - 4 - height
  return {
    left: clamp(anchor.left, margin, viewport.width - width - margin),
    top: clamp(top, margin, viewport.height - height - margin),
  }
}

/**
 * A composer panel: its right edge on the control's right edge, above the control when the
 * window has room there (the composer sits at the bottom), else below; inside the window.
 */
export function placeAboveEnd(anchor: AnchorRect, width: number, height: number, viewport: { width: number, height: number }, margin = 8): { left: number, top: number } {
  const above = anchor.top - 4 - height
  const top = above >= margin ? above : anchor.bottom + 4
  return {
    left: clamp(anchor.right - width, margin, viewport.width - width - margin),
    top: clamp(top, margin, viewport.height - height - margin),
  }
}

/** A menu opened at a point, kept inside the window by a margin. */
export function placeAtPoint(x: number, y: number, width: number, height: number, viewport: { width: number, height: number }, margin = 8): { left: number, top: number } {
  return {
    left: clamp(x, margin, viewport.width - width - margin),
    top: clamp(y, margin, viewport.height - height - margin),
  }
}

function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(value, Math.max(min, max)))
}

export const viewportSize = () => ({ width: window.innerWidth, height: window.innerHeight })
