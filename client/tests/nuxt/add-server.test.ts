import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp, useRouter, useRuntimeConfig } from '#imports'
import AddServerPage from '~/pages/add-server.vue'
import { useServersStore } from '~/stores/servers'
import { createFakeNetwork, json } from '../unit/support/fake-network'

const STATUS = '/api/v1/system/status'
const statusDoc = (extra: Record<string, unknown> = {}) => json({
  apiVersion: '1.0.0', appName: 'Acme Chat', version: '2.4.0', allowRegistration: true,
  features: ['threads', 'read_receipts', 'brand_new_thing'], ...extra,
})

// Texts as the page renders them (catalog keys stand in for missing entries).
const t = (key: string) => useNuxtApp().$i18n.t(key)

function serve(origins: Parameters<typeof createFakeNetwork>[0]) {
  const net = createFakeNetwork(origins)
  vi.stubGlobal('fetch', net.fetch)
  return net
}

async function openPage(route = '/add-server') {
  await useRouter().push(route)
  const page = await mountSuspended(AddServerPage, { route })
  return page
}

async function connect(page: Awaited<ReturnType<typeof openPage>>, address: string) {
  await page.get('input#server-url').setValue(address)
  await page.get('form').trigger('submit')
  // Done when the form is usable again or the next step shows.
  await vi.waitFor(() => {
    const submit = page.find('button[type="submit"]')
    expect(page.find('.m-server-info').exists() || (submit.exists() && submit.attributes('disabled') === undefined)).toBe(true)
  })
  await flushPromises()
}

beforeEach(() => {
  localStorage.clear()
  useServersStore().servers.splice(0)
  useRuntimeConfig().public.defaultServerUrl = ''
})
afterEach(() => vi.unstubAllGlobals())

describe('add-server page', () => {
  it('keeps Connect disabled while the field is blank', async () => {
    const page = await openPage()
    expect(page.get('button[type="submit"]').attributes('disabled')).toBeDefined()
    await page.get('input#server-url').setValue('   ')
    expect(page.get('button[type="submit"]').attributes('disabled')).toBeDefined()
  })

  it('shows what the server announces, then registers it and opens its sign-in page', async () => {
    serve({ 'https://chat.example.com': { [STATUS]: statusDoc() } })
    const page = await openPage()
    await connect(page, 'chat.example.com')

    expect(page.get('[data-test="app-name"]').text()).toBe('Acme Chat')
    const toggle = page.get('.m-server-info__toggle')
    expect(toggle.attributes('aria-expanded')).toBe('false')
    await toggle.trigger('click')
    expect(toggle.attributes('aria-expanded')).toBe('true')
    expect(page.text()).toContain('(3)')
    // A feature the catalog has no label for is shown by its identifier.
    expect(page.findAll('.m-server-info__chips li').map(li => li.text())).toContain('brand new thing')

    await page.get('.m-server-info__continue').trigger('click')
    await flushPromises()
    const store = useServersStore()
    expect(store.servers.map(s => s.url)).toEqual(['https://chat.example.com'])
    expect(store.activeServerUrl).toBe('https://chat.example.com')
    await vi.waitFor(() => expect(useRouter().currentRoute.value.path).toBe('/s/chat-example-com/login'))
  })

  it.each([
    ['an e-mail link', '/verify-email?token=abc', '/s/chat-example-com/verify-email?token=abc'],
    ['a protocol-relative address', '//evil.example.com/x', '/s/chat-example-com/login'],
    ['a slash and a backslash', '/\\evil.example.com', '/s/chat-example-com/login'],
  ])('after adding, follows a redirect to %s only when it stays inside the app', async (_case, redirect, expected) => {
    serve({ 'https://chat.example.com': { [STATUS]: statusDoc() } })
    const page = await openPage(`/add-server?redirect=${encodeURIComponent(redirect)}`)
    await connect(page, 'https://chat.example.com')
    await page.get('.m-server-info__continue').trigger('click')
    await vi.waitFor(() => expect(useRouter().currentRoute.value.fullPath).toBe(expected))
  })

  it('shows the error above the button, and Back clears it after a later success', async () => {
    serve({ 'https://chat.example.com': { [STATUS]: statusDoc({ maintenanceMode: true }) } })
    const page = await openPage()
    await connect(page, 'chat.example.com')
    expect(page.get('[role="alert"]').text()).toBe(t('server.add.error.maintenance'))
    expect(page.get('input#server-url').attributes('aria-invalid')).toBe('true')
    expect(useServersStore().servers).toEqual([])

    serve({ 'https://chat.example.com': { [STATUS]: statusDoc({ apiVersion: '0.9' }) } })
    await connect(page, 'chat.example.com')
    // The warning keeps the technical details open.
    expect(page.get('.m-server-info__warning').text()).toBe(t('server.add.error.incompatibleServer'))
    const toggle = page.get('.m-server-info__toggle')
    await toggle.trigger('click')
    expect(toggle.attributes('aria-expanded')).toBe('true')

    await page.get('.m-server-info__back').trigger('click')
    expect(page.find('[role="alert"]').exists()).toBe(false)
    expect((page.get('input#server-url').element as HTMLInputElement).value).toBe('chat.example.com')
  })

  it('offers the recommended server until it is registered, and connects to it at once', async () => {
    serve({ 'https://chat.example.com': { [STATUS]: statusDoc() } })
    useRuntimeConfig().public.defaultServerUrl = 'https://chat.example.com/'
    const page = await openPage()
    const card = page.get('.add-server__recommended-card')
    expect(card.text()).toContain('https://chat.example.com')
    await card.trigger('click')
    await vi.waitFor(() => expect(page.find('.m-server-info').exists()).toBe(true))
    await page.get('.m-server-info__continue').trigger('click')
    await flushPromises()

    const again = await openPage()
    expect(again.find('.add-server__recommended-card').exists()).toBe(false)
  })
})
