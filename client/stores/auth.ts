// One auth store per server ("auth-" + server key): the signed-in user and the token lifecycle.
import type { Pinia } from 'pinia'
import { computed, ref } from 'vue'
import { isApiError, type FieldError } from '../api/errors'
import * as tokens from '../api/tokens'
import * as authApi from '../api/auth'
import {
  ADMIN_ROLE,
  normaliseUser,
  type AuthUser,
  type MeAnswer,
  type ProfileBody,
  type StatusUpdate,
} from '../api/auth'
import { acceptedWorkspaceSlug } from '../api/invites'
import * as invitesApi from '../api/invites'
import { defineServerStore } from './server-store'

/** 55 minutes after each sign-in, restore or successful scheduled refresh. */
export const REFRESH_INTERVAL_MS = 3_300_000
/** After a failed scheduled refresh. */
export const REFRESH_RETRY_MS = 300_000
export const REFRESH_ATTEMPTS = 3
/** The wait after the first and after the second failed attempt. */
export const REFRESH_WAITS_MS = [500, 1500] as const

export type AuthResult
  = | { success: true }
    | { success: false, error: string, status: number }

export type RegisterResult
  = | { success: true, data: Record<string, unknown> }
    | { success: false, error: string, status: number, errors: FieldError[] }

export type TokenListener = (accessToken: string) => void

const statusOf = (error: unknown) => (isApiError(error) ? error.status : 0)
const textOf = (error: unknown, fallback: string) => (isApiError(error) && error.error ? error.error : fallback)
const wait = (ms: number) => new Promise<void>(resolve => setTimeout(resolve, ms))

export const useAuthStore = defineServerStore('auth', ({ serverUrl, api }) => {
  const user = ref<AuthUser | null>(null)
  const isAuthenticated = ref(false)
  const isLoading = ref(false)
  const error = ref<string | null>(null)
  const isServerAdmin = computed(() => !!user.value?.roles?.includes(ADMIN_ROLE))

  // Not state: timers, running promises and callbacks stay out of the reactive store.
  let refreshTimer: ReturnType<typeof setTimeout> | null = null
  // Bumped whenever the timer is stopped, so a scheduled refresh that finishes afterwards does not re-arm.
  let timerGeneration = 0
  let runningRefresh: Promise<boolean> | null = null
  let runningRestore: Promise<boolean> | null = null
  let lastRefreshTime = 0
  const listeners: TokenListener[] = []

  function clearTokenRefresh(): void {
    if (refreshTimer) clearTimeout(refreshTimer)
    refreshTimer = null
    timerGeneration++
  }

  function scheduleRefresh(delay = REFRESH_INTERVAL_MS): void {
    clearTokenRefresh()
    const generation = timerGeneration
    refreshTimer = setTimeout(async () => {
      refreshTimer = null
      const ok = await refreshAccessToken()
      // A failing refresh never stops the schedule; only clearing it does.
      if (generation === timerGeneration) scheduleRefresh(ok ? REFRESH_INTERVAL_MS : REFRESH_RETRY_MS)
    }, delay)
  }

  function signedIn(me: MeAnswer): void {
    user.value = normaliseUser({ ...me.user, emailVerified: me.emailVerified === true })
    isAuthenticated.value = true
    lastRefreshTime = Date.now()
    scheduleRefresh()
  }

  function signOutLocally(): void {
    clearTokenRefresh()
    api().setToken(null)
    user.value = null
    isAuthenticated.value = false
  }

  function clearSession(): void {
    signOutLocally()
    tokens.removeToken(serverUrl)
  }

  async function login(email: string, password: string): Promise<AuthResult> {
    isLoading.value = true
    error.value = null
    let tokenSet = false
    try {
      const answer = await authApi.login(api(), email, password)
      api().setToken(answer.token)
      tokenSet = true
      const me = await authApi.fetchMe(api())
      tokens.setToken(serverUrl, { accessToken: answer.token, refreshToken: answer.refreshToken, userId: me.user.id })
      signedIn(me)
      installDefaultUnauthorizedHandler()
      return { success: true }
    }
    catch (err) {
      // A half-finished sign-in leaves no token on the client.
      if (tokenSet && !isAuthenticated.value) api().setToken(null)
      error.value = textOf(err, 'Login failed')
      return { success: false, error: error.value, status: statusOf(err) }
    }
    finally {
      isLoading.value = false
    }
  }

  async function register(input: authApi.RegisterInput): Promise<RegisterResult> {
    isLoading.value = true
    error.value = null
    try {
      const data = await authApi.register(api(), input)
      return { success: true, data: data ?? {} }
    }
    catch (err) {
      error.value = textOf(err, 'Registration failed')
      return { success: false, error: error.value, status: statusOf(err), errors: (isApiError(err) && err.errors) || [] }
    }
    finally {
      isLoading.value = false
    }
  }

  /** The local session always ends, whatever the server answers. */
  async function logout(): Promise<void> {
    try {
      await authApi.logout(api())
    }
    catch {
      // Ignored by design.
    }
    clearSession()
  }

  async function refreshOnce(): Promise<boolean> {
    for (let attempt = 1; attempt <= REFRESH_ATTEMPTS; attempt++) {
      const stored = tokens.getToken(serverUrl)
      if (!stored?.refreshToken) return false
      try {
        const answer = await authApi.refreshTokens(api(), stored.refreshToken)
        api().setToken(answer.token)
        tokens.setToken(serverUrl, {
          accessToken: answer.token,
          refreshToken: answer.refreshToken || stored.refreshToken,
          userId: stored.userId,
        })
        lastRefreshTime = Date.now()
        for (const listener of [...listeners]) {
          try {
            listener(answer.token)
          }
          catch (err) {
            console.warn('[Auth] token listener failed', err)
          }
        }
        return true
      }
      catch (err) {
        // The refresh token is refused: nothing to retry, and nothing is deleted here.
        const status = statusOf(err)
        if (status === 401 || status === 403) return false
        const pause = REFRESH_WAITS_MS[attempt - 1]
        if (attempt < REFRESH_ATTEMPTS && pause !== undefined) await wait(pause)
      }
    }
    return false
  }

  /** One refresh per server at a time: every caller shares the running one. */
  function refreshAccessToken(): Promise<boolean> {
    if (!runningRefresh) {
      runningRefresh = refreshOnce().finally(() => {
        runningRefresh = null
      })
    }
    return runningRefresh
  }

  async function tryMe(): Promise<MeAnswer | null> {
    try {
      return await authApi.fetchMe(api())
    }
    catch {
      return null
    }
  }

  async function restoreOnce(): Promise<boolean> {
    const stored = tokens.getToken(serverUrl)
    if (!stored) return false
    api().setToken(stored.accessToken || null)
    let me = await tryMe()
    if (!me) {
      if (!tokens.hasRefreshToken(serverUrl)) {
        clearSession()
        return false
      }
      if (await refreshAccessToken()) me = await tryMe()
    }
    if (me) {
      signedIn(me)
      return true
    }
    // Offline or refused: a refresh token still stored is kept for a later try.
    if (tokens.hasRefreshToken(serverUrl)) signOutLocally()
    else clearSession()
    return false
  }

  function restoreSession(): Promise<boolean> {
    if (!runningRestore) {
      runningRestore = restoreOnce().finally(() => {
        runningRestore = null
      })
    }
    return runningRestore
  }

  function onTokenRefreshed(listener: TokenListener): () => void {
    listeners.push(listener)
    return () => {
      const index = listeners.indexOf(listener)
      if (index >= 0) listeners.splice(index, 1)
    }
  }

  function mergeUser(update: Partial<AuthUser> | null | undefined): AuthUser | null {
    if (!update) return user.value
    user.value = user.value ? normaliseUser({ ...user.value, ...update }) : normaliseUser(update as AuthUser)
    return user.value
  }

  function updateAvatar(avatarUrl: string | null): void {
    if (user.value) user.value = { ...user.value, avatarUrl }
  }

  function updateStatus(
    status: string,
    extra: Partial<Pick<AuthUser, 'statusEmoji' | 'statusText' | 'statusExpiresAt'>> = {},
  ): void {
    if (!user.value) return
    const next: AuthUser = { ...user.value, status }
    for (const key of ['statusEmoji', 'statusText', 'statusExpiresAt'] as const) {
      if (extra[key] !== undefined) next[key] = extra[key]
    }
    user.value = next
  }

  async function updateUserStatus(update: StatusUpdate): Promise<AuthUser | null> {
    const answer = await authApi.putUserStatus(api(), authApi.buildStatusBody(update))
    return mergeUser(answer?.user)
  }

  async function updateProfile(body: ProfileBody): Promise<AuthUser | null> {
    const answer = await authApi.putProfile(api(), body)
    return mergeUser(answer?.user)
  }

  async function uploadAvatar(file: Blob, fileName?: string): Promise<AuthUser | null> {
    const answer = await authApi.uploadAvatarFile(api(), file, fileName)
    return mergeUser(answer?.user)
  }

  async function deleteAvatar(): Promise<void> {
    await authApi.removeAvatar(api())
    updateAvatar(null)
  }

  async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
    await authApi.changePassword(api(), currentPassword, newPassword)
  }

  async function forgotPassword(email: string): Promise<{ success: true } | { success: false, error: string }> {
    isLoading.value = true
    error.value = null
    try {
      await authApi.forgotPassword(api(), email)
      return { success: true }
    }
    catch (err) {
      error.value = textOf(err, 'Failed to send reset link')
      return { success: false, error: error.value }
    }
    finally {
      isLoading.value = false
    }
  }

  async function resetPassword(token: string, newPassword: string): Promise<{ success: true } | { success: false, error: string }> {
    isLoading.value = true
    error.value = null
    try {
      await authApi.resetPassword(api(), token, newPassword)
      return { success: true }
    }
    catch (err) {
      error.value = textOf(err, 'Failed to reset password')
      return { success: false, error: error.value }
    }
    finally {
      isLoading.value = false
    }
  }

  /** Confirms the address behind an e-mail link; answers the server's refusal text, if any. */
  async function verifyEmail(token: string): Promise<{ ok: true } | { ok: false, error: string | null }> {
    try {
      await authApi.verifyEmail(api(), token)
      if (user.value) user.value = { ...user.value, emailVerified: true }
      return { ok: true }
    }
    catch (err) {
      return { ok: false, error: isApiError(err) ? err.error : null }
    }
  }

  /** Sends the verification e-mail again; answers the failure's status and text, if any. */
  async function resendVerification(): Promise<{ ok: true } | { ok: false, status: number, error: string | null }> {
    try {
      await authApi.resendVerification(api())
      return { ok: true }
    }
    catch (err) {
      return { ok: false, status: statusOf(err), error: isApiError(err) ? err.error : null }
    }
  }

  function clearError(): void {
    error.value = null
  }

  /** After a sign-in the server's client goes back to the plain shared refresh. */
  function installDefaultUnauthorizedHandler(): void {
    api().setOnUnauthorized(() => refreshAccessToken())
  }

  /** Joins the workspace of an invite; answers its slug (null when the server names none) or the refusal's status. */
  async function acceptInvite(token: string): Promise<{ ok: true, workspaceSlug: string | null } | { ok: false, status: number }> {
    try {
      return { ok: true, workspaceSlug: acceptedWorkspaceSlug(await invitesApi.acceptInvite(api(), token)) }
    }
    catch (err) {
      return { ok: false, status: statusOf(err) }
    }
  }

  return {
    serverUrl: computed(() => serverUrl),
    user,
    isAuthenticated,
    isServerAdmin,
    isLoading,
    error,
    login,
    register,
    logout,
    clearSession,
    refreshAccessToken,
    restoreSession,
    getLastRefreshTime: () => lastRefreshTime,
    onTokenRefreshed,
    clearTokenRefresh,
    updateAvatar,
    updateStatus,
    updateUserStatus,
    updateProfile,
    uploadAvatar,
    deleteAvatar,
    changePassword,
    forgotPassword,
    resetPassword,
    clearError,
    installDefaultUnauthorizedHandler,
    acceptInvite,
    verifyEmail,
    resendVerification,
  }
})

export type AuthStore = ReturnType<typeof useAuthStore>

/** The handler every server's API client gets at start and after each sign-in: refresh, shared per server. */
export function defaultUnauthorizedHandler(serverUrl: string, pinia?: Pinia): () => Promise<boolean> {
  return () => useAuthStore(serverUrl, pinia).refreshAccessToken()
}
