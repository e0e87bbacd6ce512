import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp } from '#imports'
import OPeopleDirectory from '~/components/organisms/people/OPeopleDirectory.vue'
import MInviteLinksTab from '~/components/molecules/invite/MInviteLinksTab.vue'
import { ApiError } from '~/api/errors'
import type { Invite, PeopleFilters, Person } from '~/api/workspaces'
import { useAuthStore } from '~/stores/auth'
import { useWorkspaceStore } from '~/stores/workspace'

const SERVER = 'https://people.example.com'
const t = (key: string, params: Record<string, unknown> = {}) => useNuxtApp().$i18n.t(key, params)

const person = (id: string, name: string, role = 'member', timezone: string | null = 'Europe/Istanbul'): Person =>
  ({ id, displayName: name, role, timezone, email: `${id}@example.com` })

interface Call { filters: PeopleFilters, resolve: (people: Person[]) => void, reject: (e: unknown) => void }

/** The directory of a workspace whose people answers the test hands out. */
async function directory(role: 'owner' | 'admin' = 'owner') {
  const store = useWorkspaceStore(SERVER)
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  store.currentUserRole = role
  useAuthStore(SERVER).user = { id: 'me', email: 'me@example.com', displayName: 'Me', preferences: {} }
  const calls: Call[] = []
  store.fetchPeople = (_ws: string, filters: PeopleFilters = {}) =>
    new Promise<Person[]>((resolve, reject) => calls.push({ filters, resolve, reject }))
  const changes: [string, string][] = []
  let refuse: ApiError | null = null
  store.changeMemberRole = async (_ws: string, userId: string, next: string) => {
    changes.push([userId, next])
    if (refuse) throw refuse
  }
  const wrapper = await mountSuspended(OPeopleDirectory, { props: { serverUrl: SERVER } })
  const names = () => wrapper.findAll('[data-test="people-card"] .m-people-card__name').map(n => n.text())
  return { wrapper, calls, names, changes, refuseWith: (e: ApiError | null) => (refuse = e) }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('people directory', () => {
  it('waits for a pause in typing, and shows only the answer to the latest query', async () => {
    const { wrapper, calls, names } = await directory()
    calls.shift()!.resolve([person('a', 'Ada'), person('b', 'Ben', 'guest', 'Bad/Zone')])
    await flushPromises()
    expect(names()).toEqual(['Ada', 'Ben'])
    // The local time shows for a real zone only.
    expect(wrapper.findAll('.m-people-card__time')).toHaveLength(1)

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const search = wrapper.get('[data-test="people-search"]')
    await search.setValue('a')
    vi.advanceTimersByTime(200)
    await search.setValue('ad')
    vi.advanceTimersByTime(299)
    expect(calls).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(calls.map(c => c.filters.search)).toEqual(['ad'])

    // A role change queries at once; its answer comes first, the older search's answer after it.
    await wrapper.get('[data-test="people-role"]').setValue('guest')
    expect(calls.map(c => c.filters)).toEqual([{ search: 'ad', role: '', timezone: '' }, { search: 'ad', role: 'guest', timezone: '' }])
    const [older, newer] = calls
    newer!.resolve([person('b', 'Ben', 'guest')])
    await flushPromises()
    older!.resolve([person('a', 'Ada')])
    await flushPromises()
    expect(names()).toEqual(['Ben'])
  })

  it('lets an owner change another person\'s role, puts the selector back on a refusal, and offers nothing on the owner or self', async () => {
    const { wrapper, calls, changes, refuseWith } = await directory('owner')
    calls.shift()!.resolve([person('me', 'Me', 'owner'), person('c', 'Chloé'), person('o', 'Olga', 'owner')])
    await flushPromises()
    const open = async (index: number) => {
      if (wrapper.find('[data-test="profile-card"]').exists()) await wrapper.get('[data-test="profile-card"] button').trigger('click')
      await wrapper.findAll('[data-test="people-card"]')[index]!.trigger('click')
    }

    await open(1)
    const select = () => wrapper.get<HTMLSelectElement>('[data-test="role-select"]')
    refuseWith(new ApiError(400, 'Not today'))
    await select().setValue('admin')
    await flushPromises()
    expect(changes).toEqual([['c', 'admin']])
    expect(wrapper.get('[data-test="profile-error"]').text()).toBe('Not today')
    expect(select().element.value).toBe('member')
    refuseWith(new ApiError(500, null))
    await select().setValue('guest')
    await flushPromises()
    expect(wrapper.get('[data-test="profile-error"]').text()).toBe(t('workspace.members.error'))
    refuseWith(null)
    await select().setValue('admin')
    await flushPromises()
    expect(wrapper.find('[data-test="profile-error"]').exists()).toBe(false)
    expect(wrapper.get('[data-test="profile-card"] [data-role]').attributes('data-role')).toBe('admin')
    expect(wrapper.find('[data-test="remove-member"]').exists()).toBe(true)

    await open(2) // another owner: a role, but no removal
    expect(wrapper.find('[data-test="role-select"]').exists()).toBe(true)
    expect(wrapper.find('[data-test="remove-member"]').exists()).toBe(false)
    await open(0) // oneself: neither
    expect(wrapper.find('[data-test="role-select"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="remove-member"]').exists()).toBe(false)
  })

  it('gives an admin who is not the owner no management at all', async () => {
    const { wrapper, calls } = await directory('admin')
    calls.shift()!.resolve([person('c', 'Chloé')])
    await flushPromises()
    await wrapper.get('[data-test="people-card"]').trigger('click')
    expect(wrapper.find('[data-test="profile-card"]').exists()).toBe(true)
    expect(wrapper.find('[data-test="role-select"]').exists()).toBe(false)
    expect(wrapper.find('[data-test="remove-member"]').exists()).toBe(false)
  })
})

describe('invite links', () => {
  const invite = (over: Partial<Invite>): Invite => ({
    id: 'i1', token: 'abcdefghijklmnop', status: 'active', usedCount: 1, maxUses: 0, expiresAt: null, revokedAt: null,
    createdAt: '2026-03-01T10:00:00Z', createdBy: { displayName: 'Ayşe' }, referredBy: { displayName: 'Ben' }, joined: [{ displayName: 'Fresh' }], ...over,
  })

  it('asks before revoking and keeps who made, referred and used the link', async () => {
    const revoke = vi.fn(async () => invite({ status: 'revoked', revokedAt: '2026-03-02T10:00:00Z', createdBy: null, referredBy: null, joined: [] }))
    const wrapper = await mountSuspended(MInviteLinksTab, {
      props: { load: async () => [invite({}), invite({ id: 'i2', token: 'zzzzzzzzzzzz', status: 'expired' })], revoke, linkOf: () => 'x' },
    })
    await flushPromises()
    expect(wrapper.findAll('[data-test="invite-row"]')).toHaveLength(1)
    const row = () => wrapper.get('[data-test="invite-row"]')
    expect(row().text()).toContain('…abcdefghij')
    expect(row().get('[data-test="invite-uses"]').text()).toBe(t('workspace.invite.links.uses', { used: 1, max: '∞' }))

    await row().get('[data-test="invite-revoke"]').trigger('click')
    expect(revoke).not.toHaveBeenCalled()
    expect(row().get('[data-test="invite-revoke"]').text()).toBe(t('workspace.invite.links.revokeConfirm'))
    await row().get('[data-test="invite-revoke"]').trigger('click')
    await flushPromises()
    expect(revoke).toHaveBeenCalledWith('i1')
    expect(row().get('[data-test="invite-status"]').text()).toBe(t('workspace.invite.links.status.revoked'))
    expect(row().text()).toContain(t('workspace.invite.links.referredBy', { name: 'Ben' }))
    expect(row().text()).toContain(t('workspace.invite.links.joined', { names: 'Fresh' }))
    expect(row().find('[data-test="invite-revoke"]').exists()).toBe(false)

    await wrapper.get('[data-test="invite-show-all"]').setValue(true)
    expect(wrapper.findAll('[data-test="invite-row"]')).toHaveLength(2)
  })
})
