// Which text an authentication failure shows: catalog keys, or the server's own words.

export type ShownText = { key: string } | { text: string }

/** Sign-in: a wrong password offers the reset link; no answer at all says so; else the store's error. */
export function loginFailureText(status: number, storeError: string | null): ShownText & { recovery?: true } {
  if (status === 401) return { key: 'auth.login.error.invalid', recovery: true }
  if (status === 0) return { key: 'auth.login.error.generic' }
  return storeError ? { text: storeError } : { key: 'common.error' }
}

export function inviteFailureKey(status: number): string {
  if (status === 409) return 'workspace.invite.alreadyMember'
  if (status === 400) return 'workspace.invite.invalidToken'
  return 'workspace.invite.acceptError'
}

export function resendFailureText(status: number, serverText: string | null): ShownText {
  if (status === 429) return { key: 'auth.verifyBanner.rateLimited' }
  return serverText ? { text: serverText } : { key: 'auth.verifyBanner.sendFailed' }
}

export const MIN_PASSWORD_LENGTH = 8

/** Length first, then the match: the mismatch only matters once the length is right. */
export function newPasswordProblem(password: string, confirmation: string): string | null {
  if (Array.from(password).length < MIN_PASSWORD_LENGTH) return 'auth.resetPassword.error.passwordTooShort'
  if (password !== confirmation) return 'auth.resetPassword.error.passwordMismatch'
  return null
}
