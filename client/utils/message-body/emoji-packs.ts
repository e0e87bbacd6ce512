// Animated emoji packs: which packs may be used and where an emoji's animation lives.

export interface EmojiPack {
  type: string
  baseUrl: string
  emojis: Record<string, string>
}

// Configuration: the two public content-delivery hosts animation packs may come from.
export const PACK_HOSTS = new Set(['cdn.jsdelivr.net', 'unpkg.com'])

/** Only lottie packs over https from an allowed host, without port or user name. */
export function usablePacks(packs: unknown): EmojiPack[] {
  if (!Array.isArray(packs)) return []
  return packs.filter((pack): pack is EmojiPack => {
    if (!pack || typeof pack !== 'object') return false
    const { type, baseUrl, emojis } = pack as Partial<EmojiPack>
    if (type !== 'lottie' || typeof baseUrl !== 'string' || !emojis || typeof emojis !== 'object') return false
    try {
      const url = new URL(baseUrl)
      return url.protocol === 'https:' && !url.port && !url.username && !url.password && PACK_HOSTS.has(url.hostname)
    }
    catch {
      return false
    }
  })
}

/** The animation address of an emoji: the last pack that has it wins. */
export function animationUrl(packs: readonly EmojiPack[], emoji: string): string | null {
  const plain = emoji.replace(/\uFE0F/g, '')
  for (let i = packs.length - 1; i >= 0; i--) {
    const pack = packs[i]!
    const path = pack.emojis[emoji] ?? pack.emojis[plain]
    if (typeof path === 'string' && path) return allowedUrl(pack.baseUrl + path)
  }
  return null
}

// A path may not lead the address to another host ("@elsewhere/…").
function allowedUrl(address: string): string | null {
  try {
    const url = new URL(address)
    return url.protocol === 'https:' && !url.port && !url.username && PACK_HOSTS.has(url.hostname) ? url.href : null
  }
  catch {
    return null
  }
}
