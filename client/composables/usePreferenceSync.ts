import { onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useNuxtApp } from '#imports'
import { createPreferenceSync, type PreferenceServer, type PreferenceSync } from '~/stores/preferences-sync'

let sync: PreferenceSync | null = null

/**
 * Keeps the global preferences in step with the active server's signed-in user while the
 * calling scope (the workspace layout) lives. One synchronisation serves the client run, so
 * each server's last known state survives leaving and re-entering its workspaces.
 */
export function usePreferenceSync(server: MaybeRefOrGetter<PreferenceServer | null>): void {
  if (!sync) {
    const i18n = useNuxtApp().$i18n
    sync = createPreferenceSync({ setLanguage: locale => i18n.setLocale(locale) })
  }
  const instance = sync
  watch(() => toValue(server), (current) => {
    void instance.setActiveServer(current)
  }, { immediate: true })
  onScopeDispose(() => {
    void instance.setActiveServer(null)
  })
}
