// Before the start-up plugin: every registered server's API client gets the default
// unauthorised handler (a shared token refresh through that server's auth store).
import { defaultUnauthorizedHandler } from '~/stores/auth'
import { provideStartupHooks } from '~/startup/sequence'

export default defineNuxtPlugin({
  name: 'korvaz:auth',
  setup(nuxtApp) {
    const pinia = nuxtApp.$pinia as Parameters<typeof defaultUnauthorizedHandler>[2]
    provideStartupHooks({
      defaultUnauthorizedHandler: (serverUrl, api) => defaultUnauthorizedHandler(serverUrl, api, pinia),
    })
  },
})
