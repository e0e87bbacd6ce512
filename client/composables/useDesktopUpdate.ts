import { useNuxtApp } from '#imports'
import { loadNativeShell } from '~/native'
import { createUpdateController, type UpdateController, type UpdateControllerDeps } from '~/stores/update'

let shared: UpdateController | null = null

/**
 * The page's one update controller, shared by the banner and the settings tab. Checks send the
 * interface language of the moment.
 */
export function useDesktopUpdate(): UpdateController {
  if (!shared) {
    const i18n = useNuxtApp().$i18n
    shared = createUpdateController({ load: loadNativeShell, locale: () => i18n.locale.value })
  }
  return shared
}

/** Tests start from a fresh controller, optionally over their own host. */
export function resetDesktopUpdateForTests(deps?: Partial<UpdateControllerDeps>): void {
  shared = null
  if (deps) {
    const i18n = useNuxtApp().$i18n
    shared = createUpdateController({ load: loadNativeShell, locale: () => i18n.locale.value, ...deps })
  }
}
