import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { defineComponent, h, nextTick, ref } from 'vue'
import { useRouter } from '#imports'
import { useServersStore } from '~/stores/servers'
import type { ValidatedServer } from '~/utils/servers'
import MServerSwitcherModal from '~/components/molecules/server/MServerSwitcherModal.vue'
import OWorkspaceNavShell from '~/components/organisms/navigation/OWorkspaceNavShell.vue'
import { rememberedOffset, useRememberedScroll } from '~/composables/useRememberedScroll'

const server = (url: string, slug: string, appName: string) => ({
  url, slug, appName, appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000, branding: null, defaultAvatar: null,
  channelPattern: null, version: '1', minClientVersion: '1.0.0', maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
}) as ValidatedServer

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('server switcher', () => {
  it('checks the current server, opens another, removes with a question and leaves a removed current server', async () => {
    const servers = useServersStore()
    servers.servers = []
    servers.registerServer(server('https://one.example/', 'one', 'One'))
    servers.registerServer(server('http://two.example:8480', 'two', 'Two'))
    const router = useRouter()
    await router.push('/s/one')
    const before = router.currentRoute.value.fullPath
    const wrapper = await mountSuspended(MServerSwitcherModal, {
      props: { open: true, currentUrl: 'https://one.example/', currentSlug: 'one' },
    })
    const rows = () => wrapper.findAll('[data-test="server-switcher-row"]')
    const texts = (cls: string) => wrapper.findAll(cls).map(n => n.text())
    expect(texts('.m-server-switcher__name')).toEqual(['One', 'Two'])
    expect(texts('.m-server-switcher__host')).toEqual(['one.example', 'two.example:8480'])
    expect(rows()[0]!.find('[data-test="server-switcher-current"]').exists()).toBe(true)
    expect(rows()[1]!.find('[data-test="server-switcher-current"]').exists()).toBe(false)

    // The current one: nothing happens.
    await rows()[0]!.trigger('click')
    await flushPromises()
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(router.currentRoute.value.fullPath).toBe(before)

    // Removing the current server asks first, then opens the first one left.
    await wrapper.findAll('[data-test="server-switcher-remove"]')[0]!.trigger('click')
    expect(wrapper.text()).toContain('Are you sure you want to remove "One"? You can add it back later.')
    expect(servers.servers).toHaveLength(2)
    await wrapper.find('.m-confirm-dialog__confirm').trigger('click')
    await flushPromises()
    expect(servers.servers.map(s => s.slug)).toEqual(['two'])
    expect(wrapper.emitted('close')).toHaveLength(1)
    // The server's home (its sign-in, in this signed-out test).
    await vi.waitFor(() => expect(router.currentRoute.value.path).toMatch(/^\/s\/two(\/|$)/))
    // One server left: it cannot be removed here.
    expect(wrapper.findAll('[data-test="server-switcher-remove"]')).toHaveLength(0)

    await wrapper.find('[data-test="server-switcher-add"]').trigger('click')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/add-server'))
  })
})

describe('narrow-window drawer', () => {
  /** A drawer in a narrow (or wide) window whose media query the test can flip. */
  async function drawer(narrow = true) {
    const listeners: (() => void)[] = []
    const query = { matches: narrow, addEventListener: (_: string, f: () => void) => listeners.push(f), removeEventListener: () => {} }
    vi.stubGlobal('matchMedia', () => query)
    const wrapper = await mountSuspended(OWorkspaceNavShell, {
      props: { open: true },
      slots: {
        default: (slot: { onSidebarEvent: (name: string) => void }) => [
          h('button', { 'id': 'first', 'data-test': 'first' }, 'first'),
          ...['selectConversation', 'selectPanel', 'createDm', 'openServerSwitcher', 'toggleWorkspaceBar'].map(name =>
            h('button', { 'data-event': name, 'onClick': () => slot.onSidebarEvent(name) }, name)),
          h('dialog', { open: true }, [h('input', { 'data-test': 'in-dialog' })]),
        ],
      },
      attachTo: document.body,
    })
    const flip = async (matches: boolean) => {
      query.matches = matches
      for (const f of listeners) f()
      await nextTick()
    }
    return { wrapper, flip }
  }

  it('is a labelled modal dialog while open in a narrow window, and plain in a wide one', async () => {
    const { wrapper } = await drawer()
    const nav = wrapper.find('#workspace-nav')
    expect(nav.attributes('role')).toBe('dialog')
    expect(nav.attributes('aria-modal')).toBe('true')
    expect(nav.attributes('aria-label')).toBe('Navigation')
    expect(wrapper.find('[data-test="workspace-nav-backdrop"]').exists()).toBe(true)
    wrapper.unmount()

    const wide = (await drawer(false)).wrapper
    expect(wide.find('#workspace-nav').attributes('role')).toBeUndefined()
    expect(wide.find('[data-test="workspace-nav-backdrop"]').exists()).toBe(false)
    wide.unmount()
  })

  it.each([
    ['selectConversation', [[false]]],
    ['selectPanel', [[false]]],
    ['createDm', [[true]]],
    ['openServerSwitcher', [[true]]],
    ['toggleWorkspaceBar', undefined],
  ])('closes on the sidebar event %s as %j (close(returnFocus))', async (name, closes) => {
    const { wrapper } = await drawer()
    await wrapper.find(`[data-event="${name}"]`).trigger('click')
    expect(wrapper.emitted('close')).toEqual(closes)
    wrapper.unmount()
  })

  it('closes on Escape, on the backdrop and when the window grows wide; not on Escape inside its dialogs', async () => {
    const { wrapper, flip } = await drawer()
    await wrapper.find('[data-test="in-dialog"]').trigger('keydown', { key: 'Escape' })
    expect(wrapper.emitted('close')).toBeUndefined()
    await wrapper.find('[data-test="first"]').trigger('keydown', { key: 'Escape' })
    await wrapper.find('[data-test="workspace-nav-backdrop"]').trigger('click')
    await flip(false)
    expect(wrapper.emitted('close')).toEqual([[true], [true], [false]])
    wrapper.unmount()
  })
})

describe('remembered list offset', () => {
  it('keeps the offset per key and puts it back when the list is built again', async () => {
    const key = ref('srv|w1')
    const List = defineComponent({
      setup() {
        const el = ref<HTMLElement | null>(null)
        useRememberedScroll(el, key, () => null)
        return () => h('div', { 'ref': el, 'data-test': 'list' })
      },
    })
    const first = await mountSuspended(List, { attachTo: document.body })
    const el = first.find('[data-test="list"]').element as HTMLElement
    await new Promise(r => requestAnimationFrame(r))
    // The user scrolls (their input ends any pending restore).
    el.dispatchEvent(new Event('wheel'))
    el.scrollTop = 120
    el.dispatchEvent(new Event('scroll'))
    expect(rememberedOffset('srv|w1')).toBe(120)
    first.unmount()

    const again = await mountSuspended(List, { attachTo: document.body })
    await new Promise(r => requestAnimationFrame(r))
    expect((again.find('[data-test="list"]').element as HTMLElement).scrollTop).toBe(120)
    expect(rememberedOffset('srv|w2')).toBeUndefined()
    again.unmount()
  })
})
