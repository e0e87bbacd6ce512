import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import OStatusControl from '~/components/organisms/status/OStatusControl.vue'
import OUserInfoPanel from '~/components/organisms/people/OUserInfoPanel.vue'
import { ApiError } from '~/api/errors'
import type { StatusUpdate } from '~/api/auth'
import type { BrowsableChannel, Conversation } from '~/api/conversations'
import { useAuthStore } from '~/stores/auth'
import { useProfilesStore, type Profile } from '~/stores/profiles'
import { useToastStore } from '~/stores/toasts'
import { useWorkspaceStore } from '~/stores/workspace'

const SERVER = 'https://status.example.com'

afterEach(() => {
  vi.restoreAllMocks()
  localStorage.clear()
})

async function statusControl(custom: { emoji?: string, text?: string, expiresAt?: string | null } = {}) {
  const auth = useAuthStore(SERVER)
  auth.user = {
    id: 'me', email: 'me@example.com', displayName: 'Ayşe Kaya', preferences: {}, status: 'online',
    statusEmoji: custom.emoji ?? null, statusText: custom.text ?? null, statusExpiresAt: custom.expiresAt ?? null,
  }
  const sent: StatusUpdate[] = []
  let refuse: unknown = null
  auth.updateUserStatus = async (update: StatusUpdate) => {
    sent.push(update)
    if (refuse) throw refuse
    return auth.user
  }
  const wrapper = await mountSuspended(OStatusControl, { props: { serverUrl: SERVER }, attachTo: document.body })
  const open = async () => {
    await wrapper.get('[data-test="status-avatar"]').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(wrapper.find('[data-test="status-selector"]').exists()).toBe(true))
  }
  return { wrapper, sent, open, refuseWith: (e: unknown) => (refuse = e) }
}

describe('status selector and custom status', () => {
  it('an availability also clears the custom status and closes the selector; clearing is offered only with a custom status', async () => {
    const t = await statusControl({ emoji: '🌴', text: 'Away' })
    await t.open()
    expect(t.wrapper.find('[data-test="status-clear-custom"]').exists()).toBe(true)
    await t.wrapper.get('[data-test="status-choice-busy"]').trigger('click')
    expect(t.sent).toEqual([{ availability: 'busy', clearCustomStatus: true }])
    expect(t.wrapper.find('[data-test="status-selector"]').exists()).toBe(false)
    t.wrapper.unmount()
  })

  it('an expired status offers no "keep"; saving twice keeps one recent entry; a refusal keeps the dialog and the text', async () => {
    const t = await statusControl({ emoji: '🗓', text: 'Old', expiresAt: new Date(Date.now() - 60_000).toISOString() })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    for (let round = 0; round < 2; round++) {
      await t.open()
      await t.wrapper.get('[data-test="status-set-custom"]').trigger('click')
      await flushPromises()
      const dialog = await vi.waitFor(() => {
        const found = t.wrapper.find('[data-test="custom-status"]')
        expect(found.exists()).toBe(true)
        return found
      })
      expect(dialog.find('[data-test="custom-status-duration-keep"]').exists()).toBe(false)
      expect((dialog.get('[data-test="custom-status-duration-none"]').element as HTMLInputElement).checked).toBe(true)
      await dialog.get('[data-test="custom-status-text"]').setValue('  In a meeting ')
      await dialog.get('[data-test="custom-status-duration-30m"]').setValue(true)
      await dialog.trigger('submit')
      await flushPromises()
    }
    expect(t.sent).toEqual(Array(2).fill({ statusEmoji: '🗓', statusText: 'In a meeting', statusDurationMinutes: 30 }))
    expect(JSON.parse(localStorage.getItem('korvaz-recent-statuses-https---status-example-com')!)).toEqual([{ emoji: '🗓', text: 'In a meeting', duration: '30m' }])

    await t.open()
    expect(t.wrapper.findAll('[data-test="status-recent"]').map(b => b.text())).toEqual(['🗓In a meeting30 minutes'])
    await t.wrapper.get('[data-test="status-set-custom"]').trigger('click')
    await flushPromises()
    const dialog = await vi.waitFor(() => t.wrapper.get('[data-test="custom-status"]'))
    await dialog.get('[data-test="custom-status-text"]').setValue('Lunch')
    t.refuseWith(new ApiError(500, 'Nope'))
    await dialog.trigger('submit')
    await flushPromises()
    expect(warn).toHaveBeenCalledWith('[Status] Failed to save custom status:', expect.anything())
    expect(useToastStore().toasts.at(-1)).toMatchObject({ type: 'error' })
    expect((t.wrapper.get('[data-test="custom-status-text"]').element as HTMLInputElement).value).toBe('Lunch')
    t.wrapper.unmount()
  })
})

describe('person panel', () => {
  it('shows the cached profile, drops a previous person\'s answers, and lists owned channels (browse ∪ store) by name', async () => {
    const store = useWorkspaceStore(SERVER)
    store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
    store.conversations = [
      { id: 'c-priv', type: 'channel', name: 'zeta-private', slug: 'zeta-private', isPrivate: true, ownerId: 'ben' },
      { id: 'c-old', type: 'channel', name: 'archived', slug: 'archived', ownerId: 'ben', isArchived: true },
    ] as Conversation[]
    const browses: { ownerId?: string, resolve: (c: BrowsableChannel[]) => void }[] = []
    store.browseChannels = options => new Promise(resolve => browses.push({ ownerId: options.ownerId, resolve }))
    const profiles = useProfilesStore(SERVER)
    const ben: Profile = { id: 'ben', displayName: 'Ben Okafor', role: 'member', status: 'online', timezone: 'Europe/London' }
    const asked: string[] = []
    profiles.fetchProfile = async (id: string) => {
      asked.push(id)
      return id === 'ben' ? ben : null
    }
    profiles.getCached = (id: string) => (id === 'ben' ? ben : null)

    const wrapper = await mountSuspended(OUserInfoPanel, { props: { userId: 'cem', serverUrl: SERVER, serverSlug: 'status', workspaceSlug: 'acme' } })
    await wrapper.setProps({ userId: 'ben' })
    browses[1]!.resolve([{ id: 'c-pub', name: 'alpha', slug: 'alpha', memberCount: 3, isMember: true }])
    browses[0]!.resolve([{ id: 'c-cem', name: 'cems-channel', slug: 'cems', memberCount: 1, isMember: true }])
    await flushPromises()
    expect(asked).toEqual(['cem', 'ben'])
    expect(wrapper.get('[data-test="user-details"]').text()).toContain('Ben Okafor')
    expect(wrapper.get('[data-test="user-details-local-time"]').text()).toMatch(/Local time: \d\d:\d\d/)
    const owned = wrapper.get('[data-test="person-owned"]')
    expect(owned.get('h3').text()).toBe('Channels they own · 2')
    expect(owned.findAll('li').map(li => li.text())).toEqual(['alpha', 'zeta-private'])

    await wrapper.setProps({ userId: 'ghost' })
    browses[2]!.resolve([])
    await flushPromises()
    expect(wrapper.get('[data-test="person-missing"]').text()).toBe('Person not found')
  })
})
