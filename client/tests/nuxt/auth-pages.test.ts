import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountSuspended } from '@nuxt/test-utils/runtime'
import { useNuxtApp, useRouter } from '#imports'
import type { Component } from 'vue'
import LoginPage from '~/pages/s/[serverSlug]/login.vue'
import RegisterPage from '~/pages/s/[serverSlug]/register.vue'
import ForgotPage from '~/pages/s/[serverSlug]/forgot-password.vue'
import ResetPage from '~/pages/s/[serverSlug]/reset-password.vue'
import VerifyPage from '~/pages/s/[serverSlug]/verify-email.vue'
import { getToken, setToken } from '~/api/tokens'
import { useAuthStore } from '~/stores/auth'
import { useServersStore } from '~/stores/servers'
import { generateSlug } from '~/utils/url'
import type { ValidatedServer } from '~/utils/servers'
import { createFakeNetwork, json, type FakeRoute } from '../unit/support/fake-network'

const URL_ = 'https://chat.example.com'
const SLUG = 'chat-example-com'
const STATUS = '/api/v1/system/status'
const ME = { user: { id: 'u1', email: 'ayse@example.com', displayName: 'Ayşe', roles: [] }, emailVerified: true }

const t = (key: string, params: Record<string, unknown> = {}) => useNuxtApp().$i18n.t(key, params)

function register(url: string, appName: string) {
  useServersStore().registerServer({
    url, slug: generateSlug(url), appName, appUrl: '', apiVersion: '1.0.0', features: [], wsPort: 9000,
    branding: null, defaultAvatar: null, channelPattern: null, version: '1', minClientVersion: '1.0.0',
    maintenanceMode: false, maintenanceMessage: null, wsUrl: null,
  } as ValidatedServer)
}

function serve(routes: Record<string, FakeRoute>, status: Record<string, unknown> = {}) {
  const net = createFakeNetwork({ [URL_]: { [STATUS]: json({ apiVersion: '1.0.0', appName: 'Acme Chat', allowRegistration: true, ...status }), ...routes } })
  vi.stubGlobal('fetch', net.fetch)
  const sent = (path: string) => net.requests.filter(r => r.url.startsWith(URL_ + path))
  return { net, sent, body: (path: string, i = 0) => JSON.parse(String(sent(path)[i]?.init?.body ?? 'null')) }
}

async function open(page: Component, path: string) {
  await useRouter().push(path)
  const wrapper = await mountSuspended(page, { route: path })
  await flushPromises()
  return wrapper
}

async function type(wrapper: Awaited<ReturnType<typeof open>>, fields: Record<string, string>) {
  for (const [selector, value] of Object.entries(fields)) await wrapper.get(selector).setValue(value)
}

async function submit(wrapper: Awaited<ReturnType<typeof open>>) {
  await wrapper.get('form').trigger('submit')
  await flushPromises()
}

const path = () => useRouter().currentRoute.value.fullPath

beforeEach(async () => {
  localStorage.clear()
  const servers = useServersStore()
  servers.servers.splice(0)
  register(URL_, 'Acme Chat')
  useAuthStore(URL_).clearSession()
  await useRouter().push('/add-server')
})
afterEach(() => vi.unstubAllGlobals())

describe('sign-in page', () => {
  it.each([
    ['a wrong password', json({ error: 'Invalid credentials' }, 401), 'auth.login.error.invalid', true],
    ['an unreachable server', () => { throw new TypeError('Failed to fetch') }, 'auth.login.error.generic', false],
    ['another refusal', json({ error: 'This account is deactivated' }, 403), 'This account is deactivated', false],
  ])('explains %s', async (_case, answer, text, recovery) => {
    serve({ '/api/v1/auth/login': answer as FakeRoute })
    const page = await open(LoginPage, `/s/${SLUG}/login`)
    await type(page, { '#login-email': 'ayse@example.com', '#login-password': 'wrong' })
    await submit(page)
    const alert = page.get('[data-test="login-error"]')
    expect(alert.text()).toContain(text.startsWith('auth.') ? t(text) : text)
    expect(alert.find(`a[href="/s/${SLUG}/forgot-password"]`).exists()).toBe(recovery)
    expect(page.get('#login-email').attributes('aria-invalid')).toBe('true')
  })

  it('enables Sign In only with both fields, then goes to the server home with the session stored', async () => {
    const { body } = serve({
      '/api/v1/auth/login': json({ token: 'a1', refreshToken: 'r1' }),
      '/api/v1/auth/me': json(ME),
    })
    const page = await open(LoginPage, `/s/${SLUG}/login`)
    const button = () => page.get('button[type="submit"]')
    expect(button().attributes('disabled')).toBeDefined()
    await type(page, { '#login-email': ' ayse@example.com ' })
    expect(button().attributes('disabled')).toBeDefined()
    await type(page, { '#login-password': 'korvaz-demo' })
    expect(button().attributes('disabled')).toBeUndefined()
    await submit(page)
    expect(body('/api/v1/auth/login')).toEqual({ email: 'ayse@example.com', password: 'korvaz-demo' })
    await vi.waitFor(() => expect(path()).toBe(`/s/${SLUG}`))
    expect(getToken(URL_)).toEqual({ accessToken: 'a1', refreshToken: 'r1', userId: 'u1' })
    useAuthStore(URL_).clearTokenRefresh()
  })

  it('accepts an invite after signing in and opens its workspace', async () => {
    const { body } = serve({
      '/api/v1/auth/login': json({ token: 'a1', refreshToken: 'r1' }),
      '/api/v1/auth/me': json(ME),
      '/api/v1/invites/accept': json({ workspace: { slug: 'acme-studio' }, role: 'member' }),
    })
    const page = await open(LoginPage, `/s/${SLUG}/login?invite=welcome`)
    await type(page, { '#login-email': 'ayse@example.com', '#login-password': 'korvaz-demo' })
    await submit(page)
    expect(body('/api/v1/invites/accept')).toEqual({ token: 'welcome' })
    // The workspace page is a larger route chunk than most: give its first load time on a busy machine.
    await vi.waitFor(() => expect(path()).toBe(`/s/${SLUG}/w/acme-studio`), { timeout: 5000 })
    useAuthStore(URL_).clearTokenRefresh()
  })

  it('shows only the maintenance view while the server is under maintenance', async () => {
    serve({}, { maintenanceMode: true, maintenanceMessage: 'Back at noon' })
    const page = await open(LoginPage, `/s/${SLUG}/login`)
    // The view loads on demand: most visits never need it.
    await vi.waitFor(() => expect(page.find('.m-maintenance-view').exists()).toBe(true))
    expect(page.get('.m-maintenance-view').text()).toContain('Back at noon')
    expect(page.find('form').exists()).toBe(false)
    // Retry reads the status again; the form comes back once maintenance is over.
    serve({}, {})
    await page.get('.m-maintenance-view button').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(page.find('form').exists()).toBe(true))
  })

  it('offers registration only when the server allows it, and lists the other servers', async () => {
    register('https://team.example.org', 'Team Org')
    serve({}, { allowRegistration: false })
    const page = await open(LoginPage, `/s/${SLUG}/login`)
    expect(page.find(`a[href="/s/${SLUG}/register"]`).exists()).toBe(false)
    expect(page.get('.m-server-links').text()).toContain('Team Org')
    expect(page.get('.m-server-links').text()).not.toContain('Acme Chat')
    expect(page.find('a[href="/add-server"]').exists()).toBe(true)
    expect(page.text()).toContain(`${t('common.connectedTo')} Acme Chat`)

    serve({})
    const again = await open(LoginPage, `/s/${SLUG}/login`)
    expect(again.find(`a[href="/s/${SLUG}/register"]`).exists()).toBe(true)
  })
})

describe('registration page', () => {
  it('says registration is disabled, unless an invite comes along', async () => {
    serve({}, { allowRegistration: false })
    const closed = await open(RegisterPage, `/s/${SLUG}/register`)
    expect(closed.text()).toContain(t('auth.register.disabled'))
    expect(closed.find('form').exists()).toBe(false)

    const invited = await open(RegisterPage, `/s/${SLUG}/register?invite=welcome`)
    expect(invited.find('form').exists()).toBe(true)
    // The sign-in link keeps the invite.
    expect(invited.find(`a[href="/s/${SLUG}/login?invite=welcome"]`).exists()).toBe(true)
  })

  it('creates the account with the invite token and says to check the mail', async () => {
    const { body } = serve({ '/api/v1/auth/register': json({ token: 't', refreshToken: 'r' }, 201) })
    const page = await open(RegisterPage, `/s/${SLUG}/register?invite=welcome`)
    await type(page, { '#register-name': 'Deniz', '#register-email': 'deniz@example.com', '#register-password': 'long-password' })
    await submit(page)
    expect(body('/api/v1/auth/register')).toEqual({
      email: 'deniz@example.com', password: 'long-password', displayName: 'Deniz', inviteToken: 'welcome',
    })
    expect(page.get('[data-test="register-success"]').text()).toBe(t('auth.register.success'))
    expect(getToken(URL_)).toBeNull()
  })

  it('marks and describes each field the server names, and shows a form-level text only when none is named', async () => {
    serve({ '/api/v1/auth/register': json({ error: 'Please correct the highlighted fields', errors: [
      { field: 'email', message: 'Enter a valid email address' },
      { field: 'displayName', message: 'Display name is too long' },
    ] }, 400) })
    const page = await open(RegisterPage, `/s/${SLUG}/register`)
    await type(page, { '#register-name': 'D'.repeat(300), '#register-email': 'not-an-email', '#register-password': 'long-password' })
    await submit(page)
    const email = page.get('#register-email')
    expect(email.attributes('aria-invalid')).toBe('true')
    expect(page.get(`#${email.attributes('aria-describedby')}`).text()).toBe('Enter a valid email address')
    expect(page.get('#register-name').attributes('aria-invalid')).toBe('true')
    expect(page.get('#register-name-error').text()).toBe('Display name is too long')
    expect(page.get('#register-password').attributes('aria-invalid')).toBeUndefined()
    expect(page.find('#register-error').exists()).toBe(false)
    // Typing in a field clears its mark.
    await type(page, { '#register-email': 'deniz@example.com' })
    expect(page.get('#register-email').attributes('aria-invalid')).toBeUndefined()

    serve({ '/api/v1/auth/register': json({ error: 'Registration is closed' }, 403) })
    await submit(page)
    expect(page.get('#register-error').text()).toBe('Registration is closed')
  })

  it('restores a stored session on a cold start and joins instead of offering a second account', async () => {
    setToken(URL_, { accessToken: 'a0', refreshToken: 'r0', userId: 'u1' })
    const { body } = serve({
      '/api/v1/auth/me': json(ME),
      '/api/v1/invites/accept': json({ workspace: { slug: 'acme-studio' }, role: 'member' }),
    })
    const page = await open(RegisterPage, `/s/${SLUG}/register?invite=welcome`)
    await vi.waitFor(() => expect(body('/api/v1/invites/accept')).toEqual({ token: 'welcome' }))
    expect(page.find('form').exists()).toBe(false)
    expect(useAuthStore(URL_).isAuthenticated).toBe(true)
    useAuthStore(URL_).clearTokenRefresh()
  })

  it.each([
    [409, 'workspace.invite.alreadyMember'],
    [400, 'workspace.invite.invalidToken'],
    [500, 'workspace.invite.acceptError'],
  ])('accepts an invite at once when signed in; a %i says so', async (status, key) => {
    serve({ '/api/v1/invites/accept': json({ error: 'x' }, status) })
    useAuthStore(URL_).isAuthenticated = true
    const page = await open(RegisterPage, `/s/${SLUG}/register?invite=welcome`)
    expect(page.get('[role="alert"]').text()).toBe(t(key))
    expect(page.find(`a[href="/s/${SLUG}"]`).exists()).toBe(true)
  })
})

describe('password pages', () => {
  it('checks the length, then the match, before sending anything', async () => {
    const { sent } = serve({ '/api/v1/auth/reset-password': { status: 204 } })
    const page = await open(ResetPage, `/s/${SLUG}/reset-password?token=tok-1`)
    const error = () => page.get('[data-test="reset-error"]').text()

    await type(page, { '#reset-password': '1234567', '#reset-confirm': 'different' })
    await submit(page)
    expect(error()).toBe(t('auth.resetPassword.error.passwordTooShort'))
    await type(page, { '#reset-password': '12345678' })
    await submit(page)
    expect(error()).toBe(t('auth.resetPassword.error.passwordMismatch'))
    expect(sent('/api/v1/auth/reset-password')).toHaveLength(0)

    await type(page, { '#reset-confirm': '12345678' })
    await submit(page)
    expect(sent('/api/v1/auth/reset-password')).toHaveLength(1)
    expect(JSON.parse(String(sent('/api/v1/auth/reset-password')[0]!.init!.body))).toEqual({ token: 'tok-1', newPassword: '12345678' })
    expect(page.get('[data-test="reset-success"]').text()).toBe(t('auth.resetPassword.success'))
  })

  it('without a token, offers to ask for a new link', async () => {
    serve({})
    const page = await open(ResetPage, `/s/${SLUG}/reset-password`)
    expect(page.text()).toContain(t('auth.resetPassword.error.tokenInvalid'))
    expect(page.find(`a[href="/s/${SLUG}/forgot-password"]`).exists()).toBe(true)
  })

  it('replaces the forgotten-password form by the confirmation', async () => {
    const { body } = serve({ '/api/v1/auth/forgot-password': { status: 204 } })
    const page = await open(ForgotPage, `/s/${SLUG}/forgot-password`)
    await type(page, { '#forgot-email': 'ayse@example.com' })
    await submit(page)
    expect(body('/api/v1/auth/forgot-password')).toEqual({ email: 'ayse@example.com' })
    expect(page.find('form').exists()).toBe(false)
    expect(page.get('[data-test="forgot-success"]').text()).toBe(t('auth.forgotPassword.success'))
  })
})

describe('e-mail verification page', () => {
  it.each([
    ['no token', '', {}, 'auth.verifyEmail.errorTitle', 'auth.verifyEmail.missingToken'],
    ['a good token', '?token=a%2Bb', { status: 200, body: '{"emailVerified":true}', type: 'application/json' }, 'auth.verifyEmail.success', 'auth.verifyEmail.successDescription'],
    ['a used token', '?token=old', json({ error: 'This link was already used' }, 400), 'auth.verifyEmail.errorTitle', 'This link was already used'],
    ['a failure without text', '?token=old', { status: 400, body: '' }, 'auth.verifyEmail.errorTitle', 'auth.verifyEmail.error'],
  ])('with %s', async (_case, query, answer, title, text) => {
    const { sent } = serve({ '/api/v1/auth/verify-email?verificationToken=a%2Bb': answer, '/api/v1/auth/verify-email?verificationToken=old': answer })
    const page = await open(VerifyPage, `/s/${SLUG}/verify-email${query}`)
    await vi.waitFor(() => expect(page.find('[data-test="verify-outcome"]').exists()).toBe(true))
    expect(page.get('h1').text()).toBe(t(title))
    expect(page.get('[data-test="verify-outcome"]').text()).toBe(text.startsWith('auth.') ? t(text) : text)
    expect(page.find(`a[href="/s/${SLUG}/login"]`).exists()).toBe(true)
    if (!query) expect(sent('/api/v1/auth/verify-email')).toHaveLength(0)
  })
})

describe('route guards', () => {
  it('sends a signed-out user from a workspace page to the sign-in page', async () => {
    serve({})
    await useRouter().push(`/s/${SLUG}/w/acme-studio/c/general`)
    expect(path()).toBe(`/s/${SLUG}/login`)
  })

  it('sends a signed-in user from the sign-in page to the server home, but not with an invite', async () => {
    setToken(URL_, { accessToken: 'a1', refreshToken: 'r1', userId: 'u1' })
    serve({ '/api/v1/auth/me': json(ME) })
    await useRouter().push(`/s/${SLUG}/login?invite=x`)
    expect(path()).toBe(`/s/${SLUG}/login?invite=x`)
    await useRouter().push(`/s/${SLUG}/login`)
    expect(path()).toBe(`/s/${SLUG}`)
    useAuthStore(URL_).clearTokenRefresh()
  })
})
