// The authentication family: sign-in, tokens, account and e-mail flows, profile and status.
import type { ApiClient } from './client'

export type PresenceStatus = 'online' | 'away' | 'busy' | 'dnd' | 'offline'

export type SocialLinkType = 'linkedin' | 'github' | 'gitlab' | 'x' | 'medium' | 'instagram' | 'youtube' | 'website'

export interface SocialLink {
  type: SocialLinkType | string
  url: string
}

/** The signed-in user as the server describes it, plus `emailVerified` from /auth/me. */
export interface AuthUser {
  id: string
  email: string
  displayName: string
  username?: string | null
  avatarUrl?: string | null
  roles?: string[]
  status?: PresenceStatus | string
  statusEmoji?: string | null
  statusText?: string | null
  statusExpiresAt?: string | null
  preferences?: Record<string, unknown>
  title?: string | null
  phone?: string | null
  timezone?: string | null
  bio?: string | null
  socialLinks?: SocialLink[]
  createdAt?: string
  emailVerified?: boolean
  [member: string]: unknown
}

export interface LoginAnswer {
  token: string
  refreshToken: string
}

export interface MeAnswer {
  user: AuthUser
  emailVerified?: boolean
}

export interface RefreshAnswer {
  token: string
  refreshToken?: string
}

export interface UserAnswer {
  user: AuthUser
}

export const AuthPaths = {
  login: '/api/v1/auth/login',
  me: '/api/v1/auth/me',
  refresh: '/api/v1/auth/refresh',
  register: '/api/v1/auth/register',
  logout: '/api/v1/auth/logout',
  profile: '/api/v1/auth/profile',
  avatar: '/api/v1/auth/avatar',
  password: '/api/v1/auth/password',
  forgotPassword: '/api/v1/auth/forgot-password',
  resetPassword: '/api/v1/auth/reset-password',
  verifyEmail: '/api/v1/auth/verify-email',
  resendVerification: '/api/v1/auth/resend-verification',
  userStatus: '/api/v1/users/me/status',
} as const

export const ADMIN_ROLE = 'ROLE_ADMIN'

/** Server preferences arrive as an object; a list (an empty PHP-style array) counts as empty. */
export function normaliseUser(user: AuthUser): AuthUser {
  const preferences = user.preferences as unknown
  if (preferences !== undefined && (typeof preferences !== 'object' || preferences === null || Array.isArray(preferences))) {
    return { ...user, preferences: {} }
  }
  return user
}

export function login(api: ApiClient, email: string, password: string): Promise<LoginAnswer> {
  return api.post<LoginAnswer>(AuthPaths.login, { email, password })
}

export function fetchMe(api: ApiClient): Promise<MeAnswer> {
  return api.get<MeAnswer>(AuthPaths.me)
}

export function refreshTokens(api: ApiClient, refreshToken: string): Promise<RefreshAnswer> {
  return api.postWithoutAuth<RefreshAnswer>(AuthPaths.refresh, { refreshToken })
}

export interface RegisterInput {
  email: string
  password: string
  displayName: string
  inviteToken?: string | null
}

export function register(api: ApiClient, input: RegisterInput): Promise<Record<string, unknown>> {
  const body: Record<string, string> = { email: input.email, password: input.password, displayName: input.displayName }
  if (input.inviteToken) body.inviteToken = input.inviteToken
  return api.post(AuthPaths.register, body)
}

/** Without 401 recovery: signing out must not try to renew the session it ends. */
export function logout(api: ApiClient): Promise<unknown> {
  return api.postNoRetry(AuthPaths.logout)
}

export function forgotPassword(api: ApiClient, email: string): Promise<unknown> {
  return api.postWithoutAuth(AuthPaths.forgotPassword, { email })
}

export function resetPassword(api: ApiClient, token: string, newPassword: string): Promise<unknown> {
  return api.postWithoutAuth(AuthPaths.resetPassword, { token, newPassword })
}

export function changePassword(api: ApiClient, currentPassword: string, newPassword: string): Promise<unknown> {
  return api.put(AuthPaths.password, { currentPassword, newPassword })
}

export function verifyEmail(api: ApiClient, token: string): Promise<unknown> {
  return api.get(`${AuthPaths.verifyEmail}?verificationToken=${encodeURIComponent(token)}`)
}

export function resendVerification(api: ApiClient): Promise<unknown> {
  return api.post(AuthPaths.resendVerification)
}

export function putProfile(api: ApiClient, body: ProfileBody): Promise<UserAnswer> {
  return api.put<UserAnswer>(AuthPaths.profile, body)
}

export function uploadAvatarFile(api: ApiClient, file: Blob, fileName?: string): Promise<UserAnswer> {
  const form = new FormData()
  if (fileName) form.append('file', file, fileName)
  else form.append('file', file)
  return api.upload<UserAnswer>(AuthPaths.avatar, form)
}

export function removeAvatar(api: ApiClient): Promise<unknown> {
  return api.delete(AuthPaths.avatar)
}

export function putUserStatus(api: ApiClient, body: StatusBody): Promise<UserAnswer> {
  return api.put<UserAnswer>(AuthPaths.userStatus, body)
}

/** What presence passes when the user changes availability or custom status. */
export interface StatusUpdate {
  idle?: boolean
  availability?: PresenceStatus | string
  statusEmoji?: string | null
  statusText?: string | null
  statusDurationMinutes?: number | null
  clearCustomStatus?: boolean
}

/** The one snake_case body of the REST interface. */
export interface StatusBody {
  idle?: boolean
  availability?: string
  status_emoji?: string | null
  status_text?: string | null
  status_duration_minutes?: number | null
  clear_custom_status?: true
}

/** Each member only when present (null included); the clearing flag only when asked for. */
export function buildStatusBody(update: StatusUpdate): StatusBody {
  const body: StatusBody = {}
  if (update.idle !== undefined) body.idle = update.idle
  if (update.availability !== undefined) body.availability = update.availability
  if (update.statusEmoji !== undefined) body.status_emoji = update.statusEmoji
  if (update.statusText !== undefined) body.status_text = update.statusText
  // null is a choice ("don't clear"), not an absence
  if (update.statusDurationMinutes !== undefined) body.status_duration_minutes = update.statusDurationMinutes
  if (update.clearCustomStatus) body.clear_custom_status = true
  return body
}

/** What the profile form holds. */
export interface ProfileForm {
  displayName: string
  username?: string | null
  title?: string | null
  phone?: string | null
  timezone?: string | null
  bio?: string | null
  socialLinks?: SocialLink[]
}

export interface ProfileBody {
  displayName: string
  username?: string
  title: string | null
  phone: string | null
  timezone: string | null
  bio: string | null
  socialLinks: SocialLink[]
}

const orNull = (value: string | null | undefined): string | null => {
  const trimmed = (value ?? '').trim()
  return trimmed ? trimmed : null
}

/**
 * The profile body: the username only when it is a real change (an unchanged or blank one
 * would otherwise trip the uniqueness check), empty fields as null, links without an address dropped.
 */
export function buildProfileBody(form: ProfileForm, currentUsername?: string | null): ProfileBody {
  const body: ProfileBody = {
    displayName: form.displayName,
    title: orNull(form.title),
    phone: orNull(form.phone),
    timezone: orNull(form.timezone),
    bio: orNull(form.bio),
    socialLinks: (form.socialLinks ?? [])
      .map(link => ({ type: link.type, url: (link.url ?? '').trim() }))
      .filter(link => link.url !== ''),
  }
  const username = (form.username ?? '').trim()
  if (username && username !== (currentUsername ?? '').trim()) body.username = username
  return body
}
