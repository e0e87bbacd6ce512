import { describe, expect, it } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp } from '#imports'
import MConnectionProblem from '~/components/molecules/server/MConnectionProblem.vue'

const t = (key: string) => useNuxtApp().$i18n.t(key)

describe('connection problem panel', () => {
  it('shows the default title, hint and action, and asks for a retry', async () => {
    const panel = await mountSuspended(MConnectionProblem, { props: { message: 'Timed out' } })
    expect(panel.get('h2').text()).toBe(t('workspace.error.connectionTitle'))
    expect(panel.text()).toContain(t('workspace.error.connectionHint'))
    expect(panel.get('button').text()).toBe(t('common.retry'))
    await panel.get('button').trigger('click')
    expect(panel.emitted('retry')).toHaveLength(1)
  })

  it('takes its own texts, hides the hint on request and reads as busy', async () => {
    const panel = await mountSuspended(MConnectionProblem, {
      props: { message: 'm', title: 'Offline', actionLabel: 'Reload', showHint: false, busy: true },
    })
    expect(panel.get('h2').text()).toBe('Offline')
    expect(panel.find('.m-connection-problem__hint').exists()).toBe(false)
    expect(panel.get('button').text()).toBe(t('common.loading'))
    expect(panel.get('button').attributes('disabled')).toBeDefined()
    await panel.setProps({ busy: false })
    expect(panel.get('button').text()).toBe('Reload')
  })
})
