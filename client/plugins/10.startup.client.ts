// Client start: the start-up sequence, then the start-up router on every navigation.
// The theme and chat font are already on the document (00.appearance runs first).
import type { Pinia } from 'pinia'
import { useServersStore } from '~/stores/servers'
import { loadPreferencesAndLanguage, usePreferencesStore } from '~/stores/preferences'
import { setLanguageProvider } from '~/api/client'
import { hasRefreshToken } from '~/api/tokens'
import { refreshServers } from '~/startup/background-refresh'
import { createStartupRouter } from '~/startup/router'
import { runStartupSequence } from '~/startup/sequence'
import { defaultUnauthorizedHandler } from '~/stores/auth'

const BACKGROUND_REFRESH_DELAY_MS = 3000

export default defineNuxtPlugin({
  name: 'korvaz:startup',
  async setup(nuxtApp) {
    const servers = useServersStore()
    await runStartupSequence({
      i18n: nuxtApp.$i18n,
      servers,
      hooks: {
        // The 00.appearance plugin has put the theme and chat font on the document already.
        applyInitialAppearance: () => {},
        loadPreferencesAndLanguage,
        defaultUnauthorizedHandler: url => defaultUnauthorizedHandler(url, nuxtApp.$pinia as Pinia),
      },
    })
    // Accept-Language follows the interface language preference.
    const preferences = usePreferencesStore()
    setLanguageProvider(() => preferences.locale)

    const config = useRuntimeConfig()
    // Quiet validations, each with its own state and texts nobody shows. Discovery loads on
    // first use: the first page does not wait for it.
    const validate = async (input: string) => {
      const { createServerValidator } = await import('~/composables/useServerValidator')
      return createServerValidator().validateServer(input)
    }
    const route = createStartupRouter({
      store: servers,
      defaultServerUrl: () => String(config.public.defaultServerUrl ?? ''),
      validate,
      accept: hasRefreshToken,
      // Once the first page is up: it is background work and competes with nothing then.
      refreshInBackground: () => void setTimeout(() => void refreshServers(servers, validate), BACKGROUND_REFRESH_DELAY_MS),
    })

    addRouteMiddleware('startup', async (to) => {
      const target = await route(to)
      if (target) return navigateTo(target, { replace: true })
    }, { global: true })
  },
})
