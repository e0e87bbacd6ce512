// Notification sounds at the preferred choice and volume.
import { createSoundPlayer } from '../utils/sounds'
import { usePreferencesStore } from './preferences'

const player = createSoundPlayer()

/** Plays a sound by id at `volume` (0 to 100), by default the preferred volume; answers whether it was audible. */
export function playSound(id: string, volume?: number): boolean {
  return player.play(id, volume ?? usePreferencesStore().soundVolume)
}

/** The mention sound; true when it was audible. */
export function playMentionSound(): boolean {
  const preferences = usePreferencesStore()
  return playSound(preferences.mentionSound, preferences.soundVolume)
}

/** The new-message sound; true when it was audible. */
export function playMessageSound(): boolean {
  const preferences = usePreferencesStore()
  return playSound(preferences.messageSound, preferences.soundVolume)
}
