// The test-control API under /__test. It is mounted only in test mode: a
// server started without --test-mode answers these paths with 404.
import { GIF_PROVIDERS, type App, type DiscoveryConfig, type GifProvider } from '../app.ts'
import { appendBookmark, bookmarkRecord } from '../api/channel-bookmarks.ts'
import { reminderTarget } from '../api/reminders.ts'
import { deliverScheduled, scheduledMessageRecord } from '../api/scheduled-messages.ts'
import { messageRecord, reminderRecord, userRecord, visibleStatus } from '../api/views.ts'
import { hashPassword } from '../auth/passwords.ts'
import { badRequest, created, HttpError, noContent, notFound, ok } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'
import { Fields, jsonObject } from '../http/validate.ts'
import { isPlainObject } from '../lib/json.ts'
import { canReadConversation } from '../store/access.ts'
import { addAttachment, addMessage, addReminder, addUser } from '../store/builders.ts'
import { newId } from '../store/ids.ts'
import type { EmojiPack, Id } from '../store/types.ts'
import { SEED_NAMES, type SeedName } from '../store/seed.ts'
import { encodeEvent } from '../ws/hub.ts'
import { publishPresence } from '../ws/presence.ts'
import { noteReply } from '../store/threads.ts'
import { sendMessage } from '../ws/publish.ts'
import { accountControlRoutes } from './accounts.ts'
import { peopleControlRoutes } from './people.ts'
import type { FaultSpec } from './faults.ts'

const SEED_MAX = 20_000
// Files given by size alone are filled with zero bytes, up to this size.
const FILLER_MAX = 16 * 1024 * 1024
const MIME_TYPE = /^[\w.+-]+\/[\w.+-]+$/
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/

// `attachments` of a test message: [{filename, mimeType, sizeBytes?, bytes? (base64)}].
function readTestAttachments(value: unknown): Array<{ filename: string, mimeType: string, data: Buffer }> {
  if (value === undefined || value === null) return []
  if (!Array.isArray(value)) throw badRequest('attachments must be a list')
  return value.map((item, i) => {
    const at = `attachments[${i}]`
    if (!isPlainObject(item)) throw badRequest(`${at} must be an object`)
    const { filename, mimeType, sizeBytes, bytes } = item
    if (typeof filename !== 'string' || filename.trim() === '') throw badRequest(`${at}.filename must be a non-empty string`)
    if (typeof mimeType !== 'string' || !MIME_TYPE.test(mimeType)) throw badRequest(`${at}.mimeType must be a type like "image/png"`)
    if (sizeBytes !== undefined && !(Number.isInteger(sizeBytes) && (sizeBytes as number) >= 0)) {
      throw badRequest(`${at}.sizeBytes must be a whole number`)
    }
    if (bytes !== undefined) {
      if (typeof bytes !== 'string' || !BASE64.test(bytes.replace(/\s/g, ''))) throw badRequest(`${at}.bytes must be base64`)
      const data = Buffer.from(bytes, 'base64')
      if (sizeBytes !== undefined && sizeBytes !== data.length) throw badRequest(`${at}.sizeBytes (${sizeBytes}) differs from the bytes given (${data.length})`)
      return { filename, mimeType, data }
    }
    const size = (sizeBytes as number | undefined) ?? 0
    if (size > FILLER_MAX) throw badRequest(`${at}: give bytes, or a sizeBytes up to ${FILLER_MAX}`)
    return { filename, mimeType, data: Buffer.alloc(size) }
  })
}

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
    app.checkTimers()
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
      else if (key === 'uploadMaxBytes') {
        if (!(Number.isSafeInteger(value) && (value as number) >= 1)) throw badRequest('uploadMaxBytes must be a whole number of at least 1')
        next.uploadMaxBytes = value as number
      }
      else if (key === 'gifProvider') {
        if (!GIF_PROVIDERS.includes(value as GifProvider)) throw badRequest(`gifProvider must be one of: ${GIF_PROVIDERS.join(', ')}`)
        next.gifProvider = value as GifProvider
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

  // Holds a user's presence as if signed in elsewhere (`held` true), or lets
  // it follow their sockets alone: with none open they go offline now.
  open('POST', '/presence', ({ app, body }) => {
    const f = new Fields(body)
    const userId = f.requiredString('userId', 'userId')
    if (typeof f.get('held') !== 'boolean') f.add('held', 'held must be true or false')
    f.check()
    const user = app.store.users.get(userId)
    if (!user) throw badRequest(`Unknown user: ${userId}`)
    const before = visibleStatus(app, user)
    user.presenceHeld = f.get('held') as boolean
    const after = visibleStatus(app, user)
    if (after === 'offline' && before !== 'offline') user.lastSeenAt = app.clock.now()
    if (after !== before) publishPresence(app, user, after)
    return ok({ userId: user.id, status: after })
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
    const metadata = b['metadata'] ?? {}
    if (!isPlainObject(metadata)) throw badRequest('metadata must be an object (snake_case keys)')
    const type = b['type'] ?? 'text'
    if (type !== 'text' && type !== 'system' && type !== 'bot') throw badRequest('type must be "text", "system" or "bot"')
    const groupMentions = b['groupMentions'] ?? []
    if (!Array.isArray(groupMentions) || !groupMentions.every(g => typeof g === 'string' && g !== '')) {
      throw badRequest('groupMentions must be a list of group names')
    }
    const files = readTestAttachments(b['attachments'])
    const id = newId()
    const now = app.clock.now()
    const attachmentIds = files.map(file => addAttachment(app.store, {
      ...file, uploaderId: senderId, createdAt: now, conversationId: conversation.id, messageId: id,
    }).id)
    const message = sendMessage(app, conversation, {
      id, conversationId: conversation.id, senderId, content, createdAt: now,
      replyToId: parent?.id ?? null, isBroadcast: parent !== undefined && b['isBroadcast'] === true,
      quotedMessageId: quoted ?? null, metadata, type, groupMentions: [...new Set(groupMentions as string[])], attachmentIds,
    })
    return created({ message: messageRecord(app, message) })
  }),

  // Many replies at once for paging tests: `count` replies to a top-level
  // message, oldest first, one millisecond apart and ending now, from
  // `senderIds` in turn. They are stored quietly (no events, no activities):
  // a test that wants live replies posts them one by one above.
  open('POST', '/replies/bulk', ({ app, body }) => {
    const b = jsonObject(body)
    const parentId = optionalString(b, 'parentId')
    const parent = parentId === undefined ? undefined : app.store.messages.get(parentId)
    if (!parent || parent.deletedAt !== null || parent.replyToId !== null) throw badRequest(`Not a top-level message: ${parentId}`)
    const count = b['count']
    if (typeof count !== 'number' || !Number.isInteger(count) || count < 1 || count > 5000) throw badRequest('count must be a whole number from 1 to 5000')
    const senderIds = b['senderIds'] ?? [parent.senderId]
    const conversation = app.store.conversations.get(parent.conversationId)!
    if (!Array.isArray(senderIds) || senderIds.length === 0
      || !senderIds.every(id => typeof id === 'string' && canReadConversation(app.store, id, conversation))) {
      throw badRequest('senderIds must be a list of people who can read the conversation')
    }
    const now = app.clock.now()
    const ids: Id[] = []
    for (let i = 0; i < count; i++) {
      const reply = addMessage(app.store, {
        id: newId(), conversationId: conversation.id, senderId: senderIds[i % senderIds.length] as Id,
        content: `Reply ${i + 1}`, createdAt: now - (count - 1 - i), replyToId: parent.id,
      })
      noteReply(app.store, reply, parent)
      ids.push(reply.id)
    }
    return created({ replyIds: ids })
  }),

  // Animated emoji packs announced at GET /api/v1/emoji-packs; a reset empties them.
  open('PUT', '/emoji-packs', ({ app, body }) => {
    const packs = jsonObject(body)['packs']
    if (!Array.isArray(packs)) throw badRequest('packs must be a list')
    packs.forEach((pack, i) => {
      const valid = isPlainObject(pack) && typeof pack['type'] === 'string' && typeof pack['baseUrl'] === 'string'
        && isPlainObject(pack['emojis']) && Object.values(pack['emojis']).every(path => typeof path === 'string')
      if (!valid) throw badRequest(`packs[${i}] must be {type, baseUrl, emojis: {emoji: path}}`)
    })
    app.store.emojiPacks = packs as EmojiPack[]
    return ok({ packs: app.store.emojiPacks })
  }),

  // A long history at once: `count` messages stored straight into the
  // timeline, oldest first, `spacingMs` apart and the last at `endAt` (just
  // before now by default), from the given senders in turn (by default the
  // conversation's active human members). No events, activities or
  // follows; `markRead` moves every member's read mark past them, otherwise
  // they are unread like messages that came while everyone was away.
  open('POST', '/conversations/:id/seed', ({ app, body, params }) => {
    const b = jsonObject(body)
    const conversation = app.store.conversations.get(params['id']!)
    if (!conversation) throw badRequest(`Unknown conversation: ${params['id']}`)
    const count = b['count']
    if (!Number.isInteger(count) || (count as number) < 1 || (count as number) > SEED_MAX) {
      throw badRequest(`count must be a whole number from 1 to ${SEED_MAX}`)
    }
    const spacingMs = b['spacingMs'] ?? 1000
    if (!Number.isInteger(spacingMs) || (spacingMs as number) < 1) throw badRequest('spacingMs must be a whole number of at least 1')
    const endText = b['endAt'] ?? null
    const endAt = endText === null ? app.clock.now() - 1 : typeof endText === 'string' ? Date.parse(endText) : NaN
    if (Number.isNaN(endAt)) throw badRequest('endAt must be an ISO 8601 time')
    const template = b['content'] ?? 'Seeded message {n}'
    if (typeof template !== 'string' || template.trim() === '') throw badRequest('content must be a non-blank text ({n} is the number)')
    const given = b['senderIds'] ?? (b['senderId'] === undefined ? undefined : [b['senderId']])
    let senderIds: Id[]
    if (given === undefined) {
      senderIds = app.store.membersOfConversation(conversation.id).map(m => m.userId)
        .filter((id) => {
          const user = app.store.users.get(id)
          return user !== undefined && !user.isBot && user.deactivatedAt === null
        })
      if (senderIds.length === 0) throw badRequest('The conversation has no active members to send from; give senderIds')
    }
    else {
      if (!Array.isArray(given) || given.length === 0 || !given.every(id => typeof id === 'string')) throw badRequest('senderIds must be a list of user ids')
      senderIds = given as Id[]
      const stranger = senderIds.find(id => !canReadConversation(app.store, id, conversation))
      if (stranger !== undefined) throw badRequest(`${stranger} cannot read ${conversation.id}`)
    }
    const n = count as number
    const messageIds: Id[] = []
    for (let i = 0; i < n; i++) {
      const message = addMessage(app.store, {
        conversationId: conversation.id, senderId: senderIds[i % senderIds.length]!,
        content: template.replaceAll('{n}', String(i + 1)), createdAt: endAt - (n - 1 - i) * (spacingMs as number),
      })
      messageIds.push(message.id)
    }
    if (b['markRead'] === true) {
      for (const m of app.store.membersOfConversation(conversation.id)) m.lastReadAt = Math.max(m.lastReadAt ?? -Infinity, endAt)
    }
    return created({ count: n, messageIds })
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

  // A channel bookmark stored as given, without the address checks of the
  // REST route: what another client or an older server may have left (a
  // "javascript:" link, say), for tests of how the app shows it.
  open('POST', '/conversations/:id/bookmarks', ({ app, body, params }) => {
    const conversation = app.store.conversations.get(params['id']!)
    if (!conversation) throw notFound('Conversation not found')
    const b = jsonObject(body)
    const text = (name: string) => (typeof b[name] === 'string' ? b[name] : null)
    if (text('title') === null || text('url') === null) throw badRequest('title and url must be text')
    const type = b['type'] === 'file' ? 'file' : 'link'
    const createdById = text('userId') ?? conversation.createdById
    const bookmark = appendBookmark(app, conversation.id, { title: text('title')!, url: text('url')!, emoji: text('emoji'), type, createdById })
    return created({ bookmark: bookmarkRecord(bookmark) })
  }),

  // Every user's scheduled messages, soonest first.
  open('GET', '/scheduled-messages', ({ app }) => ok({
    scheduledMessages: [...app.store.scheduledMessages.values()]
      .sort((a, b) => a.scheduledAt - b.scheduledAt)
      .map(s => ({ ...scheduledMessageRecord(app, s), userId: s.userId })),
  })),
  // Sends one scheduled message (`id`), or all of them, now, without moving
  // the clock. Answers the messages that went out (those whose author may no
  // longer post there are dropped, as when they fall due).
  open('POST', '/scheduled-messages/deliver', ({ app, body }) => {
    const id = optionalString(jsonObject(body), 'id')
    const chosen = id === undefined ? [...app.store.scheduledMessages.values()] : [app.store.scheduledMessages.get(id)]
    if (chosen.some(s => s === undefined)) throw new HttpError(404, `Unknown scheduled message: ${id}`)
    const sent = chosen.sort((a, b) => a!.scheduledAt - b!.scheduledAt).map(s => deliverScheduled(app, s!)).filter(m => m !== null)
    app.checkTimers()
    return ok({ messages: sent.map(m => messageRecord(app, m)) })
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
  ...peopleControlRoutes,
]

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', '*']

function faultSpec(b: Record<string, unknown>): FaultSpec {
  const method = typeof b['method'] === 'string' ? b['method'].toUpperCase() : ''
  if (!METHODS.includes(method)) throw badRequest(`method must be one of ${METHODS.join(', ')}`)
  const path = b['path']
  if (typeof path !== 'string' || !(path.startsWith('/') || path === '*')) throw badRequest('path must start with "/", or be "*"')
  const spec: FaultSpec = { method, path }
  const { status, delayMs, hold, times, afterRoute, drop } = b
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
  for (const [name, value] of [['afterRoute', afterRoute], ['drop', drop]] as const) {
    if (value === undefined) continue
    if (typeof value !== 'boolean') throw badRequest(`${name} must be true or false`)
    spec[name] = value
  }
  if (spec.afterRoute && path === '/ws') throw badRequest('afterRoute applies to API paths, not "/ws"')
  if (spec.drop && spec.status !== undefined) throw badRequest('Give status or drop, not both')
  if (spec.status === undefined && !spec.delayMs && !spec.hold && !spec.drop) throw badRequest('Give at least one of status, delayMs, hold or drop')
  return spec
}
