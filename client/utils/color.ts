// Colour arithmetic for themes: HSL conversions, shading, mixing and WCAG contrast.

export interface Hsl {
  /** Hue in degrees. */
  h: number
  /** Saturation in percent. */
  s: number
  /** Lightness in percent. */
  l: number
}

const HEX_WITH_HASH = /^#[0-9a-f]{6}$/i
const HEX_OPTIONAL_HASH = /^#?([0-9a-f]{6})$/i

/** True for "#" followed by six hexadecimal digits, the only form palettes use for plain colours. */
export function isHexColor(value: unknown): value is string {
  return typeof value === 'string' && HEX_WITH_HASH.test(value)
}

function channels(hex: string): [number, number, number] | null {
  const match = HEX_OPTIONAL_HASH.exec(hex.trim())
  if (!match) return null
  const n = Number.parseInt(match[1]!, 16)
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255]
}

/** Whole degrees and whole percents; anything but a six-digit hex colour gives 0, 0, 0. */
export function hexToHsl(hex: string): Hsl {
  const rgb = channels(hex)
  if (!rgb) return { h: 0, s: 0, l: 0 }
  const [r, g, b] = rgb.map(c => c / 255) as [number, number, number]
  const max = Math.max(r, g, b)
  const min = Math.min(r, g, b)
  const l = (max + min) / 2
  let h = 0
  let s = 0
  if (max !== min) {
    const d = max - min
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min)
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0)
    else if (max === g) h = (b - r) / d + 2
    else h = (r - g) / d + 4
    h *= 60
  }
  return { h: Math.round(h), s: Math.round(s * 100), l: Math.round(l * 100) }
}

/** Lower-case "#rrggbb". */
export function hslToHex(h: number, s: number, l: number): string {
  const sat = Math.min(100, Math.max(0, s)) / 100
  const light = Math.min(100, Math.max(0, l)) / 100
  const hue = ((h % 360) + 360) % 360
  const a = sat * Math.min(light, 1 - light)
  const channel = (n: number) => {
    const k = (n + hue / 30) % 12
    const value = light - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))
    return Math.min(255, Math.max(0, Math.round(value * 255))).toString(16).padStart(2, '0')
  }
  return `#${channel(0)}${channel(8)}${channel(4)}`
}

/** Raises the lightness by `amount` × 100 percentage points, at most to 100. */
export function lightenColor(color: string, amount: number): string {
  const { h, s, l } = hexToHsl(color)
  return hslToHex(h, s, Math.min(100, l + amount * 100))
}

/** Lowers the lightness by `amount` × 100 percentage points, at least to 0. */
export function darkenColor(color: string, amount: number): string {
  const { h, s, l } = hexToHsl(color)
  return hslToHex(h, s, Math.max(0, l - amount * 100))
}

/** Interpolates hue, saturation and lightness linearly (the hue does not wrap around the circle). */
export function mixColors(a: string, b: string, t: number): string {
  const x = hexToHsl(a)
  const y = hexToHsl(b)
  const lerp = (p: number, q: number) => Math.round(p * (1 - t) + q * t)
  return hslToHex(lerp(x.h, y.h), lerp(x.s, y.s), lerp(x.l, y.l))
}

/** WCAG 2 relative luminance; invalid colours count as 0. */
export function relativeLuminance(color: string): number {
  const rgb = channels(color)
  if (!rgb) return 0
  const [r, g, b] = rgb.map((c) => {
    const v = c / 255
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4
  }) as [number, number, number]
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a)
  const lb = relativeLuminance(b)
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
}

export const DARK_TEXT = '#18181B'
export const LIGHT_TEXT = '#FFFFFF'

/** The text colour to put on a filled area of `color`. */
export function readableTextOn(color: string): string {
  return relativeLuminance(color) > 0.179 ? DARK_TEXT : LIGHT_TEXT
}
