import { useI18n } from 'vue-i18n'
import { usePreferencesStore } from '~/stores/preferences'
import {
  formatFullDateTime,
  formatLongDate,
  formatRelative,
  formatShortDateTime,
  formatTime,
  formatWeekdayTime,
  type DateInput,
} from '~/utils/dates'

/** The date helpers bound to the interface language and the time-format preference. */
export function usePreferenceDates() {
  const { locale } = useI18n()
  const preferences = usePreferencesStore()
  return {
    time: (date: DateInput) => formatTime(date, locale.value, preferences.timeFormat),
    weekdayTime: (date: DateInput) => formatWeekdayTime(date, locale.value, preferences.timeFormat),
    longDate: (date: DateInput) => formatLongDate(date, locale.value),
    relative: (date: DateInput) => formatRelative(date, locale.value),
    shortDateTime: (date: DateInput) => formatShortDateTime(date, locale.value, preferences.timeFormat),
    fullDateTime: (date: DateInput) => formatFullDateTime(date, locale.value, preferences.timeFormat),
  }
}
