// PrimeVue's configuration (its Vue plugin) is installed when the first PrimeVue component or
// directive loads, not at start: with it come the style engine and DOM helpers, which no first
// page uses. The module's start-up plugin installs this stand-in, which keeps the app and the
// options; ./install.ts, which the build makes every PrimeVue component and directive base load
// first (nuxt.config.ts), installs the real configuration before any of them is created.
import type { App } from 'vue'

type Installer = (app: App, options: object) => void

let waiting: { app: App, options: object } | null = null
let installer: Installer | null = null

function settle(): void {
  if (!waiting || !installer) return
  const { app, options } = waiting
  waiting = null
  installer(app, options)
}

/** Called by ./install.ts once the real configuration has loaded. */
export function provideInstaller(install: Installer): void {
  installer = install
  settle()
}

export default {
  install(app: App, options: object = {}): void {
    waiting = { app, options }
    settle()
  },
}
