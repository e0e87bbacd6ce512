// Animation data for animated emoji: each address fetched once (a failure is forgotten so a later
// row may retry), and the player library loaded on first need. The light player has no
// expression support, so animation files cannot run script.
type Player = typeof import('lottie-web/build/player/lottie_light').default

const data = new Map<string, Promise<unknown>>()
let player: Promise<Player> | null = null

export function fetchAnimation(url: string, fetcher: typeof fetch = fetch): Promise<unknown> {
  let pending = data.get(url)
  if (!pending) {
    pending = fetcher(url, { credentials: 'omit', referrerPolicy: 'no-referrer' }).then((response) => {
      if (!response.ok) throw new Error(`animation ${response.status}`)
      return response.json() as Promise<unknown>
    })
    pending.catch(() => data.delete(url))
    data.set(url, pending)
  }
  return pending
}

export function loadPlayer(): Promise<Player> {
  player ??= import('lottie-web/build/player/lottie_light').then(module => module.default)
  player.catch(() => (player = null))
  return player
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches
}

/** Tests start from an empty cache. */
export function resetAnimationsForTests(): void {
  data.clear()
  player = null
}
