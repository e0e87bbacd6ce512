// Sign-in and registration are for signed-out users; an invite link always gets through.
import { guestGuard } from '~/utils/auth-guards'

export default defineNuxtRouteMiddleware(async (to) => {
  const target = await guestGuard(to, useAuthGuardDeps())
  if (target) return navigateTo(target, { replace: true })
})
