// Notification sounds, synthesised with the Web Audio API.
export type SoundId = 'soft' | 'chime' | 'bell' | 'pop' | 'none'

export const SOUND_IDS: readonly SoundId[] = ['soft', 'chime', 'bell', 'pop', 'none']

export interface Tone {
  /** Hz. */
  frequency: number
  /** Seconds after the sound starts. */
  start: number
  /** Seconds. */
  duration: number
  /** Peak gain at volume 50. */
  gain: number
  wave: OscillatorType
}

const tone = (frequency: number, start: number, duration: number, gain: number, wave: OscillatorType): Tone =>
  Object.freeze({ frequency, start, duration, gain, wave })

export const SOUNDS: Readonly<Record<SoundId, readonly Tone[]>> = Object.freeze({
  soft: [tone(523, 0, 0.12, 0.08, 'sine')],
  chime: [tone(587, 0, 0.1, 0.15, 'sine'), tone(784, 0.1, 0.12, 0.15, 'sine')],
  bell: [tone(880, 0, 0.6, 0.18, 'triangle'), tone(1320, 0, 0.35, 0.06, 'sine')],
  pop: [tone(660, 0, 0.07, 0.2, 'square')],
  none: [],
})

export function isSoundId(value: unknown): value is SoundId {
  return typeof value === 'string' && (SOUND_IDS as readonly string[]).includes(value)
}

/** The starting gain of a tone: volume 50 keeps the peak, 100 doubles it, never above 1. */
export function toneGain(peak: number, volume: number): number {
  return Math.min(1, (peak * volume) / 50)
}

let interacted = false
let tracking = false

/** Notes the user's first interaction, for platforms that do not report user activation. */
export function trackUserInteraction(target: EventTarget | undefined = globalThis.window): void {
  if (tracking || !target) return
  tracking = true
  const mark = () => {
    interacted = true
    for (const type of ['pointerdown', 'keydown'] as const) target.removeEventListener(type, mark, true)
  }
  for (const type of ['pointerdown', 'keydown'] as const) target.addEventListener(type, mark, true)
}

function userHasInteracted(): boolean {
  const activation = (globalThis.navigator as Navigator & { userActivation?: { hasBeenActive: boolean } } | undefined)?.userActivation
  return interacted || !!activation?.hasBeenActive
}

function createAudioContext(): AudioContext | null {
  const Context = globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext
  return Context ? new Context() : null
}

export interface SoundEnvironment {
  createContext?: () => AudioContext | null
  hasInteracted?: () => boolean
}

export type SoundPlayer = ReturnType<typeof createSoundPlayer>

export function createSoundPlayer(env: SoundEnvironment = {}) {
  const create = env.createContext ?? createAudioContext
  const hasInteracted = env.hasInteracted ?? userHasInteracted
  let context: AudioContext | null = null

  // One context for the whole run: browsers limit how many a page may open.
  function audioContext(): AudioContext | null {
    if (!context) {
      try {
        context = create()
      }
      catch {
        context = null
      }
    }
    return context
  }

  /** Plays a sound at a volume of 0 to 100; answers whether it could be heard. */
  function play(id: string, volume: number): boolean {
    const tones = isSoundId(id) ? SOUNDS[id] : []
    if (tones.length === 0 || !(volume > 0)) return false
    const ctx = audioContext()
    if (!ctx) return false

    let audible = ctx.state === 'running'
    if (ctx.state === 'suspended') {
      // Until the user has interacted with the page the platform keeps audio suspended.
      audible = hasInteracted()
      ctx.resume().catch(() => {})
    }

    try {
      const now = ctx.currentTime
      for (const t of tones) {
        const start = now + t.start
        const end = start + t.duration
        const oscillator = ctx.createOscillator()
        const gain = ctx.createGain()
        oscillator.type = t.wave
        oscillator.frequency.setValueAtTime(t.frequency, start)
        gain.gain.setValueAtTime(toneGain(t.gain, volume), start)
        gain.gain.exponentialRampToValueAtTime(0.001, end)
        oscillator.connect(gain)
        gain.connect(ctx.destination)
        oscillator.start(start)
        oscillator.stop(end)
      }
    }
    catch {
      return false
    }
    return audible
  }

  return { play }
}
