// Loaded by PrimeVue's component and directive bases (see nuxt.config.ts): installs the real
// configuration into the app the start-up plugin recorded (./deferred-config.ts).
import PrimeVue from 'primevue/config'
import { provideInstaller } from './deferred-config'

provideInstaller((app, options) => {
  app.use(PrimeVue, options)
})
