// What a signed-in user changes about themself: profile fields, picture,
// password, synchronised preferences and language.
import type { App } from '../app.ts'
import { spendEmailTokens } from '../auth/email-links.ts'
import { hashPassword, verifyPassword } from '../auth/passwords.ts'
import { endSessionsOfUser } from '../auth/tokens.ts'
import { readMultipart } from '../http/multipart.ts'
import { badRequest, fieldProblem, HttpError, noContent, notFound, ok } from '../http/reply.ts'
import { authed, open, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { sniffImageType } from '../lib/images.ts'
import { isPlainObject } from '../lib/json.ts'
import { newId } from '../store/ids.ts'
import { FOLDER_PREFIX, pruneSectionOrder, SECTION_ORDER_OTHER_MAX } from '../store/sidebar.ts'
import type { SocialLink, SocialLinkType, User } from '../store/types.ts'
import { userRecord } from './views.ts'

export const AVATAR_MAX_BYTES = 2 * 1024 * 1024
const MAX_SOCIAL_LINKS = 6
const SOCIAL_TYPES: readonly SocialLinkType[] = ['linkedin', 'github', 'gitlab', 'x', 'medium', 'instagram', 'youtube', 'website']
const USERNAME = /^[a-z0-9][a-z0-9._-]{1,49}$/

function knownTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone })
    return true
  }
  catch {
    return false
  }
}

function socialLinks(f: Fields): SocialLink[] | undefined {
  const value = f.get('socialLinks')
  if (value === undefined) return undefined
  if (value === null) return []
  if (!Array.isArray(value)) {
    f.add('socialLinks', 'Profile links must be a list')
    return undefined
  }
  const links: SocialLink[] = []
  value.forEach((entry: unknown, i) => {
    const field = `socialLinks[${i}]`
    if (!isPlainObject(entry) || typeof entry['url'] !== 'string') {
      f.add(field, 'A profile link needs a type and an address')
      return
    }
    const url = entry['url'].trim()
    if (url === '') return // empty rows are dropped, as the profile form does
    if (!SOCIAL_TYPES.includes(entry['type'] as SocialLinkType)) {
      f.add(`${field}.type`, `Unknown profile link type: ${String(entry['type'])}`)
    }
    else if (url.length > 255) {
      f.add(`${field}.url`, 'A profile link must be at most 255 characters')
    }
    else {
      links.push({ type: entry['type'] as SocialLinkType, url })
    }
  })
  if (links.length > MAX_SOCIAL_LINKS) {
    f.add('socialLinks', `At most ${MAX_SOCIAL_LINKS} profile links`)
  }
  return links
}

const PICTURE_PATH = /\/api\/v1\/pictures\/([0-9a-f-]{36})$/

// Replaces the user's picture and tells everyone who can see them.
function setAvatar(app: App, user: User, url: string | null): void {
  const old = user.avatarUrl ? PICTURE_PATH.exec(user.avatarUrl) : null
  if (old) app.store.pictures.delete(old[1]!)
  user.avatarUrl = url
  for (const userId of app.store.peersOf(user.id)) {
    app.hub.toUser(userId, 'user_avatar_update', { userId: user.id, avatarUrl: url })
  }
}

// Server-side copies of the client's synchronised preferences: each key with
// the values it may take. Other keys are refused, so that a client learns
// which ones this server keeps.
const oneOf = (...values: string[]) => (v: unknown) => typeof v === 'string' && values.includes(v)
const shortText = (v: unknown) => typeof v === 'string' && v.length > 0 && v.length <= 100
const PREFERENCES: Record<string, (v: unknown) => boolean> = {
  themeMode: oneOf('light', 'dark', 'system'),
  themeName: shortText,
  locale: oneOf('en', 'tr'),
  chatFont: shortText,
  chatFontSize: oneOf('small', 'normal', 'large', 'larger'),
  avatarSize: oneOf('small', 'normal', 'large', 'larger', 'largest'),
  timeFormat: oneOf('auto', '24h', '12h'),
  messageSound: oneOf('soft', 'chime', 'bell', 'pop', 'none'),
  mentionSound: oneOf('soft', 'chime', 'bell', 'pop', 'none'),
  soundVolume: v => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 100,
  messageToolbarPosition: oneOf('follow', 'pinned'),
  avatarShape: oneOf('circle', 'rounded'),
  // Bounded after pruning (see pruneSectionOrder): folders that still exist
  // plus at most SECTION_ORDER_OTHER_MAX other ids.
  sidebarSectionOrder: v => Array.isArray(v) && v.length <= 10_000 && v.every(s => typeof s === 'string' && s.length <= 200),
}

export const profileRoutes: Route[] = [
  authed('PUT', '/auth/profile', ({ app, auth, body }) => {
    const f = new Fields(body)
    const displayName = f.has('displayName')
      ? f.requiredString('displayName', 'Display name', { maxLength: 100 })
      : undefined
    const typed = f.get('username')
    const username = typeof typed === 'string' ? typed.trim().toLowerCase() : undefined
    if (typed !== undefined && (username === undefined || !USERNAME.test(username))) {
      f.add('username', 'Username must be 2 to 50 letters, digits, ".", "_" or "-"')
    }
    const title = f.optionalText('title', 'Title', 100)
    const phone = f.optionalText('phone', 'Phone', 50)
    const timezone = f.optionalText('timezone', 'Time zone', 64)
    const bio = f.optionalText('bio', 'Bio', 1000)
    const links = socialLinks(f)
    f.check()

    const store = app.store
    if (username && [...store.users.values()].some(u => u.id !== auth.user.id && u.username.toLowerCase() === username)) {
      throw fieldProblem(409, 'username', 'Username is already taken')
    }
    if (timezone && !knownTimeZone(timezone)) throw fieldProblem(422, 'timezone', `Unknown time zone: ${timezone}`)

    const user = auth.user
    if (displayName !== undefined) user.displayName = displayName
    if (username) user.username = username
    if (title !== undefined) user.title = title
    if (phone !== undefined) user.phone = phone
    if (timezone !== undefined) user.timezone = timezone
    if (bio !== undefined) user.bio = bio
    if (links !== undefined) user.socialLinks = links
    return ok({ user: userRecord(app, user) })
  }),

  authed('POST', '/auth/avatar', async ({ app, auth, req }) => {
    const form = await readMultipart(req, AVATAR_MAX_BYTES + 64 * 1024)
    const file = form.files['file']
    if (!file || file.data.length === 0) throw badRequest('Choose a picture to upload (field "file")')
    if (file.data.length > AVATAR_MAX_BYTES) throw new HttpError(413, 'The picture exceeds the 2 MB limit')
    const mimeType = sniffImageType(file.data)
    if (!mimeType) throw badRequest('File type not allowed: use a JPEG, PNG, GIF or WebP picture')

    const id = newId()
    app.store.pictures.set(id, { id, ownerId: auth.user.id, mimeType, data: file.data, createdAt: app.clock.now() })
    setAvatar(app, auth.user, `${app.urls.api}/api/v1/pictures/${id}`)
    return ok({ user: userRecord(app, auth.user) })
  }),

  authed('DELETE', '/auth/avatar', ({ app, auth }) => {
    setAvatar(app, auth.user, null)
    return ok({ user: userRecord(app, auth.user) })
  }),

  // Pictures are addressed by unguessable ids and never change, so they are
  // public and cached for good (image elements send no token).
  open('GET', '/pictures/:id', ({ app, params }) => {
    const picture = app.store.pictures.get(params['id']!)
    if (!picture) throw notFound()
    return {
      status: 200, body: picture.data,
      headers: { 'Content-Type': picture.mimeType, 'Cache-Control': 'public, max-age=31536000, immutable', 'X-Content-Type-Options': 'nosniff' },
    }
  }),

  authed('PUT', '/auth/password', async ({ app, auth, body }) => {
    const f = new Fields(body)
    const current = f.requiredString('currentPassword', 'Current password', { trim: false })
    const next = f.newPassword('newPassword', 'New password')
    f.check()
    // 400, not 401: a 401 would make the client refresh its token and retry.
    if (!(await verifyPassword(current, auth.user.passwordHash))) throw fieldProblem(400, 'currentPassword', 'Current password is incorrect')
    if (next === current) throw fieldProblem(400, 'newPassword', 'New password must differ from the current one')
    auth.user.passwordHash = await hashPassword(next)
    // Whoever knew the old password is signed out everywhere else.
    spendEmailTokens(app, auth.user.id, ['reset-password', 'set-password'])
    endSessionsOfUser(app, auth.user.id, auth.session.id)
    return noContent()
  }),

  authed('PUT', '/auth/preferences', ({ app, auth, body }) => {
    const f = new Fields(body)
    const changes: Record<string, unknown> = {}
    for (const key of Object.keys(isPlainObject(body) ? body : {})) {
      const valid = PREFERENCES[key]
      if (!valid) f.add(key, `Unknown preference: ${key}`)
      else if (!valid(f.get(key))) f.add(key, `Invalid value for ${key}`)
      else changes[key] = f.get(key)
    }
    if (Array.isArray(changes['sidebarSectionOrder'])) {
      const order = pruneSectionOrder(app.store, auth.user.id, changes['sidebarSectionOrder'] as string[])
      if (order.filter(id => !id.startsWith(FOLDER_PREFIX)).length > SECTION_ORDER_OTHER_MAX) {
        f.add('sidebarSectionOrder', `At most ${SECTION_ORDER_OTHER_MAX} section ids besides your folders`)
      }
      changes['sidebarSectionOrder'] = order
    }
    f.check()
    Object.assign(auth.user.preferences, changes)
    return ok({ preferences: auth.user.preferences })
  }),

  authed('PUT', '/auth/locale', ({ auth, body }) => {
    const f = new Fields(body)
    const locale = f.get('locale')
    if (locale !== 'en' && locale !== 'tr') f.add('locale', 'locale must be "en" or "tr"')
    f.check()
    auth.user.locale = locale as 'en' | 'tr'
    return noContent()
  }),
]
