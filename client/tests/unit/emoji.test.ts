import { describe, expect, it } from 'vitest'
import { EMOJI_CATEGORIES, allEmoji, emojiInCategory, emojiShortcode, searchEmoji, shortcodeToEmoji } from '../../utils/emoji'

describe('emoji table', () => {
  it('holds a few hundred emoji, every category filled, each entry an emoji with lower-case names', () => {
    const all = allEmoji()
    expect(all.length).toBeGreaterThan(300)
    for (const category of EMOJI_CATEGORIES) expect(emojiInCategory(category).length, category).toBeGreaterThan(10)
    for (const entry of all) {
      expect(entry.char, entry.names[0]).toMatch(/\p{Extended_Pictographic}|\p{Regional_Indicator}|\u20E3/u)
      for (const name of entry.names) expect(name).toMatch(/^[a-z0-9_+-]+$/)
    }
    expect(new Set(all.map(entry => entry.char)).size).toBe(all.length)
  })

  it.each([
    ['thumbsup', '👍'], ['+1', '👍'], [':Heart:', '❤️'], ['TADA', '🎉'], ['tr', '🇹🇷'], ['100', '💯'], ['nope_not_here', null], ['', null],
  ])('shortcode %s → %s', (name, char) => {
    expect(shortcodeToEmoji(name)).toBe(char)
  })

  it('names a character by its main shortcode', () => {
    expect(emojiShortcode('😂')).toBe('joy')
    expect(emojiShortcode('x')).toBeNull()
  })

  it('search puts exact names, then name prefixes, then word starts, then substrings; empty finds nothing', () => {
    const hearts = searchEmoji('heart').map(entry => entry.char)
    expect(hearts[0]).toBe('❤️')
    expect(hearts.indexOf('💔')).toBeGreaterThan(hearts.indexOf('❤️'))
    expect(hearts).toContain('😍') // heart_eyes
    expect(searchEmoji(' :SMI ').map(entry => entry.names[0])).toContain('smile')
    expect(searchEmoji('')).toEqual([])
    expect(searchEmoji('zzzzqq')).toEqual([])
    expect(searchEmoji('a', 5)).toHaveLength(5)
  })
})
