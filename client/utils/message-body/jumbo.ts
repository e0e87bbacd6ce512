// Bodies made only of emoji are drawn large. Emoji are counted as grapheme clusters so family
// sequences, flags and keycaps count once each.

export interface EmojiToken {
  kind: 'custom' | 'emoji'
  /** The shortcode for custom emoji, else the emoji character. */
  text: string
}

export interface JumboLookups {
  isCustom: (name: string) => boolean
  shortcode: (name: string) => string | null | undefined
}

const PICTOGRAPH = /^(?:\p{Extended_Pictographic}|\p{Regional_Indicator}|[0-9#*]\uFE0F?\u20E3)/u
const SHORTCODE = /:([A-Za-z0-9_+-]+):/g
const MAX = 10

let segmenter: Intl.Segmenter | null = null
function graphemes(text: string): string[] {
  segmenter ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' })
  return Array.from(segmenter.segment(text), part => part.segment)
}

/** The emoji of a body that is only 1 to 10 emoji, in order; null when it is anything else. */
export function jumboEmoji(text: string, lookups: JumboLookups): EmojiToken[] | null {
  const body = text.trim()
  if (!body || body.length > 200) return null
  const tokens: EmojiToken[] = []
  let at = 0
  const rest = (chunk: string): boolean => {
    for (const cluster of graphemes(chunk)) {
      if (!cluster.trim()) continue
      if (!PICTOGRAPH.test(cluster)) return false
      tokens.push({ kind: 'emoji', text: cluster })
      if (tokens.length > MAX) return false
    }
    return true
  }
  for (const match of body.matchAll(SHORTCODE)) {
    if (!rest(body.slice(at, match.index))) return null
    const name = match[1]!
    if (/^[a-z0-9_-]+$/.test(name) && lookups.isCustom(name)) tokens.push({ kind: 'custom', text: match[0] })
    else {
      const emoji = lookups.shortcode(name.toLowerCase())
      if (!emoji) return null
      tokens.push({ kind: 'emoji', text: emoji })
    }
    if (tokens.length > MAX) return null
    at = match.index + match[0].length
  }
  if (!rest(body.slice(at))) return null
  return tokens.length ? tokens : null
}
