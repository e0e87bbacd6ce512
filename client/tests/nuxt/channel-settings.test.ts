import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import type { Conversation } from '~/api/conversations'
import { useServersStore } from '~/stores/servers'
import { useWorkspaceStore } from '~/stores/workspace'
import type { ValidatedServer } from '~/utils/servers'
import MChannelSettingsModal from '~/components/molecules/channel-settings/MChannelSettingsModal.vue'
import { createFakeNetwork, json, type FakeRoute } from '../unit/support/fake-network'

const URL_ = 'https://settings.example.com'
const noSheet = json({ pluginType: null, fields: [], availableTypes: [], canEdit: false, editor: null, summary: null })

function setup(conversation: Conversation, routes: Record<string, FakeRoute>) {
  useServersStore().registerServer({
    url: URL_, slug: 'settings-example-com', appName: 'Chat', appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
  const store = useWorkspaceStore(URL_)
  store.workspace = { id: 'w1', name: 'Acme', slug: 'acme', avatarUrl: null }
  store.conversations = [conversation]
  const net = createFakeNetwork({ [URL_]: routes })
  vi.stubGlobal('fetch', net.fetch)
  return { store, net }
}

async function tabs(conversation: Conversation, routes: Record<string, FakeRoute>) {
  setup(conversation, routes)
  const dialog = await mountSuspended(MChannelSettingsModal, { props: { open: true, serverUrl: URL_, conversationId: conversation.id } })
  await flushPromises()
  return { dialog, ids: dialog.findAll('[role="tab"]').map(tab => tab.attributes('data-test')!.replace('settings-tab-', '')) }
}

afterEach(() => vi.unstubAllGlobals())

describe('channel settings dialog', () => {
  it('falls back to the list record\'s permissions when the server cannot be asked', async () => {
    const { ids, dialog } = await tabs(
      { id: 'c1', type: 'channel', name: 'general', myPermissions: { canManage: true } },
      {
        '/api/v1/conversations/c1': json({ error: 'down' }, 503),
        '/api/v1/conversations/c1/members': json({ error: 'down' }, 503),
        '/api/v1/conversations/c1/plugin-type': noSheet,
      },
    )
    expect(ids).toEqual(['about', 'members', 'notifications', 'welcome', 'actions'])
    expect(dialog.get('[data-test="about-name"]').attributes('disabled')).toBeUndefined()
  })

  it('takes the server\'s permissions over the list record, and shows About disabled without canManage', async () => {
    const { ids, dialog } = await tabs(
      { id: 'd1', type: 'direct', memberCount: 2, dmPartner: { id: 'u2', displayName: 'Ben' }, myPermissions: { canManage: true } },
      {
        '/api/v1/conversations/d1': json({ conversation: { id: 'd1', type: 'direct', myPermissions: {} } }),
        '/api/v1/conversations/d1/members': json({ members: [] }),
      },
    )
    // No welcome (not a manager, not a channel), no actions (a direct conversation without canManage).
    expect(ids).toEqual(['about', 'members', 'notifications'])
    expect(dialog.get('fieldset').attributes('disabled')).toBeDefined()
    expect(dialog.find('[data-test="about-save"]').exists()).toBe(false)
  })

  it('offers the sheet tab to editors of a typed channel, and saves a cleared topic as empty', async () => {
    const { net } = setup(
      { id: 'c2', type: 'channel', name: 'launch', topic: 'Old topic', pluginType: { pluginId: 'p', typeKey: 'product', tabLabel: 'Product' } },
      {
        '/api/v1/conversations/c2': (init) => {
          if (init?.method === 'PUT') return json({ conversation: { id: 'c2', type: 'channel', name: 'launch', topic: '' } })
          return json({ conversation: { id: 'c2', type: 'channel', myPermissions: { canManage: true } } })
        },
        '/api/v1/conversations/c2/members': json({ members: [] }),
        '/api/v1/conversations/c2/plugin-type': json({
          pluginType: { pluginId: 'p', typeKey: 'product', tabLabel: 'Product' }, fields: [], availableTypes: [], canEdit: true,
          editor: { schema: [], values: {} }, summary: { pluginId: 'p', typeKey: 'product', tabLabel: 'Product' },
        }),
      },
    )
    const dialog = await mountSuspended(MChannelSettingsModal, { props: { open: true, serverUrl: URL_, conversationId: 'c2' } })
    await flushPromises()
    expect(dialog.get('[data-test="settings-tab-sheet"]').text()).toBe('Product')

    await dialog.get('[data-test="about-topic"]').setValue('')
    await dialog.get('[data-test="channel-about"]').trigger('submit')
    await flushPromises()
    const put = net.requests.find(r => r.init?.method === 'PUT')!
    expect(JSON.parse(String(put.init!.body))).toMatchObject({ name: 'launch', topic: '', description: '' })
    expect(useWorkspaceStore(URL_).conversations[0]!.topic).toBe('')
  })
})
