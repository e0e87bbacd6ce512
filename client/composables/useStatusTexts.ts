// The custom-status expiry texts in the interface language and the time-format preference.
import { useI18n } from 'vue-i18n'
import { usePreferencesStore } from '~/stores/preferences'
import { expiryText, keepText } from '~/utils/status-expiry'

export function useStatusTexts() {
  const { t, locale } = useI18n()
  const preferences = usePreferencesStore()
  return {
    until: (expiresAt: string | null | undefined, now: number = Date.now()) =>
      expiryText(expiresAt, now, t, locale.value, preferences.timeFormat),
    keep: (expiresAt: string | null | undefined, now: number = Date.now()) =>
      keepText(expiresAt, now, t, locale.value, preferences.timeFormat),
  }
}
