// Server pages need a signed-in user (or a stored session while offline).
import { authGuard } from '~/utils/auth-guards'

export default defineNuxtRouteMiddleware(async (to) => {
  const target = await authGuard(to, useAuthGuardDeps())
  if (target) return navigateTo(target, { replace: true })
})
