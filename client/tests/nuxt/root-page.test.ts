import { describe, expect, it } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import App from '~/app.vue'

describe('root page', () => {
  it('marks the document ready once the app has mounted', async () => {
    delete document.documentElement.dataset.korvazReady
    await mountSuspended(App)
    expect(document.documentElement.dataset.korvazReady).toBe('1')
  })
})
