import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp } from '#imports'
import { h } from 'vue'
import OEmailVerificationBanner from '~/components/organisms/auth/OEmailVerificationBanner.vue'
import OSessionsList from '~/components/organisms/auth/OSessionsList.vue'
import ODeviceLinkPanel from '~/components/organisms/auth/ODeviceLinkPanel.vue'
import MField from '~/components/molecules/forms/MField.vue'
import MAlert from '~/components/molecules/forms/MAlert.vue'
import AButton from '~/components/atoms/AButton.vue'
import { createApiClient } from '~/api/client'
import { useAuthStore } from '~/stores/auth'
import { createFakeNetwork, json, type FakeRoute } from '../unit/support/fake-network'

const SERVER = 'https://chat.example.com'
const t = (key: string, params: Record<string, unknown> = {}, plural?: number) =>
  plural === undefined ? useNuxtApp().$i18n.t(key, params) : useNuxtApp().$i18n.t(key, params, plural)

function apiFor(routes: Record<string, FakeRoute>) {
  const net = createFakeNetwork({ [SERVER]: routes })
  const api = createApiClient(SERVER, { fetch: net.fetch, clientHeader: async () => 'desktop/test', language: () => 'en' })
  return { api, net, sent: (path: string, method?: string) => net.requests.filter(r => r.url === SERVER + path && (!method || r.init?.method === method)) }
}

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** The server's requests through the page's own fetch, as the servers store's client makes them. */
function serveGlobally(routes: Record<string, FakeRoute>) {
  const net = createFakeNetwork({ [SERVER]: routes })
  vi.stubGlobal('fetch', net.fetch)
  return { net, sent: (path: string, method?: string) => net.requests.filter(r => r.url === SERVER + path && (!method || r.init?.method === method)) }
}

/** The banner of a server whose signed-in user is (or is not) verified. */
async function bannerFor(routes: Record<string, FakeRoute>, authenticated: boolean, emailVerified: boolean | undefined) {
  if (Object.keys(routes).length) serveGlobally(routes)
  const auth = useAuthStore(SERVER)
  auth.isAuthenticated = authenticated
  auth.user = authenticated ? { id: 'u1', email: 'a@b.c', displayName: 'A', preferences: {}, ...(emailVerified === undefined ? {} : { emailVerified }) } : null
  return mountSuspended(OEmailVerificationBanner, { props: { serverUrl: SERVER } })
}

describe('e-mail verification banner', () => {
  it.each([
    [true, false, true],
    [true, true, false],
    [true, undefined, false],
    [false, false, false],
  ])('signed in %s, verified %s: shown %s', async (authenticated, emailVerified, shown) => {
    const banner = await bannerFor({}, authenticated, emailVerified)
    expect(banner.find('.o-email-verification-banner').exists()).toBe(shown)
  })

  it.each([
    ['a success', { status: 204 }, 'auth.verifyBanner.sent', false],
    ['too soon', json({ error: 'Too many requests' }, 429), 'auth.verifyBanner.rateLimited', true],
    ['a refusal', json({ error: 'Email already verified' }, 400), 'Email already verified', true],
    ['a failure without text', { status: 500, body: '' }, 'auth.verifyBanner.sendFailed', true],
  ])('resending with %s', async (_case, answer, text, buttonStays) => {
    const { sent } = serveGlobally({ '/api/v1/auth/resend-verification': answer })
    const banner = await bannerFor({}, true, false)
    await banner.get('.o-email-verification-banner__resend').trigger('click')
    await flushPromises()
    expect(sent('/api/v1/auth/resend-verification', 'POST')).toHaveLength(1)
    expect(banner.get('.o-email-verification-banner__text').text()).toBe(text.startsWith('auth.') ? t(text) : text)
    expect(banner.find('.o-email-verification-banner__resend').exists()).toBe(buttonStays)
  })

  it('hides when dismissed', async () => {
    const banner = await bannerFor({}, true, false)
    await banner.get(`button[aria-label="${t('auth.verifyBanner.dismiss')}"]`).trigger('click')
    expect(banner.find('.o-email-verification-banner').exists()).toBe(false)
  })
})

describe('sessions list', () => {
  const now = Date.now()
  const sessions = [
    { id: 's1', client: 'desktop', version: '0.2.26+linux', os: 'Linux', device: null, current: true, createdAt: new Date(now - 86_400_000).toISOString(), lastSeenAt: new Date(now).toISOString() },
    { id: 's2', client: 'mobile', os: 'Android 15', device: 'Pixel 9', current: false, createdAt: new Date(now - 3 * 86_400_000).toISOString(), lastSeenAt: new Date(now - 2 * 3_600_000).toISOString() },
  ]

  it('describes each session and ends the others after confirmation, in the singular for one', async () => {
    let listed = sessions
    const { api, sent } = apiFor({
      '/api/v1/auth/sessions': () => json({ sessions: listed }),
      '/api/v1/auth/sessions/revoke-others': () => {
        listed = sessions.slice(0, 1)
        return json({ revoked: 1 })
      },
    })
    const list = await mountSuspended(OSessionsList, { props: { api }, attachTo: document.body })
    await flushPromises()
    const rows = list.findAll('[data-test="session"]')
    expect(rows).toHaveLength(2)
    expect(rows[0]!.text()).toContain(t('sessions.client.desktopVersion', { version: '0.2.26 (linux)' }))
    expect(rows[0]!.text()).toContain(t('sessions.thisDevice'))
    expect(rows[0]!.text()).toContain(t('sessions.activeNow'))
    expect(rows[0]!.find('button').exists()).toBe(false)
    expect(rows[1]!.text()).toContain(t('sessions.client.mobile'))
    expect(rows[1]!.text()).toContain('Android 15 · Pixel 9')
    expect(rows[1]!.text()).toContain(t('sessions.versionUnknown'))
    expect(rows[1]!.get('.o-sessions-list__details').attributes('title')).toMatch(/.+/)

    await list.get('.o-sessions-list__end--all').trigger('click')
    const dialog = list.get('dialog')
    expect(dialog.text()).toContain(t('sessions.endOthersTitle'))
    expect(dialog.text()).toContain(t('sessions.endOthersConfirm', { count: 1 }, 1))
    expect(t('sessions.endOthersConfirm', { count: 1 }, 1)).toBe('The other session will end.')
    expect(sent('/api/v1/auth/sessions/revoke-others')).toHaveLength(0)

    await dialog.get('.m-confirm-dialog__confirm').trigger('click')
    await flushPromises()
    expect(sent('/api/v1/auth/sessions/revoke-others', 'POST')).toHaveLength(1)
    expect(list.findAll('[data-test="session"]')).toHaveLength(1)
    expect(list.find('.o-sessions-list__end--all').exists()).toBe(false)
    list.unmount()
  })

  it('ends one session after confirmation, names it, and says when that fails', async () => {
    const { api, sent } = apiFor({
      '/api/v1/auth/sessions': json({ sessions }),
      '/api/v1/auth/sessions/s2': json({ error: 'gone' }, 404),
    })
    const list = await mountSuspended(OSessionsList, { props: { api }, attachTo: document.body })
    await flushPromises()
    await list.findAll('[data-test="session"]')[1]!.get('button').trigger('click')
    expect(list.get('dialog').text()).toContain(t('sessions.endConfirm', { name: t('sessions.client.mobile') }))
    await list.get('.m-confirm-dialog__cancel').trigger('click')
    expect(sent('/api/v1/auth/sessions/s2')).toHaveLength(0)

    await list.findAll('[data-test="session"]')[1]!.get('button').trigger('click')
    await list.get('.m-confirm-dialog__confirm').trigger('click')
    await flushPromises()
    expect(sent('/api/v1/auth/sessions/s2', 'DELETE')).toHaveLength(1)
    expect(list.get('[role="alert"]').text()).toBe(t('sessions.endError'))
    list.unmount()
  })

  it('offers a retry when the list cannot be loaded', async () => {
    let fail = true
    const { api } = apiFor({ '/api/v1/auth/sessions': () => (fail ? json({ error: 'x' }, 500) : json({ sessions })) })
    const list = await mountSuspended(OSessionsList, { props: { api } })
    await flushPromises()
    expect(list.get('[role="alert"]').text()).toContain(t('sessions.loadError'))
    fail = false
    await list.get('[role="alert"] button').trigger('click')
    await flushPromises()
    expect(list.findAll('[data-test="session"]')).toHaveLength(2)
  })
})

describe('device-link panel', () => {
  it('shows the code with its countdown, and the claim with its choices', async () => {
    vi.useFakeTimers()
    let claimed = false
    const { api } = apiFor({
      '/api/v1/auth/device-link': json({ id: 'd1', code: 'ABCD2345', expiresAt: new Date(Date.now() + 120_000).toISOString() }, 201),
      '/api/v1/auth/device-link/d1': () => json(claimed ? { status: 'claimed', deviceName: 'Pixel 9' } : { status: 'pending' }),
    })
    const renderQr = vi.fn(async (text: string) => `data:text/plain,${encodeURIComponent(text)}`)
    const panel = await mountSuspended(ODeviceLinkPanel, { props: { api, serverUrl: SERVER, origin: 'korvaz://app', renderQr } })
    expect(panel.text()).toContain(t('auth.deviceLink.description'))
    await panel.get('button').trigger('click')
    await flushPromises()
    const qr = panel.get('img')
    expect([qr.attributes('width'), qr.attributes('height')]).toEqual(['200', '200'])
    expect(panel.text()).toContain(`${t('auth.deviceLink.waiting')} · ${t('auth.deviceLink.expiresIn', { seconds: 120 })}`)

    claimed = true
    await vi.advanceTimersByTimeAsync(2000)
    expect(panel.text()).toContain(t('auth.deviceLink.claimed', { device: 'Pixel 9' }))
    expect(panel.findAll('button').map(b => b.text())).toEqual([t('auth.deviceLink.approve'), t('auth.deviceLink.reject')])
    panel.unmount()
  })
})

describe('form pieces', () => {
  it('labels the control the field renders with the id it hands out', async () => {
    const field = await mountSuspended(MField, {
      props: { fieldId: 'x-email', label: 'Email' },
      slots: { default: ({ id }: { id: string }) => h('input', { id }) },
    })
    expect(field.get('.k-field > label.k-label').attributes('for')).toBe('x-email')
    expect(field.get('label').text()).toBe('Email')
    expect(field.find('input#x-email').exists()).toBe(true)
    expect(field.find('.k-field__row').exists()).toBe(false)
  })

  it('puts the label and the aside on one row', async () => {
    const field = await mountSuspended(MField, {
      props: { fieldId: 'x-password', label: 'Password' },
      slots: { aside: () => h('a', { class: 'k-link' }, 'Forgot?'), default: ({ id }: { id: string }) => h('input', { id }) },
    })
    const row = field.get('.k-field__row')
    expect(row.get('label').attributes('for')).toBe('x-password')
    expect(row.get('.k-link').text()).toBe('Forgot?')
    expect(field.findAll('label')).toHaveLength(1)
  })

  it('marks a field with its own error and ties the text to the control', async () => {
    const slot = ({ id, invalid, describedby }: { id: string, invalid: boolean, describedby?: string }) =>
      h('input', { id, 'aria-invalid': invalid ? 'true' : undefined, 'aria-describedby': describedby })
    const field = await mountSuspended(MField, { props: { fieldId: 'x-name', label: 'Name', error: 'Too long', describedby: 'form-error' }, slots: { default: slot } })
    const input = field.get('input')
    expect(input.attributes('aria-invalid')).toBe('true')
    expect(input.attributes('aria-describedby')).toBe('x-name-error form-error')
    expect(field.get('#x-name-error').text()).toBe('Too long')
    const clean = await mountSuspended(MField, { props: { fieldId: 'x-ok', label: 'Ok' }, slots: { default: slot } })
    expect(clean.get('input').attributes('aria-invalid')).toBeUndefined()
    expect(clean.get('input').attributes('aria-describedby')).toBeUndefined()
  })

  it('shows the alert with its id and role, and passes other attributes on', async () => {
    const alert = await mountSuspended(MAlert, { props: { id: 'x-error' }, attrs: { 'data-test': 'x-error' }, slots: { default: () => 'Wrong' } })
    const p = alert.get('p.k-alert')
    expect([p.attributes('id'), p.attributes('role'), p.attributes('data-test'), p.text()]).toEqual(['x-error', 'alert', 'x-error', 'Wrong'])
    const done = await mountSuspended(MAlert, { props: { variant: 'success' }, slots: { default: () => 'Done' } })
    expect([done.get('p').attributes('role'), done.get('p').classes()]).toEqual(['status', ['k-alert', 'k-alert--success']])
  })

  it('says when the request is under way, and is not pressable meanwhile', async () => {
    const button = await mountSuspended(AButton, { props: { type: 'submit', busyLabel: 'Sending…', busy: false }, slots: { default: () => 'Send' } })
    expect(button.get('button[type="submit"].a-button').text()).toBe('Send')
    expect(button.get('button').attributes('disabled')).toBeUndefined()
    await button.setProps({ busy: true })
    expect(button.get('button').text()).toBe('Sending…')
    expect(button.get('button').attributes('disabled')).toBeDefined()
    expect(button.get('button').attributes('aria-busy')).toBe('true')
  })
})
