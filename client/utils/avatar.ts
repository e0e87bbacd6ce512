// How a person's avatar is drawn: its size, initials, colour, corner and presence dot, and the
// tint of the server's generated picture (computed once per address for the page's life).

export type AvatarSizeName = 'xs' | 'sm' | 'md' | 'lg' | 'xl'

const PIXELS: Record<AvatarSizeName, number> = { xs: 20, sm: 24, md: 32, lg: 40, xl: 128 }
const FONTS: Record<AvatarSizeName, number> = { xs: 8, sm: 10, md: 12, lg: 14, xl: 44 }
const DOTS: Record<AvatarSizeName, number> = { xs: 0, sm: 6, md: 8, lg: 10, xl: 20 }
export const INITIAL_COLOURS = ['#4F46E5', '#BE185D', '#B45309', '#047857', '#2563EB', '#7C3AED', '#DC2626', '#0F766E'] as const

export const avatarPixels = (size: AvatarSizeName | number): number => (typeof size === 'number' ? size : PIXELS[size])

export function avatarFontSize(size: AvatarSizeName | number, singleInitial = false): number {
  if (typeof size === 'number') return Math.round(size * 0.38)
  return singleInitial && size === 'xs' ? 10 : FONTS[size]
}

/** The dot's diameter; 0 means none (the tiny size). */
export function presenceDotSize(size: AvatarSizeName | number): number {
  return typeof size === 'number' ? Math.max(6, size / 4) : DOTS[size]
}

export const avatarRadius = (pixels: number, shape: string | null | undefined): string =>
  (shape === 'rounded' ? `${Math.max(4, Math.round(pixels * 0.22))}px` : '50%')

export function avatarInitials(name: string | null | undefined, singleInitial = false): string {
  const trimmed = (name ?? '').trim()
  if (!trimmed) return '?'
  if (singleInitial) return [...trimmed][0]!.toUpperCase()
  const words = trimmed.split(/\s+/)
  const letters = words.length >= 2 ? [...words[0]!][0]! + [...words[1]!][0]! : [...trimmed].slice(0, 2).join('')
  return letters.toUpperCase()
}

/** One of eight colours from a 32-bit string hash of the name (UTF-16 code units). */
export function initialsColour(name: string | null | undefined): string {
  let h = 0
  const text = name ?? ''
  for (let i = 0; i < text.length; i++) h = (text.charCodeAt(i) + ((h << 5) - h)) | 0
  return INITIAL_COLOURS[Math.abs(h) % INITIAL_COLOURS.length]!
}

export function generatedAvatarUrl(serverUrl: string, style: string, userId: string): string {
  return `${serverUrl.replace(/\/+$/, '')}/api/v1/avatars/generated/${encodeURIComponent(style)}/${encodeURIComponent(userId)}.svg`
}

export interface Tint { hue: number, saturation: number }

/** Average colour of the opaque-enough pixels (alpha ≥ 16) as hue and saturation. */
export function tintOf(pixels: ArrayLike<number>): Tint {
  let r = 0
  let g = 0
  let b = 0
  let n = 0
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if (pixels[i + 3]! < 16) continue
    r += pixels[i]!
    g += pixels[i + 1]!
    b += pixels[i + 2]!
    n++
  }
  if (!n) return { hue: 0, saturation: 0 }
  const [rn, gn, bn] = [r / n / 255, g / n / 255, b / n / 255]
  const max = Math.max(rn, gn, bn)
  const min = Math.min(rn, gn, bn)
  const l = (max + min) / 2
  const d = max - min
  if (d === 0) return { hue: 0, saturation: 0 }
  const s = d / (1 - Math.abs(2 * l - 1))
  let h = max === rn ? ((gn - bn) / d) % 6 : max === gn ? (bn - rn) / d + 2 : (rn - gn) / d + 4
  h *= 60
  if (h < 0) h += 360
  return { hue: Math.round(h), saturation: Math.round(s * 100) }
}

export type TintReader = (url: string) => Promise<ArrayLike<number>>

/** Draws the picture at 24 × 24 (fetched without credentials) and answers its pixels. */
export const readPixels: TintReader = url => new Promise((resolve, reject) => {
  const image = new Image()
  image.crossOrigin = 'anonymous'
  image.onload = () => {
    try {
      const canvas = document.createElement('canvas')
      canvas.width = canvas.height = 24
      const context = canvas.getContext('2d')
      if (!context) throw new Error('no canvas')
      context.drawImage(image, 0, 0, 24, 24)
      resolve(context.getImageData(0, 0, 24, 24).data)
    }
    catch (error) {
      reject(error)
    }
  }
  image.onerror = () => reject(new Error('image failed'))
  image.src = url
})

const tints = new Map<string, Promise<Tint>>()
let computations = 0
/** How many tints were worked out (each address once). */
export const tintComputations = () => computations

/** The tint of an address, computed once for the page's life; a failure counts as grey. */
export function loadTint(url: string, read: TintReader = readPixels): Promise<Tint> {
  let tint = tints.get(url)
  if (!tint) {
    computations++
    tint = read(url).then(tintOf, () => ({ hue: 0, saturation: 0 }))
    tints.set(url, tint)
  }
  return tint
}
