import { describe, expect, it, vi } from 'vitest'
import {
  avatarFontSize, avatarInitials, avatarRadius, generatedAvatarUrl, initialsColour, loadTint, presenceDotSize, tintComputations, tintOf,
} from '../../utils/avatar'

describe('avatar drawing', () => {
  it.each([
    ['Ayşe Kaya', false, 'AK'],
    ['  ben  ', false, 'BE'],
    ['', false, '?'],
    ['   ', true, '?'],
    ['élodie martin', true, 'É'],
    ['Ömer', false, 'ÖM'],
  ])('initials of %j (single %s) → %s', (name, single, expected) => {
    expect(avatarInitials(name, single)).toBe(expected)
  })

  it('the colour follows the 32-bit hash of the UTF-16 units, so a name keeps its colour', () => {
    // h = c + (h << 5) - h over "ab": 97, then 98 + 97 * 31 = 3105 → 3105 % 8 = 1
    expect(initialsColour('ab')).toBe('#BE185D')
    // long names overflow 32 bits: the index stays in range and stable
    const long = 'Ayşe Kaya from the Acme Studio design team'.repeat(4)
    expect(initialsColour(long)).toBe(initialsColour(long))
    expect(initialsColour('')).toBe('#4F46E5')
  })

  it('sizes: fonts, dots (none at xs), corners by the shape preference', () => {
    expect([avatarFontSize('xs'), avatarFontSize('xs', true), avatarFontSize('xl'), avatarFontSize(50)]).toEqual([8, 10, 44, 19])
    expect([presenceDotSize('xs'), presenceDotSize('sm'), presenceDotSize('xl'), presenceDotSize(16), presenceDotSize(56)]).toEqual([0, 6, 20, 6, 14])
    expect([avatarRadius(32, 'circle'), avatarRadius(32, 'rounded'), avatarRadius(12, 'rounded')]).toEqual(['50%', '7px', '4px'])
    expect(generatedAvatarUrl('https://chat.example.com/', 'shapes v2', 'u/1')).toBe('https://chat.example.com/api/v1/avatars/generated/shapes%20v2/u%2F1.svg')
  })

  it('tint: the average of opaque pixels as hue and saturation; one computation per address', async () => {
    // two red pixels and a transparent blue one
    expect(tintOf([255, 0, 0, 255, 200, 0, 0, 16, 0, 0, 255, 15])).toEqual({ hue: 0, saturation: 100 })
    expect(tintOf([0, 0, 0, 0])).toEqual({ hue: 0, saturation: 0 })
    const read = vi.fn(async () => [0, 128, 0, 255])
    const before = tintComputations()
    const tints = await Promise.all(Array.from({ length: 100 }, () => loadTint('https://x/a.svg', read)))
    expect(read).toHaveBeenCalledTimes(1)
    expect(tintComputations() - before).toBe(1)
    expect(tints[99]).toEqual({ hue: 120, saturation: 100 })
    expect(await loadTint('https://x/broken.svg', () => Promise.reject(new Error('x')))).toEqual({ hue: 0, saturation: 0 })
  })
})
