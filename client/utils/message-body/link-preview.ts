// Link previews: which media providers embed, and where a card's image goes.

export interface LinkPreview {
  id: string
  url: string
  title?: string | null
  description?: string | null
  siteName?: string | null
  imageUrl?: string | null
  embedUrl?: string | null
  embedProvider?: string | null
}

export type Provider = 'youtube' | 'vimeo' | 'spotify' | 'soundcloud'

export interface Embed {
  provider: Provider
  /** The player address before it is played. */
  src: string
  height: number | null
  poster: string | null
}

// Configuration: the providers' embed and thumbnail hosts.
export const EMBED_HOSTS: Record<Provider, string> = {
  youtube: 'www.youtube-nocookie.com',
  vimeo: 'player.vimeo.com',
  spotify: 'open.spotify.com',
  soundcloud: 'w.soundcloud.com',
}
const YOUTUBE_THUMBNAILS = 'https://i.ytimg.com/vi/'

function parse(url: string | null | undefined): URL | null {
  if (!url) return null
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed : null
  }
  catch {
    return null
  }
}

const onHost = (host: string, domain: string) => host === domain || host.endsWith(`.${domain}`)
const YT_ID = /^[A-Za-z0-9_-]{11}$/

function youtubeId(url: URL): string | null {
  const host = url.hostname.toLowerCase()
  if (host === 'youtu.be') {
    const id = url.pathname.slice(1).split('/')[0] ?? ''
    return YT_ID.test(id) ? id : null
  }
  if (!onHost(host, 'youtube.com') && !onHost(host, 'youtube-nocookie.com')) return null
  const v = url.searchParams.get('v')
  if (v && YT_ID.test(v)) return v
  const path = /^\/(?:shorts|embed|live)\/([A-Za-z0-9_-]{11})(?:[/?]|$)/.exec(url.pathname)
  return path ? path[1]! : null
}

function vimeoId(url: URL): string | null {
  const host = url.hostname.toLowerCase()
  if (!onHost(host, 'vimeo.com')) return null
  const match = /^\/(?:video\/|channels\/[^/]+\/)?(\d+)(?:[/?]|$)/.exec(url.pathname)
  return match ? match[1]! : null
}

function spotifyPath(url: URL): { type: string, id: string } | null {
  if (url.hostname.toLowerCase() !== 'open.spotify.com') return null
  const match = /^(?:\/intl-[a-z]{2})?\/(?:embed\/)?(track|album|playlist|episode|show)\/([A-Za-z0-9]+)/.exec(url.pathname)
  return match ? { type: match[1]!, id: match[2]! } : null
}

function soundcloudTrack(url: URL): string | null {
  const host = url.hostname.toLowerCase()
  if (host !== 'soundcloud.com' && host !== 'www.soundcloud.com' && host !== 'm.soundcloud.com') return null
  const segments = url.pathname.split('/').filter(Boolean)
  return segments.length >= 2 ? `https://soundcloud.com/${segments.join('/')}` : null
}

function fromPage(url: URL): Omit<Embed, 'poster'> & { youtube?: string } | null {
  const yt = youtubeId(url)
  if (yt) return { provider: 'youtube', src: `https://${EMBED_HOSTS.youtube}/embed/${yt}`, height: null, youtube: yt }
  const vimeo = vimeoId(url)
  if (vimeo) return { provider: 'vimeo', src: `https://${EMBED_HOSTS.vimeo}/video/${vimeo}`, height: null }
  const spotify = spotifyPath(url)
  if (spotify) {
    const tall = spotify.type === 'album' || spotify.type === 'playlist' || spotify.type === 'show'
    return { provider: 'spotify', src: `https://${EMBED_HOSTS.spotify}/embed/${spotify.type}/${spotify.id}`, height: tall ? 352 : 152 }
  }
  const track = soundcloudTrack(url)
  if (track) {
    const query = new URLSearchParams({ url: track, auto_play: 'false', hide_related: 'true', show_comments: 'false', visual: 'true' })
    return { provider: 'soundcloud', src: `https://${EMBED_HOSTS.soundcloud}/player/?${query}`, height: 166 }
  }
  return null
}

/** The embedded player of a preview, or null for a plain link card. */
export function embedFor(preview: LinkPreview): Embed | null {
  const page = parse(preview.url)
  const derived = page ? fromPage(page) : null
  const given = parse(preview.embedUrl)
  let src = derived?.src ?? null
  let provider = derived?.provider ?? null
  let height = derived?.height ?? null
  if (given && given.protocol === 'https:') {
    const host = given.hostname.toLowerCase()
    const match = (Object.entries(EMBED_HOSTS) as [Provider, string][]).find(([, h]) => h === host)
    if (match) {
      provider = match[0]
      src = given.href
      if (!derived || derived.provider !== provider) height = provider === 'soundcloud' ? 166 : provider === 'spotify' ? 152 : null
    }
  }
  if (!src || !provider) return null
  const poster = preview.imageUrl
    ?? (derived?.youtube ? `${YOUTUBE_THUMBNAILS}${derived.youtube}/hqdefault.jpg` : null)
  return { provider, src, height, poster }
}

/** The player address once the user pressed play. */
export function playingSrc(embed: Embed): string {
  const url = new URL(embed.src)
  if (embed.provider === 'soundcloud') url.searchParams.set('auto_play', 'true')
  else if (embed.provider !== 'spotify') url.searchParams.set('autoplay', '1')
  return url.href
}

/** A card image goes below the text when it is wide (≥ 300 px, ratio ≥ 1.3); the ratio is kept within 1..3. */
export function imagePlacement(width: number, height: number): { below: boolean, ratio: number } {
  const ratio = height > 0 ? width / height : 0
  if (width >= 300 && ratio >= 1.3) return { below: true, ratio: Math.min(3, Math.max(1, ratio)) }
  return { below: false, ratio: 1 }
}
