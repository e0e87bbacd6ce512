import { describe, expect, it } from 'vitest'

describe('PrimeVue configuration', () => {
  it('is installed, unstyled, when the first PrimeVue component loads, not at start', async () => {
    const { globalProperties } = useNuxtApp().vueApp.config
    expect(globalProperties.$primevue).toBeUndefined()
    await import('primevue/button')
    expect(globalProperties.$primevue?.config.unstyled).toBe(true)
  })
})
