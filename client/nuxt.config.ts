// The client is a static single-page app embedded in the desktop host and
// served from the app origin; nothing renders on a server.
import { fileURLToPath } from 'node:url'
import { useNuxt } from 'nuxt/kit'

const themeColour = '#111a4f'
const local = (file: string) => fileURLToPath(new URL(file, import.meta.url))

// PrimeVue's configuration waits for the first PrimeVue component or directive (see
// primevue/deferred-config.ts): the bases they all extend load ./primevue/install.ts first.
const PRIMEVUE_BASES = /\/@primevue\/core\/(?:basecomponent|basedirective)\/index\.mjs$/
const primeVueInstallOnFirstUse = {
  name: 'korvaz:primevue-install-on-first-use',
  enforce: 'pre' as const,
  transform(code: string, id: string) {
    if (!PRIMEVUE_BASES.test(id.split('?')[0]!)) return null
    // Appended: import declarations are evaluated before the module body wherever they stand.
    return { code: `${code}\nimport ${JSON.stringify(local('./primevue/install.ts'))};\n`, map: null }
  },
}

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
        // Keyed: the unread dot replaces them by key while it shows.
        { key: 'icon-ico', rel: 'icon', type: 'image/x-icon', href: '/favicon.ico' },
        { key: 'icon-32', rel: 'icon', type: 'image/png', sizes: '32x32', href: '/favicon-32x32.png' },
        { key: 'icon-16', rel: 'icon', type: 'image/png', sizes: '16x16', href: '/favicon-16x16.png' },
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
    // The tree ships inside the program: there is never a newer build to look for.
    checkOutdatedBuildInterval: false,
    // A linked page's code loads when the user points at the link, not because the link is on
    // screen: from the local app origin it arrives at once, and the first page stays light.
    defaults: { nuxtLink: { prefetchOn: { visibility: false, interaction: true } } },
  },
  compatibilityDate: '2026-12-01',

  nitro: {
    prerender: {
      routes: ['/add-server', '/reset-password', '/verify-email', '/link'],
    },
  },

  vite: {
    plugins: [primeVueInstallOnFirstUse],
    // No module preload lists: a dynamic import's own imports load when it arrives. From the
    // local app origin that costs no time worth saving, while the lists, one per lazy chunk
    // (some 150, PrimeVue's global components included), weighed some 3 KiB in the entry chunk.
    // The style sheets of lazy chunks still load with them.
    build: { modulePreload: false },
  },

  typescript: {
    strict: true,
  },
  telemetry: false,

  hooks: {
    'pages:routerOptions'({ files }) {
      files.push({ path: local('./router.options.ts') })
    },
    // The PrimeVue module copies its options and registry into the public runtime configuration,
    // which the page shell carries: there, the build-time path resolver and the stand-in's path
    // on the build machine give way to what the kit itself names.
    'modules:done'() {
      const kit = useNuxt().options.runtimeConfig.public.primevue as { resolvePath: unknown, config: { from: string }[] }
      kit.resolvePath = ''
      kit.config = kit.config.map(entry => ({ ...entry, from: 'primevue/config' }))
    },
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
    // The catalogs are compiled at build time, so the runtime needs no message compiler.
    bundle: { runtimeOnly: true, dropMessageCompiler: true, fullInstall: false },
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
    resolvePath: ({ from, type }: { from: string, type: string }) => type === 'config' ? local('./primevue/deferred-config.ts') : from,
  },
})
