import { describe, expect, it } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp } from '#imports'
import IndexPage from '~/pages/index.vue'
import App from '~/app.vue'

describe('root page', () => {
  it('shows the product name and its line in the current language', async () => {
    const i18n = useNuxtApp().$i18n
    const page = await mountSuspended(IndexPage)
    expect(page.get('h1').text()).toBe('Korvaz')
    expect(page.text()).toContain('Team chat for your Korvaz servers.')

    await i18n.setLocale('tr')
    await page.vm.$nextTick()
    expect(page.text()).toContain('Korvaz sunucularınız için ekip sohbeti.')
    await i18n.setLocale('en')
  })

  it('marks the document ready once the app has mounted', async () => {
    delete document.documentElement.dataset.korvazReady
    await mountSuspended(App)
    expect(document.documentElement.dataset.korvazReady).toBe('1')
  })
})
