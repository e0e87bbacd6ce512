import { describe, expect, it } from 'vitest'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import AChannelIcon from '~/components/atoms/AChannelIcon.vue'

const form = async (props: Record<string, unknown>) => {
  const icon = await mountSuspended(AChannelIcon, { props })
  return { icon, form: icon.get('.a-channel-icon').attributes('data-form') }
}

describe('channel icon', () => {
  it.each([
    [{ name: 'general', avatarUrl: 'https://x/a.png', patternUrl: 'https://x/p.svg', hue: 240 }, 'picture'],
    [{ name: 'general', patternUrl: 'https://x/p.svg', hue: 240 }, 'pattern'],
    [{ name: 'general', hue: 240 }, 'tile'],
    [{ name: 'general', isPrivate: true }, 'plain'],
  ])('takes the first form that applies: %o → %s', async (props, expected) => {
    expect((await form(props)).form).toBe(expected)
  })

  it('falls through when the picture or the pattern does not load, and sizes itself', async () => {
    const { icon } = await form({ name: 'launch', avatarUrl: 'https://x/broken.png', patternUrl: 'https://x/p.svg', hue: 25, size: 'xl' })
    await icon.get('img').trigger('error')
    expect(icon.get('.a-channel-icon').attributes('data-form')).toBe('pattern')
    expect(icon.get('.a-channel-icon__initial').text()).toBe('L')
    await icon.get('img').trigger('error')
    expect(icon.get('.a-channel-icon').attributes('data-form')).toBe('tile')
    expect(icon.get('.a-channel-icon').attributes('style')).toContain('width: 56px')
    expect(icon.get('.a-channel-icon').attributes('style')).toContain('--ch-hue: 25')
  })

  it('shows the emoji on the accent tile instead of the initial', async () => {
    const { icon } = await form({ name: 'random', hue: 145, iconEmoji: '🎲', size: 'sm' })
    expect(icon.text()).toBe('🎲')
  })
})
