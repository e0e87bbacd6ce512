// One validation state per use (the add-server page, a background refresh): the flags and texts
// the page shows, progress, and a way to cancel.
import { ref, type Ref } from 'vue'
import { DiscoveryCancelled, discoverServer, type DiscoveryDeps, type DiscoveryMessage, type DiscoveryProgress, type Translator } from '../utils/discovery'
import type { ValidatedServer } from '../utils/servers'

export interface ServerValidator {
  isValidating: Ref<boolean>
  validationError: Ref<string>
  versionWarning: Ref<string>
  /** The address being checked right now, while validating. */
  progress: Ref<DiscoveryProgress | null>
  /**
   * Answers the validated server or null. Texts come from `t`; without one (quiet background
   * uses nobody reads) they are the catalog keys.
   */
  validateServer: (input: string, t?: Translator) => Promise<ValidatedServer | null>
  /** Stops the running validation: it answers null and leaves no error. */
  cancel: () => void
}

export function createServerValidator(deps: Omit<DiscoveryDeps, 'signal' | 'onProgress'> = {}): ServerValidator {
  const isValidating = ref(false)
  const validationError = ref('')
  const versionWarning = ref('')
  const progress = ref<DiscoveryProgress | null>(null)
  let running: AbortController | null = null

  function cancel(): void {
    running?.abort()
  }

  async function validateServer(input: string, t?: Translator): Promise<ValidatedServer | null> {
    const say = (message: DiscoveryMessage) => (t ? t(message.key, message.params) : message.key)
    cancel()
    const controller = (running = new AbortController())
    isValidating.value = true
    validationError.value = ''
    versionWarning.value = ''
    try {
      const outcome = await discoverServer(input, {
        ...deps,
        signal: controller.signal,
        onProgress: (step) => {
          if (running === controller) progress.value = step
        },
      })
      if (outcome.error) validationError.value = say(outcome.error)
      if (outcome.warning) versionWarning.value = say(outcome.warning)
      return outcome.server
    }
    catch (err) {
      if (err instanceof DiscoveryCancelled) return null
      throw err
    }
    finally {
      // A newer validation owns the state now.
      if (running === controller) {
        running = null
        isValidating.value = false
        progress.value = null
      }
    }
  }

  return { isValidating, validationError, versionWarning, progress, validateServer, cancel }
}
