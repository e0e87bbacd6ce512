import { describe, expect, it, vi } from 'vitest'
import { createSoundPlayer, toneGain } from '../../utils/sounds'

interface Scheduled {
  type: string
  frequency: number
  gainAt: [number, number]
  rampTo: [number, number]
  start: number
  stop: number
}

function fakeAudio(state: AudioContextState = 'running', now = 10) {
  const tones: Scheduled[] = []
  const resume = vi.fn(() => Promise.resolve())
  const context = {
    state,
    currentTime: now,
    destination: {},
    resume,
    createOscillator() {
      const tone = { frequency: 0 } as Scheduled
      tones.push(tone)
      return {
        set type(value: string) {
          tone.type = value
        },
        frequency: { setValueAtTime: (hz: number) => (tone.frequency = hz) },
        connect: () => {},
        start: (at: number) => (tone.start = at),
        stop: (at: number) => (tone.stop = at),
      }
    },
    createGain() {
      const tone = tones[tones.length - 1]!
      return {
        gain: {
          setValueAtTime: (value: number, at: number) => (tone.gainAt = [value, at]),
          exponentialRampToValueAtTime: (value: number, at: number) => (tone.rampTo = [value, at]),
        },
        connect: () => {},
      }
    },
  }
  const createContext = vi.fn(() => context as unknown as AudioContext)
  return { tones, resume, createContext, context }
}

describe('gain rule', () => {
  it.each([
    [0.2, 50, 0.2],
    [0.2, 100, 0.4],
    [0.15, 25, 0.075],
    [0.6, 100, 1],
  ])('peak %f at volume %i starts at %f', (peak, volume, gain) => {
    expect(toneGain(peak, volume)).toBeCloseTo(gain, 10)
  })
})

describe('playing a sound', () => {
  it('schedules each tone from the table and ramps it down when it stops', () => {
    const audio = fakeAudio('running', 10)
    const player = createSoundPlayer({ createContext: audio.createContext })
    expect(player.play('chime', 50)).toBe(true)
    expect(audio.tones).toEqual([
      { type: 'sine', frequency: 587, gainAt: [0.15, 10], rampTo: [0.001, 10.1], start: 10, stop: 10.1 },
      { type: 'sine', frequency: 784, gainAt: [0.15, 10.1], rampTo: [0.001, expect.closeTo(10.22, 10)], start: 10.1, stop: expect.closeTo(10.22, 10) },
    ])
  })

  it('plays "pop" at volume 100 with gain 0.4', () => {
    const audio = fakeAudio()
    createSoundPlayer({ createContext: audio.createContext }).play('pop', 100)
    expect(audio.tones.map(t => [t.type, t.gainAt[0]])).toEqual([['square', 0.4]])
  })

  it.each([
    ['none', 50],
    ['pop', 0],
    ['pop', -5],
    ['whistle', 50],
  ])('plays nothing for %s at volume %i and reports false', (id, volume) => {
    const audio = fakeAudio()
    expect(createSoundPlayer({ createContext: audio.createContext }).play(id, volume)).toBe(false)
    expect(audio.tones).toEqual([])
  })

  it('uses one audio context for the whole run', () => {
    const audio = fakeAudio()
    const player = createSoundPlayer({ createContext: audio.createContext })
    player.play('soft', 50)
    player.play('bell', 80)
    expect(audio.createContext).toHaveBeenCalledTimes(1)
    expect(audio.tones).toHaveLength(3)
  })

  it.each([
    [false, false],
    [true, true],
  ])('on a suspended context, reports audible = %s when the user has interacted: %s', (interacted, audible) => {
    const audio = fakeAudio('suspended')
    const player = createSoundPlayer({ createContext: audio.createContext, hasInteracted: () => interacted })
    expect(player.play('soft', 50)).toBe(audible)
    expect(audio.resume).toHaveBeenCalled()
  })

  it('reports false when audio cannot start', () => {
    const failing = createSoundPlayer({
      createContext: () => {
        throw new Error('no audio device')
      },
    })
    expect(failing.play('soft', 50)).toBe(false)
    expect(createSoundPlayer({ createContext: () => null }).play('soft', 50)).toBe(false)
  })
})
