import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import type { Conversation } from '~/api/conversations'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import OSidebarConversations from '~/components/organisms/sidebar/OSidebarConversations.vue'
import MConversationItem from '~/components/molecules/sidebar/MConversationItem.vue'

const URL_ = 'http://sidebar.test'

function setup(count: number) {
  useServersStore().registerServer({
    url: URL_, slug: 'sidebar-test', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const store = useWorkspaceStore(URL_)
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  const list: Conversation[] = Array.from({ length: count }, (_, i) => ({
    id: `c${i}`, workspaceId: 'w1', type: 'channel', name: `channel-${String(i).padStart(3, '0')}`, slug: `channel-${i}`, topic: 't',
  }))
  list.push({ id: 'd1', workspaceId: 'w1', type: 'direct', memberCount: 2, dmPartner: { id: 'u2', displayName: 'Ben' } })
  store.conversations = list
  return store
}

describe('sidebar conversation list', () => {
  it('redraws only the row of the conversation a push changed', async () => {
    const store = setup(40)
    // Every component that renders again inside a row counts for that row.
    const redrawn = new Set<string>()
    let counting = false
    const mixin = {
      beforeUpdate(this: { $el: Node | null }) {
        if (!counting) return
        const node = this.$el?.nodeType === 1 ? this.$el as Element : this.$el?.parentElement
        const row = node?.closest('[data-test^="conversation-row-"]')
        if (row) redrawn.add(row.getAttribute('data-test')!)
      },
    }
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: URL_ }, global: { mixins: [mixin] } })
    await flushPromises()
    expect(sidebar.findAllComponents(MConversationItem)).toHaveLength(41)

    counting = true
    store.applyConversationUpdate({ id: 'c7', name: 'channel-007-renamed', topic: 'new', canPost: false })
    await flushPromises()
    counting = false
    expect(sidebar.text()).toContain('channel-007-renamed')
    expect([...redrawn]).toEqual(['conversation-row-channel-7'])
  })

  it('dims silenced rows, marks the active one and shows unread counts', async () => {
    const store = setup(3)
    store.conversations[1]!.isMuted = true
    store.setNotificationPreference('c2', 'nothing')
    store.unreadCounts = { c0: 4 }
    store.setActiveConversation('c0')
    const sidebar = await mountSuspended(OSidebarConversations, { props: { serverUrl: URL_ } })
    const row = (id: string) => sidebar.get(`[data-test="conversation-row-${id}"]`)
    const dimmed = (id: string) => row(id).element.closest('[data-test="sidebar-row"]')!.classList.contains('m-conv-item--silenced')
    expect(row('channel-0').attributes('aria-current')).toBe('page')
    expect(row('channel-0').element.closest('[data-test="sidebar-row"]')!.textContent).toContain('4')
    expect([dimmed('channel-0'), dimmed('channel-1'), dimmed('channel-2')]).toEqual([false, true, true])
  })
})
