// The test-control API under /__test. It is mounted only in test mode: a
// server started without --test-mode answers these paths with 404.
import type { App, DiscoveryConfig } from '../app.ts'
import { reminderTarget } from '../api/reminders.ts'
import { messageRecord, reminderRecord, userRecord } from '../api/views.ts'
import { hashPassword } from '../auth/passwords.ts'
import { badRequest, created, HttpError, noContent, ok } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'
import { Fields, jsonObject } from '../http/validate.ts'
import { isPlainObject } from '../lib/json.ts'
import { canReadConversation } from '../store/access.ts'
import { addReminder, addUser } from '../store/builders.ts'
import { SEED_NAMES, type SeedName } from '../store/seed.ts'
import { encodeEvent } from '../ws/hub.ts'
import { sendMessage } from '../ws/publish.ts'
import { accountControlRoutes } from './accounts.ts'
import type { FaultSpec } from './faults.ts'

function clockState(app: App) {
  return { now: app.clock.iso(), offsetMs: app.clock.offsetMs }
}

function optionalString(body: Record<string, unknown>, field: string): string | undefined {
  const value = body[field]
  if (value === undefined || value === null) return undefined
  if (typeof value !== 'string' || value === '') throw badRequest(`${field} must be a non-empty string`)
  return value
}

function positiveSeconds(value: unknown, field: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) {
    throw badRequest(`${field} must be a positive number of seconds`)
  }
  return value
}

const DISCOVERY_SWITCHES = ['infoJson', 'wellKnown', 'metaTag', 'pageLink'] as const

function discoveryPatch(value: unknown): Partial<DiscoveryConfig> {
  if (!isPlainObject(value)) throw badRequest('discovery must be an object')
  const patch: Partial<DiscoveryConfig> = {}
  for (const [key, v] of Object.entries(value)) {
    if ((DISCOVERY_SWITCHES as readonly string[]).includes(key)) {
      if (typeof v !== 'boolean') throw badRequest(`discovery.${key} must be a boolean`)
      patch[key as (typeof DISCOVERY_SWITCHES)[number]] = v
    }
    else if (key === 'member') {
      if (v !== 'api' && v !== 'apiUrl') throw badRequest('discovery.member must be "api" or "apiUrl"')
      patch.member = v
    }
    else if (key === 'apiUrl') {
      if (v !== null && typeof v !== 'string') throw badRequest('discovery.apiUrl must be a string or null')
      patch.apiUrl = v
    }
    else {
      throw badRequest(`Unknown discovery setting: ${key}`)
    }
  }
  return patch
}

export const testRoutes: Route[] = [
  open('POST', '/reset', ({ app, body }) => {
    const seed = jsonObject(body)['seed'] ?? undefined
    if (seed !== undefined && !SEED_NAMES.includes(seed as SeedName)) {
      throw badRequest(`seed must be one of: ${SEED_NAMES.join(', ')}`)
    }
    app.reset(seed as SeedName | undefined)
    return noContent()
  }),

  // Status document overrides: each PATCH is a JSON merge patch over the
  // current document (null removes a member); DELETE drops the overrides.
  open('GET', '/status', ({ app }) => ok(app.status())),
  open('PATCH', '/status', ({ app, body }) => {
    if (!isPlainObject(body)) throw badRequest('Expected a JSON object (a merge patch)')
    app.statusPatches.push(body)
    return ok(app.status())
  }),
  open('DELETE', '/status', ({ app }) => {
    app.resetStatus()
    return ok(app.status())
  }),

  open('GET', '/clock', ({ app }) => ok(clockState(app))),
  open('POST', '/clock', ({ app, body }) => {
    const b = jsonObject(body)
    const given = (['offsetMs', 'advanceMs', 'now'] as const).filter(k => b[k] !== undefined)
    if (given.length !== 1) throw badRequest('Give exactly one of offsetMs, advanceMs or now')
    const key = given[0]!
    const value = b[key]
    if (key === 'now') {
      const at = typeof value === 'string' ? Date.parse(value) : NaN
      if (Number.isNaN(at)) throw badRequest('now must be an ISO 8601 time')
      app.clock.offsetMs = at - Date.now()
    }
    else {
      if (typeof value !== 'number' || !Number.isFinite(value)) throw badRequest(`${key} must be a number`)
      app.clock.offsetMs = key === 'offsetMs' ? value : app.clock.offsetMs + value
    }
    // Whatever fell due on the moved clock happens now.
    app.reminderTimer.check()
    return ok(clockState(app))
  }),

  open('GET', '/config', ({ app }) => ok(app.config)),
  open('PATCH', '/config', ({ app, body }) => {
    const b = jsonObject(body)
    const next = { ...app.config, discovery: { ...app.config.discovery } }
    for (const [key, value] of Object.entries(b)) {
      if (key === 'accessTokenTtlSeconds' || key === 'refreshTokenTtlSeconds') next[key] = positiveSeconds(value, key)
      else if (key === 'discovery') Object.assign(next.discovery, discoveryPatch(value))
      else if (key === 'truncateMessagesAbove') {
        if (value !== null && !(typeof value === 'number' && Number.isInteger(value) && value >= 0)) {
          throw badRequest('truncateMessagesAbove must be a whole number or null')
        }
        next.truncateMessagesAbove = value
      }
      else if (key === 'answerPings') {
        if (typeof value !== 'boolean') throw badRequest('answerPings must be true or false')
        next.answerPings = value
      }
      else throw badRequest(`Unknown setting: ${key}`)
    }
    app.config = next
    return ok(app.config)
  }),

  // Pushes an event to open sockets: {event, payload} goes out in the normal
  // framing, {frame} is sent as the exact text. Target with userId and/or
  // conversationId (subscribers); neither means every connection.
  open('POST', '/ws/events', ({ app, body }) => {
    const b = jsonObject(body)
    const target = { userId: optionalString(b, 'userId'), conversationId: optionalString(b, 'conversationId') }
    const frame = optionalString(b, 'frame')
    const event = optionalString(b, 'event')
    if ((frame === undefined) === (event === undefined)) throw badRequest('Give either event (with payload) or frame')
    const text = frame ?? encodeEvent(event!, b['payload'] ?? {})
    return ok({ delivered: app.hub.sendFrame(app.hub.select(target), text) })
  }),
  open('GET', '/ws/connections', ({ app }) => ok({
    connections: app.hub.list().map(c => ({
      id: c.id, userId: c.userId, sessionId: c.sessionId, subscriptions: [...c.subscriptions],
    })),
  })),
  open('POST', '/ws/close', ({ app, body }) => {
    const b = jsonObject(body)
    const code = b['code'] ?? 1000
    if (typeof code !== 'number' || !(code === 1000 || (code >= 3000 && code <= 4999))) {
      throw badRequest('code must be 1000 or 3000-4999')
    }
    const reason = typeof b['reason'] === 'string' ? b['reason'] : ''
    const targets = app.hub.select({ userId: optionalString(b, 'userId'), conversationId: optionalString(b, 'conversationId') })
    return ok({ closed: app.hub.close(targets, code, reason) })
  }),

  open('GET', '/mails', ({ app, query }) => {
    const to = query.get('to')?.toLowerCase()
    const kind = query.get('kind')
    const mails = app.store.mails.filter(m => (to === undefined || m.to.toLowerCase() === to) && (kind === null || m.kind === kind))
    return ok({ mails: mails.map(m => ({ ...m, createdAt: app.clock.iso(m.createdAt) })) })
  }),
  open('DELETE', '/mails', ({ app }) => {
    app.store.mails.length = 0
    return noContent()
  }),

  // A ready-made account, for worlds seeded empty or tests that need a
  // fresh user without going through registration.
  open('POST', '/users', async ({ app, body }) => {
    const f = new Fields(body)
    const email = f.requiredString('email', 'email')
    const password = f.requiredString('password', 'password', { trim: false })
    const displayName = f.requiredString('displayName', 'displayName')
    f.check()
    const b = jsonObject(body)
    const roles = b['roles']
    if (roles !== undefined && !(Array.isArray(roles) && roles.every(r => typeof r === 'string'))) {
      throw badRequest('roles must be a list of strings')
    }
    if (app.store.userByEmail(email)) throw new HttpError(409, 'Email is already registered')
    const user = addUser(app.store, app.clock.now(), {
      email, displayName, passwordHash: await hashPassword(password),
      ...(roles ? { roles: roles as string[] } : {}),
      emailVerified: b['emailVerified'] !== false,
    })
    return created({ user: userRecord(app, user) })
  }),

  // A message from anyone who may read the conversation, stored and pushed
  // as a sent one would be. With `parentId` (or `replyToId`) it is a reply
  // in that thread, and the conversation may be left out.
  open('POST', '/messages', ({ app, body }) => {
    const f = new Fields(body)
    const senderId = f.requiredString('senderId', 'senderId')
    const content = f.requiredString('content', 'content', { trim: false })
    f.check()
    const b = jsonObject(body)
    const parentId = optionalString(b, 'parentId') ?? optionalString(b, 'replyToId')
    const parent = parentId === undefined ? undefined : app.store.messages.get(parentId)
    if (parentId !== undefined && (!parent || parent.deletedAt !== null || parent.replyToId !== null)) {
      throw badRequest(`Not a top-level message: ${parentId}`)
    }
    const conversationId = optionalString(b, 'conversationId') ?? parent?.conversationId
    if (conversationId === undefined) throw badRequest('conversationId is required')
    const conversation = app.store.conversations.get(conversationId)
    if (!conversation) throw badRequest(`Unknown conversation: ${conversationId}`)
    if (parent && parent.conversationId !== conversation.id) throw badRequest(`${parentId} is not in ${conversationId}`)
    if (!canReadConversation(app.store, senderId, conversation)) throw badRequest(`${senderId} cannot read ${conversationId}`)
    const quoted = optionalString(b, 'quotedMessageId')
    if (quoted !== undefined && app.store.messages.get(quoted)?.conversationId !== conversation.id) {
      throw badRequest(`${quoted} is not a message of ${conversationId}`)
    }
    const message = sendMessage(app, conversation, {
      conversationId: conversation.id, senderId, content, createdAt: app.clock.now(),
      replyToId: parent?.id ?? null, isBroadcast: parent !== undefined && b['isBroadcast'] === true,
      quotedMessageId: quoted ?? null,
    })
    return created({ message: messageRecord(app, message) })
  }),

  // A reminder for anyone, due at any time (a past one fires at once).
  open('POST', '/reminders', ({ app, body }) => {
    const f = new Fields(body)
    const userId = f.requiredString('userId', 'userId')
    const content = f.requiredString('content', 'content')
    f.check()
    const b = jsonObject(body)
    const remindAt = typeof b['remindAt'] === 'string' ? Date.parse(b['remindAt']) : NaN
    if (Number.isNaN(remindAt)) throw badRequest('remindAt must be an ISO 8601 time')
    if (!app.store.users.has(userId)) throw badRequest(`Unknown user: ${userId}`)
    const target = reminderTarget(app, userId, b['messageId'], b['conversationId'])
    const reminder = addReminder(app.store, { userId, content, remindAt, ...target, createdAt: app.clock.now() })
    app.reminderTimer.check()
    return created({ reminder: reminderRecord(app, app.store.reminders.get(reminder.id)!) })
  }),

  // Faults on API routes (and "/ws" for the socket handshake), see faults.ts.
  open('POST', '/faults', ({ app, body }) => created({ id: app.faults.add(faultSpec(jsonObject(body))) })),
  open('GET', '/faults', ({ app }) => ok({ faults: app.faults.list() })),
  open('POST', '/faults/:id/release', ({ app, params }) => {
    const released = app.faults.release(params['id']!)
    if (released === null) throw new HttpError(404, 'Unknown fault')
    return ok({ released })
  }),
  open('DELETE', '/faults', ({ app }) => {
    app.faults.clear()
    return noContent()
  }),

  ...accountControlRoutes,
]

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', '*']

function faultSpec(b: Record<string, unknown>): FaultSpec {
  const method = typeof b['method'] === 'string' ? b['method'].toUpperCase() : ''
  if (!METHODS.includes(method)) throw badRequest(`method must be one of ${METHODS.join(', ')}`)
  const path = b['path']
  if (typeof path !== 'string' || !(path.startsWith('/') || path === '*')) throw badRequest('path must start with "/", or be "*"')
  const spec: FaultSpec = { method, path }
  const { status, delayMs, hold, times } = b
  if (status !== undefined) {
    if (!Number.isInteger(status) || (status as number) < 200 || (status as number) > 599) throw badRequest('status must be a whole number from 200 to 599')
    spec.status = status as number
  }
  if (b['body'] !== undefined) spec.body = b['body']
  if (delayMs !== undefined) {
    if (typeof delayMs !== 'number' || !Number.isFinite(delayMs) || delayMs < 0) throw badRequest('delayMs must be a number of at least 0')
    spec.delayMs = delayMs
  }
  if (hold !== undefined) {
    if (typeof hold !== 'boolean') throw badRequest('hold must be true or false')
    spec.hold = hold
  }
  if (times !== undefined) {
    if (!Number.isInteger(times) || (times as number) < 1) throw badRequest('times must be a whole number of at least 1')
    spec.times = times as number
  }
  if (spec.status === undefined && !spec.delayMs && !spec.hold) throw badRequest('Give at least one of status, delayMs or hold')
  return spec
}
