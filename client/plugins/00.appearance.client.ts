import { applyInitialAppearance } from '~/stores/preferences'
import { trackUserInteraction } from '~/utils/sounds'

// First among the app's plugins: the theme and chat font are on the document before any page renders.
export default defineNuxtPlugin({
  name: 'korvaz-appearance',
  setup() {
    applyInitialAppearance()
    trackUserInteraction()
  },
})
