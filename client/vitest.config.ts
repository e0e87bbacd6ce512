import { defineConfig } from 'vitest/config'
import { defineVitestProject } from '@nuxt/test-utils/config'

export default defineConfig({
  test: {
    projects: [
      {
        // Plain modules: catalogs, stores, operations, build scripts.
        test: {
          name: 'unit',
          include: ['tests/unit/**/*.test.ts'],
          environment: 'happy-dom',
        },
      },
      // Components and pages, inside a Nuxt app (auto-imports, i18n, router, Pinia).
      await defineVitestProject({
        test: {
          name: 'nuxt',
          include: ['tests/nuxt/**/*.test.ts'],
          environment: 'nuxt',
          environmentOptions: { nuxt: { domEnvironment: 'happy-dom' } },
          // Starting the Nuxt app for a file can take longer than a test on a busy 2-core machine.
          hookTimeout: 60_000,
          // Through the build's own transforms, as in the app (PrimeVue installs its configuration
          // when its component bases load: nuxt.config.ts).
          server: { deps: { inline: [/[\\/]@primevue[\\/]core[\\/]/] } },
        },
      }),
    ],
  },
})
