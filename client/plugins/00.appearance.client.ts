import { applyInitialAppearance } from '~/stores/preferences'
import { trackUserInteraction } from '~/utils/sounds'

// First among the app's plugins: the theme and chat font are on the document before any page
// renders. With the default theme that is immediate; another built-in theme's palettes load
// first, and the app mounts only after this plugin has settled, so no page shows unthemed.
export default defineNuxtPlugin({
  name: 'korvaz-appearance',
  async setup() {
    trackUserInteraction()
    await applyInitialAppearance()
  },
})
