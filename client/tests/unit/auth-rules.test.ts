import { describe, expect, it } from 'vitest'
import { buildProfileBody, buildStatusBody, normaliseUser, type AuthUser } from '../../api/auth'
import { deviceLinkText, secondsUntil } from '../../api/device-link'
import { routes } from '../../utils/routes'
import { inviteFailureKey, loginFailureText, newPasswordProblem, resendFailureText } from '../../utils/auth-texts'
import { formatSessionVersion, lacksVersion, sessionLabel, sessionPlace } from '../../utils/sessions'

describe('failure texts', () => {
  it.each([
    [401, 'Invalid credentials', { key: 'auth.login.error.invalid', recovery: true }],
    [0, null, { key: 'auth.login.error.generic' }],
    [403, 'Account deactivated', { text: 'Account deactivated' }],
    [500, null, { key: 'common.error' }],
  ])('sign-in status %i', (status, error, expected) => {
    expect(loginFailureText(status, error)).toEqual(expected)
  })

  it.each([
    [409, 'workspace.invite.alreadyMember'],
    [400, 'workspace.invite.invalidToken'],
    [500, 'workspace.invite.acceptError'],
    [0, 'workspace.invite.acceptError'],
  ])('invite acceptance status %i', (status, key) => {
    expect(inviteFailureKey(status)).toBe(key)
  })

  it.each([
    [429, 'Too soon', { key: 'auth.verifyBanner.rateLimited' }],
    [400, 'Already verified', { text: 'Already verified' }],
    [0, null, { key: 'auth.verifyBanner.sendFailed' }],
  ])('resending the verification mail, status %i', (status, text, expected) => {
    expect(resendFailureText(status, text)).toEqual(expected)
  })

  it.each([
    ['1234567', '7654321', 'auth.resetPassword.error.passwordTooShort'],
    ['1234567', '1234567', 'auth.resetPassword.error.passwordTooShort'],
    ['12345678', '12345679', 'auth.resetPassword.error.passwordMismatch'],
    ['12345678', '12345678', null],
    // Characters, not code units.
    ['🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑', 'auth.resetPassword.error.passwordTooShort'],
  ])('new password %j / %j', (password, confirmation, expected) => {
    expect(newPasswordProblem(password, confirmation)).toBe(expected)
  })
})

describe('where an accepted invite leads', () => {
  it('keeps a workspace slug from the server inside its workspace route', () => {
    expect(routes.workspace('chat', 'acme-studio')).toBe('/s/chat/w/acme-studio')
    expect(routes.workspace('chat', '../../add-server')).toBe('/s/chat/w/..%2F..%2Fadd-server')
  })
})

describe('request bodies', () => {
  it.each([
    [{ availability: 'dnd' }, { availability: 'dnd' }],
    [{ idle: false }, { idle: false }],
    [
      { statusEmoji: '🌴', statusText: 'Away', statusDurationMinutes: 30 },
      { status_emoji: '🌴', status_text: 'Away', status_duration_minutes: 30 },
    ],
    [{ clearCustomStatus: true }, { clear_custom_status: true }],
    [{ clearCustomStatus: false }, {}],
    // null means "don't clear": it must reach the server
    [{ statusEmoji: null, statusText: 'Away', statusDurationMinutes: null }, { status_emoji: null, status_text: 'Away', status_duration_minutes: null }],
  ])('status %j', (update, body) => {
    expect(buildStatusBody(update)).toEqual(body)
  })

  it('profile: username only when changed, blank fields null, links trimmed and emptied ones dropped', () => {
    const form = {
      displayName: 'Ayşe',
      username: '  ayse.k ',
      title: '',
      phone: ' +90 555 ',
      timezone: 'Europe/Istanbul',
      bio: '   ',
      socialLinks: [{ type: 'github', url: ' https://github.com/ayse ' }, { type: 'x', url: '  ' }],
    }
    expect(buildProfileBody(form, 'ayse')).toEqual({
      displayName: 'Ayşe',
      username: 'ayse.k',
      title: null,
      phone: '+90 555',
      timezone: 'Europe/Istanbul',
      bio: null,
      socialLinks: [{ type: 'github', url: 'https://github.com/ayse' }],
    })
    expect(buildProfileBody({ ...form, username: 'ayse.k' }, 'ayse.k')).not.toHaveProperty('username')
    expect(buildProfileBody({ ...form, username: '  ' }, 'ayse')).not.toHaveProperty('username')
  })

  it('treats a preferences list as empty', () => {
    expect(normaliseUser({ id: 'u', preferences: [] } as unknown as AuthUser).preferences).toEqual({})
    expect(normaliseUser({ id: 'u', preferences: { locale: 'tr' } } as unknown as AuthUser).preferences).toEqual({ locale: 'tr' })
  })
})

describe('device link', () => {
  it('puts the server address, encoded, and the code in the fragment of this client\'s /link page', () => {
    expect(deviceLinkText('http://127.0.0.1:3000', 'http://127.0.0.1:8080/api base', 'ABCD2345'))
      .toBe('http://127.0.0.1:3000/link#api=http%3A%2F%2F127.0.0.1%3A8080%2Fapi%20base&c=ABCD2345')
  })

  it.each([
    ['2026-01-01T00:05:00.000Z', Date.parse('2026-01-01T00:00:00.500Z'), 299],
    ['2026-01-01T00:00:00.000Z', Date.parse('2026-01-01T00:00:10.000Z'), 0],
    ['not a date', 0, 0],
  ])('whole seconds until %s', (expiresAt, now, seconds) => {
    expect(secondsUntil(expiresAt, now)).toBe(seconds)
  })
})

describe('session descriptions', () => {
  it.each([
    [{ id: '1', client: 'web', browser: 'Chromium' }, { key: 'sessions.client.webBrowser', params: { browser: 'Chromium' } }],
    [{ id: '1', client: 'web' }, { key: 'sessions.client.web' }],
    [{ id: '1', client: 'desktop', version: '0.2.26+win.7' }, { key: 'sessions.client.desktopVersion', params: { version: '0.2.26 (win.7)' } }],
    [{ id: '1', client: 'desktop' }, { key: 'sessions.client.desktop' }],
    [{ id: '1', client: 'mobile', version: '3.1.0' }, { key: 'sessions.client.mobileVersion', params: { version: '3.1.0' } }],
    [{ id: '1', client: 'mobile', version: '' }, { key: 'sessions.client.mobile' }],
    [{ id: '1', client: 'tv', version: '1.0' }, { key: 'sessions.client.unknown' }],
  ])('label of %j', (session, label) => {
    expect(sessionLabel(session)).toEqual(label)
  })

  it.each([
    ['1.2.3', '1.2.3'],
    ['1.2.3+abc', '1.2.3 (abc)'],
    ['1.2.3+', '1.2.3'],
  ])('version %s', (version, shown) => {
    expect(formatSessionVersion(version)).toBe(shown)
  })

  it('says when an app does not report its version, and joins what is known of the device', () => {
    expect(lacksVersion({ id: '1', client: 'desktop' })).toBe(true)
    expect(lacksVersion({ id: '1', client: 'web' })).toBe(false)
    expect(sessionPlace({ id: '1', os: 'Windows 11', device: 'Desk' })).toBe('Windows 11 · Desk')
    expect(sessionPlace({ id: '1', os: 'Linux', device: null })).toBe('Linux')
  })
})
