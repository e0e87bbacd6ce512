// The client is a static single-page app embedded in the desktop host and
// served from the app origin; nothing renders on a server.
const themeColour = '#111a4f'

export default defineNuxtConfig({

  modules: ['@nuxt/eslint', '@pinia/nuxt', '@nuxtjs/i18n', '@primevue/nuxt-module'],
  ssr: false,

  // Atoms, molecules and organisms are named by their own prefix (AAvatar, MInviteModal, OSidebar).
  components: [{ path: '~/components', pathPrefix: false }],
  devtools: { enabled: false },

  app: {
    head: {
      title: 'Korvaz',
      meta: [
        { charset: 'utf-8' },
        { name: 'viewport', content: 'width=device-width, initial-scale=1, viewport-fit=cover, interactive-widget=resizes-content' },
        { name: 'theme-color', content: themeColour },
      ],
      link: [
        { rel: 'icon', type: 'image/x-icon', href: '/favicon.ico' },
        { rel: 'icon', type: 'image/png', sizes: '32x32', href: '/favicon-32x32.png' },
        { rel: 'icon', type: 'image/png', sizes: '16x16', href: '/favicon-16x16.png' },
        { rel: 'apple-touch-icon', sizes: '180x180', href: '/apple-touch-icon.png' },
        { rel: 'manifest', href: '/site.webmanifest' },
      ],
    },
  },

  css: ['~/assets/css/base.css', '~/assets/css/controls.css'],
  // A blank body until the client mounts: the host paints the window in the theme colour meanwhile.
  spaLoadingTemplate: false,

  runtimeConfig: {
    public: {
      // No built-in chat server: the user adds servers.
      defaultServerUrl: '',
      // Release builds set NUXT_PUBLIC_BUILD_ID.
      buildId: 'dev',
    },
  },
  srcDir: '.',

  experimental: {
    // The entry chunk is the only module loaded from the index page; an import map buys nothing here.
    entryImportMap: false,
  },
  compatibilityDate: '2026-12-01',

  nitro: {
    prerender: {
      routes: ['/add-server', '/reset-password', '/verify-email', '/link'],
    },
  },

  typescript: {
    strict: true,
  },
  telemetry: false,

  hooks: {
    // The tree is served from the local app origin, so resource hints only cost memory and
    // would make each pre-rendered copy of the index page differ: the page shell names the
    // entry style sheet and script alone, and each route's chunks and styles load with it.
    'build:manifest'(manifest) {
      for (const chunk of Object.values(manifest)) {
        chunk.prefetch = false
        chunk.preload = false
        if (!chunk.isEntry) chunk.css = []
      }
    },
  },

  eslint: {
    // One formatting style for every engineer, checked by the lint run.
    config: { stylistic: true },
  },

  i18n: {
    restructureDir: '.',
    langDir: 'locales',
    locales: [
      { code: 'en', language: 'en', name: 'English', file: 'en.json' },
      { code: 'tr', language: 'tr', name: 'Türkçe', file: 'tr.json' },
    ],
    defaultLocale: 'en',
    strategy: 'no_prefix',
    detectBrowserLanguage: {
      useCookie: true,
      cookieKey: 'i18n_redirected',
      redirectOn: 'root',
    },
  },

  primevue: {
    options: { unstyled: true },
  },
})
