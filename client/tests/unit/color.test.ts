import { describe, expect, it } from 'vitest'
import {
  contrastRatio,
  darkenColor,
  hexToHsl,
  hslToHex,
  lightenColor,
  mixColors,
  readableTextOn,
  relativeLuminance,
} from '../../utils/color'

describe('hex to HSL', () => {
  it.each([
    ['#FF0000', { h: 0, s: 100, l: 50 }],
    ['00ff00', { h: 120, s: 100, l: 50 }],
    ['#1E1F2E', { h: 236, s: 21, l: 15 }],
    ['#ffffff', { h: 0, s: 0, l: 100 }],
    ['#808080', { h: 0, s: 0, l: 50 }],
    ['#abc', { h: 0, s: 0, l: 0 }],
    ['red', { h: 0, s: 0, l: 0 }],
    ['#12345g', { h: 0, s: 0, l: 0 }],
  ])('%s', (hex, hsl) => {
    expect(hexToHsl(hex)).toEqual(hsl)
  })
})

describe('HSL to hex', () => {
  it.each([
    [[0, 100, 50], '#ff0000'],
    [[240, 100, 50], '#0000ff'],
    [[236, 21, 19], '#26283b'],
    [[0, 0, 100], '#ffffff'],
    [[120, 50, 0], '#000000'],
  ] as const)('%j gives %s', ([h, s, l], hex) => {
    expect(hslToHex(h, s, l)).toBe(hex)
  })

  it('round-trips a colour within rounding', () => {
    const { h, s, l } = hexToHsl('#6366F1')
    const back = hslToHex(h, s, l)
    expect(contrastRatio(back, '#6366F1')).toBeLessThan(1.05)
  })
})

describe('shading and mixing', () => {
  it('lightens and darkens by percentage points, clamped to 0..100', () => {
    expect(hexToHsl(lightenColor('#1E1F2E', 0.04)).l).toBe(19)
    expect(hexToHsl(darkenColor('#1E1F2E', 0.05)).l).toBe(10)
    expect(lightenColor('#F0F0F0', 0.5)).toBe('#ffffff')
    expect(darkenColor('#101010', 0.5)).toBe('#000000')
  })

  it('interpolates hue, saturation and lightness without wrapping the hue', () => {
    // Red (0°) and magenta (300°) meet at 150° (green), not at 330°.
    expect(hexToHsl(mixColors('#ff0000', '#ff00ff', 0.5)).h).toBe(150)
    expect(mixColors('#000000', '#ffffff', 0.5)).toBe('#808080')
    expect(mixColors('#6366F1', '#000000', 0)).toBe(hslToHex(239, 84, 67))
  })
})

describe('luminance and contrast', () => {
  it.each([
    ['#FFFFFF', '#000000', 21],
    ['#777777', '#FFFFFF', 4.48],
    ['#767676', '#FFFFFF', 4.54],
    ['nonsense', '#FFFFFF', 21],
  ])('%s against %s is %f', (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2)
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 2)
  })

  it('uses the linear segment at or below 0.03928', () => {
    // 10/255 = 0.0392 lies on the linear part: 0.0392 / 12.92.
    expect(relativeLuminance('#0a0a0a')).toBeCloseTo(10 / 255 / 12.92, 6)
  })

  it.each([
    ['#F59E0B', '#18181B'],
    ['#FFFFFF', '#18181B'],
    ['#1E3A8A', '#FFFFFF'],
    ['#4F46E5', '#FFFFFF'],
    // Just above the 0.179 threshold although white contrasts better: the rule is luminance only.
    ['#6366F1', '#18181B'],
  ])('readable text on %s is %s', (colour, text) => {
    expect(readableTextOn(colour)).toBe(text)
  })
})
