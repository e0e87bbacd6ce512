// The viewer's zoom arithmetic and the playback state videos carry in and out of it.

export interface VideoState {
  time: number
  paused: boolean
  muted: boolean
  volume: number
  rate: number
}

export interface View {
  scale: number
  x: number
  y: number
}

export const FIT: View = { scale: 1, x: 0, y: 0 }
const MAX = 5

/**
 * The view after scaling by `factor` about a point (relative to the item's centre), keeping the
 * image point under it in place. At or below 1.01 the view resets.
 */
export function zoomAbout(view: View, factor: number, px = 0, py = 0): View {
  const scale = Math.min(MAX, Math.max(1, view.scale * factor))
  if (scale <= 1.01) return { ...FIT }
  const ratio = scale / view.scale
  return { scale, x: px - (px - view.x) * ratio, y: py - (py - view.y) * ratio }
}

/** The wheel's zoom factor: a trackpad pinch (Ctrl held) zooms faster per unit. */
export function wheelFactor(deltaY: number, ctrlKey: boolean): number {
  return Math.exp(-deltaY * (ctrlKey ? 0.01 : 0.002))
}
