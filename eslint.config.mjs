// @ts-check
// Lint rules for the Node trees (devserver/, e2e/): the client's own rule set,
// taken from the client's generated config so that both follow one setting
// (`eslint` in client/nuxt.config.ts), without the rules that only mean
// something inside a Nuxt app. ESLint and its plugins come from
// client/node_modules, pinned by client/package-lock.json; each tree runs
// them with `npm run lint`.
import { createRequire } from 'node:module'

const fromClient = createRequire(new URL('./client/package.json', import.meta.url))
const { createConfigForNuxt } = await import(fromClient.resolve('@nuxt/eslint-config/flat'))
const clientConfig = './client/.nuxt/eslint.config.mjs'
const { options } = await import(clientConfig).catch((cause) => {
  throw new Error(`${clientConfig} is missing: scripts/bootstrap (npm ci in client/) generates it`, { cause })
})

export default createConfigForNuxt({
  // TypeScript is looked up from the directory ESLint runs in; e2e/ has none of its own.
  features: { ...options.features, typescript: true },
  // No Nuxt directories here: pages, layouts and the like get no special rules.
  dirs: { root: [], src: [] },
}, {
  ignores: ['client/**'],
})
