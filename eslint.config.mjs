// @ts-check
// Lint rules for the Node trees (devserver/, e2e/): the client's own rule set,
// taken from the client's generated config so both follow one setting
// (`eslint` in client/nuxt.config.ts), minus the rules that only make sense
// inside a Nuxt app. ESLint itself and its plugins come from client/node_modules,
// pinned by client/package-lock.json; run it through scripts/lint.
import { createRequire } from 'node:module'

const fromClient = createRequire(new URL('./client/package.json', import.meta.url))
const { createConfigForNuxt } = await import(fromClient.resolve('@nuxt/eslint-config/flat'))
const { options } = await import('./client/.nuxt/eslint.config.mjs')

export default createConfigForNuxt({
  features: { ...options.features, typescript: true },
  // No Nuxt directories here: pages, layouts and the like get no special rules.
  dirs: { root: [], src: [] },
}, {
  ignores: ['client/**'],
})
