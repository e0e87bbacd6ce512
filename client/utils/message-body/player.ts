// What attachment rows ask of the global audio player. The player provides itself under
// TRACK_PLAYER; without one, audio rows offer no playback.
import type { InjectionKey } from 'vue'

export interface Track {
  id: string
  url: string
  title: string
  kind: 'audio' | 'midi'
  subtitle: string
  link: string
  messageId: string
}

export interface TrackPlayer {
  play: (track: Track, queue: Track[]) => void
  toggle: () => void
  isCurrent: (trackId: string) => boolean
  isPlaying: () => boolean
}

export const TRACK_PLAYER: InjectionKey<TrackPlayer> = Symbol('track-player')
