// Client start: the start-up sequence, then the start-up router on every navigation.
// The theme and chat font are already on the document (00.appearance runs first).
import type { Pinia } from 'pinia'
import { useServersStore } from '~/stores/servers'
import { loadPreferencesAndLanguage, usePreferencesStore } from '~/stores/preferences'
import { setLanguageProvider } from '~/api/client'
import { hasRefreshToken } from '~/api/tokens'
import { createServerValidator } from '~/composables/useServerValidator'
import { refreshServers } from '~/startup/background-refresh'
import { createStartupRouter } from '~/startup/router'
import { runStartupSequence } from '~/startup/sequence'
import { defaultUnauthorizedHandler } from '~/stores/auth'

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
    // Quiet validations: each has its own state, with English texts nobody shows.
    const validate = (input: string) => createServerValidator().validateServer(input)
    const route = createStartupRouter({
      store: servers,
      defaultServerUrl: () => String(config.public.defaultServerUrl ?? ''),
      validate,
      accept: hasRefreshToken,
      refreshInBackground: () => void refreshServers(servers, validate),
    })

    addRouteMiddleware('startup', async (to) => {
      const target = await route(to)
      if (target) return navigateTo(target, { replace: true })
    }, { global: true })
  },
})
