// Conversations of a workspace: the user's list, creating channels and
// direct or group conversations, one conversation and its settings,
// joining, leaving, archiving and deleting, browsing public channels, the
// user's own flags (mute, urgent, notification level, welcome seen) and the
// channel picture.
import type { App } from '../app.ts'
import { readMultipart } from '../http/multipart.ts'
import { badRequest, created, fieldProblem, forbidden, HttpError, noContent, notFound, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { sniffImageType } from '../lib/images.ts'
import { canReadConversation } from '../store/access.ts'
import { sheetSummary } from '../store/channel-types.ts'
import { addConversation, joinConversation } from '../store/builders.ts'
import { channelPermissions, deleteConversation, findDirect, type ChannelPermissions } from '../store/conversations.ts'
import { newId } from '../store/ids.ts'
import { pairKey } from '../store/store.ts'
import type { Conversation, ConversationMember, Id, NotificationLevel, Workspace } from '../store/types.ts'
import { announceConversation, publishConversationUpdate } from '../ws/publish.ts'
import { ACCENT_HUES, conversationDetail, conversationRecord } from './conversation-views.ts'
import { AVATAR_MAX_BYTES } from './profile.ts'
import { isWorkspaceAdmin, membership } from './workspaces.ts'

const NAME_MAX = 80
const TOPIC_MAX = 250
const DESCRIPTION_MAX = 1000
const WELCOME_MAX = 4000
const EMOJI_MAX = 32
const LEVELS: readonly NotificationLevel[] = ['all', 'mentions', 'nothing']
const BROWSE_DEFAULT = 50
const BROWSE_MAX = 200

// The conversation of the path if the user may read it. Anything else,
// including a conversation of a workspace the user left or an archived
// workspace, is the same 404 as one that does not exist.
export function readable({ app, auth, params }: AuthedContext): Conversation {
  const conversation = app.store.conversations.get(params['id']!)
  const workspace = conversation ? app.store.workspaces.get(conversation.workspaceId) : undefined
  if (!conversation || !workspace || workspace.archivedAt !== null || !canReadConversation(app.store, auth.user.id, conversation)) {
    throw notFound('Conversation not found')
  }
  return conversation
}

// A conversation the user has joined (readers of a public channel who have
// not joined get 403: they can see it, but have nothing to change there).
export function joined(ctx: AuthedContext): { conversation: Conversation, member: ConversationMember } {
  const conversation = readable(ctx)
  const member = ctx.app.store.conversationMember(conversation.id, ctx.auth.user.id)
  if (!member) throw forbidden('Join the conversation first')
  return { conversation, member }
}

export function permitted(ctx: AuthedContext, what: keyof ChannelPermissions, refusal: string): Conversation {
  const conversation = readable(ctx)
  if (!channelPermissions(ctx.app.store, ctx.auth.user.id, conversation)[what]) throw forbidden(refusal)
  return conversation
}

// Channel names are unique in a workspace whatever their case; archived
// channels keep theirs.
function nameTaken(app: App, workspaceId: Id, name: string, except?: Id): boolean {
  const wanted = name.toLocaleLowerCase()
  return app.store.conversationsOfWorkspace(workspaceId)
    .some(c => c.type === 'channel' && c.id !== except && c.name?.toLocaleLowerCase() === wanted)
}

function readHue(f: Fields): number | null | undefined {
  const hue = f.get('accentHue')
  if (hue === undefined || hue === null) return hue
  if (typeof hue !== 'number' || !ACCENT_HUES.includes(hue)) {
    f.add('accentHue', 'Accent hue must be null (automatic) or one of the offered hues')
    return undefined
  }
  return hue
}

function readEmoji(f: Fields): string | null | undefined {
  return f.optionalText('iconEmoji', 'Icon emoji', EMOJI_MAX)
}

function readKind(f: Fields): 'chat' | 'feed' | undefined {
  const kind = f.get('kind')
  if (kind === undefined) return undefined
  if (kind !== 'chat' && kind !== 'feed') {
    f.add('kind', 'Kind must be "chat" or "feed"')
    return undefined
  }
  return kind
}

function readBoolean(f: Fields, field: string, label: string): boolean | undefined {
  const value = f.get(field)
  if (value === undefined) return undefined
  if (typeof value !== 'boolean') {
    f.add(field, `${label} must be true or false`)
    return undefined
  }
  return value
}

function idList(value: unknown): Id[] | null {
  if (value === undefined || value === null) return []
  if (!Array.isArray(value) || !value.every(id => typeof id === 'string')) return null
  return [...new Set(value as string[])]
}

// Other people named for a new conversation must be active members of the
// workspace.
function checkPeople(app: App, workspace: Workspace, ids: Id[]): void {
  for (const id of ids) {
    const user = app.store.users.get(id)
    if (!user || !app.store.workspaceMember(workspace.id, id)) {
      throw fieldProblem(400, 'memberIds', `Not a member of this workspace: ${id}`)
    }
    if (user.deactivatedAt !== null) throw fieldProblem(400, 'memberIds', `${user.displayName}'s account is deactivated`)
  }
}

function createChannel(ctx: AuthedContext, workspace: Workspace, f: Fields, others: Id[]) {
  const { app, auth } = ctx
  const wsMember = app.store.workspaceMember(workspace.id, auth.user.id)!
  if (!isWorkspaceAdmin(wsMember)) throw forbidden('Only workspace admins can create channels')
  const name = f.requiredString('name', 'Channel name', { maxLength: NAME_MAX })
  const isPrivate = readBoolean(f, 'isPrivate', 'Private') ?? false
  const kind = readKind(f) ?? 'chat'
  const accentHue = readHue(f) ?? null
  const iconEmoji = readEmoji(f) ?? null
  const topic = f.optionalText('topic', 'Topic', TOPIC_MAX) ?? null
  const description = f.optionalText('description', 'Description', DESCRIPTION_MAX) ?? null
  f.check()
  if (nameTaken(app, workspace.id, name)) throw fieldProblem(409, 'name', `A channel named "${name}" already exists`)
  checkPeople(app, workspace, others)
  const conversation = addConversation(app.store, app.clock.now(), {
    workspaceId: workspace.id, type: 'channel', name, createdById: auth.user.id, memberIds: others,
    isPrivate, kind, iconEmoji, topic, description,
  })
  conversation.accentHue = accentHue
  return conversation
}

// A direct conversation with one other person, or with oneself when nobody
// else is named; an existing one for the same pair is handed back.
function createDirect(ctx: AuthedContext, workspace: Workspace, others: Id[]): { conversation: Conversation, isNew: boolean } {
  const { app, auth } = ctx
  if (others.length > 1) throw fieldProblem(400, 'memberIds', 'A direct conversation is with one other person; start a group for more')
  checkPeople(app, workspace, others)
  const pair = [auth.user.id, ...others]
  const existing = findDirect(app.store, workspace.id, pair)
  if (existing) return { conversation: existing, isNew: false }
  const conversation = addConversation(app.store, app.clock.now(), {
    workspaceId: workspace.id, type: 'direct', createdById: auth.user.id, memberIds: others,
  })
  return { conversation, isNew: true }
}

function createGroup(ctx: AuthedContext, workspace: Workspace, f: Fields, others: Id[]): Conversation {
  const { app, auth } = ctx
  const name = f.optionalText('name', 'Group name', NAME_MAX) ?? null
  f.check()
  if (others.length < 2) throw fieldProblem(400, 'memberIds', 'A group needs at least two other people')
  checkPeople(app, workspace, others)
  return addConversation(app.store, app.clock.now(), {
    workspaceId: workspace.id, type: 'group', name, createdById: auth.user.id, memberIds: others,
  })
}

// Removes a member and ends their sockets' subscriptions at once.
export function dropMember(app: App, conversation: Conversation, userId: Id): void {
  app.store.conversationMembers.delete(pairKey(conversation.id, userId))
  app.hub.unsubscribe(conversation.id, userId)
}

const PICTURE_PATH = /\/api\/v1\/pictures\/([0-9a-f-]{36})$/

function setConversationAvatar(app: App, conversation: Conversation, url: string | null): void {
  const old = conversation.avatarUrl ? PICTURE_PATH.exec(conversation.avatarUrl) : null
  if (old) app.store.pictures.delete(old[1]!)
  conversation.avatarUrl = url
  app.hub.toConversation(conversation.id, 'conversation_avatar_update', { conversationId: conversation.id, avatarUrl: url })
}

function browseLimit(text: string | null): number {
  if (text === null || text === '') return BROWSE_DEFAULT
  const n = Number(text)
  if (!Number.isInteger(n) || n < 1) throw badRequest('limit must be a positive whole number')
  return Math.min(n, BROWSE_MAX)
}

export const conversationRoutes: Route[] = [
  // The conversations the user belongs to, archived ones included (marked).
  authed('GET', '/workspaces/:ws/conversations', (ctx) => {
    const { workspace } = membership(ctx)
    const store = ctx.app.store
    const mine = store.conversationsOfWorkspace(workspace.id)
      .filter(c => store.conversationMember(c.id, ctx.auth.user.id) !== undefined)
      .sort((a, b) => a.createdAt - b.createdAt || a.slug.localeCompare(b.slug))
    return ok({ conversations: mine.map(c => conversationRecord(ctx.app, c, ctx.auth.user.id)) })
  }),

  authed('POST', '/workspaces/:ws/conversations', (ctx) => {
    const { workspace } = membership(ctx)
    const f = new Fields(ctx.body)
    const type = f.get('type') ?? 'channel'
    const memberIds = idList(f.get('memberIds'))
    if (memberIds === null) throw fieldProblem(400, 'memberIds', 'memberIds must be a list of user ids')
    const others = memberIds.filter(id => id !== ctx.auth.user.id)
    let conversation: Conversation
    let isNew = true
    if (type === 'channel') conversation = createChannel(ctx, workspace, f, others)
    else if (type === 'direct') ({ conversation, isNew } = createDirect(ctx, workspace, others))
    else if (type === 'group') conversation = createGroup(ctx, workspace, f, others)
    else throw fieldProblem(400, 'type', 'Type must be "channel", "direct" or "group"')
    const record = { conversation: conversationRecord(ctx.app, conversation, ctx.auth.user.id) }
    if (!isNew) return ok(record)
    announceConversation(ctx.app, conversation.id, ctx.app.store.membersOfConversation(conversation.id).map(m => m.userId))
    return created(record)
  }),

  authed('GET', '/conversations/:id', ctx =>
    ok({ conversation: conversationDetail(ctx.app, readable(ctx), ctx.auth.user.id) })),

  authed('PUT', '/conversations/:id', (ctx) => {
    const conversation = permitted(ctx, 'canManage', 'Only channel admins can change this conversation')
    const { app } = ctx
    const f = new Fields(ctx.body)
    const isChannel = conversation.type === 'channel'
    let name: string | null | undefined
    // Direct conversations never get here: nobody manages them.
    if (f.has('name')) {
      name = isChannel ? f.requiredString('name', 'Channel name', { maxLength: NAME_MAX }) : f.optionalText('name', 'Group name', NAME_MAX)
    }
    const topic = f.optionalText('topic', 'Topic', TOPIC_MAX)
    const description = f.optionalText('description', 'Description', DESCRIPTION_MAX)
    const isPrivate = readBoolean(f, 'isPrivate', 'Private')
    if (isPrivate === false && !isChannel) f.add('isPrivate', 'Only channels can be public')
    const kind = readKind(f)
    if (kind !== undefined && !isChannel) f.add('kind', 'Only channels have a kind')
    const posting = f.get('postingPermission')
    if (posting !== undefined && posting !== 'everyone' && posting !== 'admins_only') {
      f.add('postingPermission', 'Posting permission must be "everyone" or "admins_only"')
    }
    const accentHue = readHue(f)
    const iconEmoji = readEmoji(f)
    const welcome = f.optionalText('welcomeMessage', 'Welcome message', WELCOME_MAX)
    const ownerId = f.get('ownerId')
    if (ownerId !== undefined && (typeof ownerId !== 'string' || !app.store.conversationMember(conversation.id, ownerId))) {
      f.add('ownerId', 'The owner must be a member of the conversation')
    }
    f.check()
    if (typeof name === 'string' && nameTaken(app, conversation.workspaceId, name, conversation.id)) {
      throw fieldProblem(409, 'name', `A channel named "${name}" already exists`)
    }
    // The slug stays: links to the old name keep working.
    if (name !== undefined) conversation.name = name
    if (topic !== undefined) conversation.topic = topic
    if (description !== undefined) conversation.description = description
    if (isPrivate !== undefined) conversation.isPrivate = isPrivate
    if (kind !== undefined) conversation.kind = kind
    if (posting !== undefined) conversation.postingPermission = posting as 'everyone' | 'admins_only'
    if (accentHue !== undefined) conversation.accentHue = accentHue
    if (iconEmoji !== undefined) conversation.iconEmoji = iconEmoji
    if (welcome !== undefined && welcome !== conversation.welcomeMessage) {
      conversation.welcomeMessage = welcome
      // A new text is news for everyone again.
      if (welcome !== null) for (const m of app.store.membersOfConversation(conversation.id)) m.welcomeSeenAt = null
    }
    if (typeof ownerId === 'string') conversation.ownerId = ownerId
    publishConversationUpdate(app, conversation)
    return ok({ conversation: conversationDetail(app, conversation, ctx.auth.user.id) })
  }),

  // Nothing is announced; subscribers simply stop hearing from it.
  authed('DELETE', '/conversations/:id', (ctx) => {
    const conversation = readable(ctx)
    if (ctx.app.store.workspaceMember(conversation.workspaceId, ctx.auth.user.id)?.role !== 'owner') {
      throw forbidden('Only the workspace owner can delete conversations')
    }
    deleteConversation(ctx.app.store, conversation)
    ctx.app.hub.unsubscribe(conversation.id)
    return noContent()
  }),

  // Guests stay in the channels they were let into; private, direct and
  // group conversations are not found by those outside them.
  authed('POST', '/conversations/:id/join', (ctx) => {
    const { app, auth, params } = ctx
    const target = app.store.conversations.get(params['id']!)
    const wsMember = target ? app.store.workspaceMember(target.workspaceId, auth.user.id) : undefined
    if (target && wsMember?.role === 'guest' && !app.store.conversationMember(target.id, auth.user.id)) {
      throw forbidden('Guests can only use the channels they were invited to')
    }
    const conversation = readable(ctx)
    if (!app.store.conversationMember(conversation.id, auth.user.id)) {
      if (conversation.archivedAt !== null) throw forbidden('This channel is archived')
      joinConversation(app.store, app.clock.now(), conversation.id, auth.user.id, 'member')
      announceConversation(app, conversation.id, [auth.user.id])
    }
    return ok({ conversation: conversationRecord(app, conversation, auth.user.id) })
  }),

  authed('POST', '/conversations/:id/leave', (ctx) => {
    const { conversation } = joined(ctx)
    if (conversation.type === 'direct') throw badRequest('Direct conversations cannot be left')
    dropMember(ctx.app, conversation, ctx.auth.user.id)
    return noContent()
  }),

  authed('POST', '/conversations/:id/archive', ctx => archive(ctx, true)),
  authed('POST', '/conversations/:id/unarchive', ctx => archive(ctx, false)),

  authed('PUT', '/conversations/:id/notification-preference', (ctx) => {
    const { member } = joined(ctx)
    const f = new Fields(ctx.body)
    const level = f.get('level')
    if (!LEVELS.includes(level as NotificationLevel)) f.add('level', 'Level must be "all", "mentions" or "nothing"')
    f.check()
    member.notificationLevel = level as NotificationLevel
    return noContent()
  }),

  authed('PUT', '/conversations/:id/mute', ctx => flag(ctx, 'mute', 'isMuted')),
  authed('PUT', '/conversations/:id/urgent', ctx => flag(ctx, 'urgent', 'isUrgent')),

  authed('POST', '/conversations/:id/welcome/seen', (ctx) => {
    const { member } = joined(ctx)
    member.welcomeSeenAt ??= ctx.app.clock.now()
    return noContent()
  }),

  authed('POST', '/conversations/:id/avatar', async (ctx) => {
    const conversation = permitted(ctx, 'canManage', 'Only channel admins can change the picture')
    const form = await readMultipart(ctx.req, AVATAR_MAX_BYTES + 64 * 1024)
    const file = form.files['file']
    if (!file || file.data.length === 0) throw badRequest('Choose a picture to upload (field "file")')
    if (file.data.length > AVATAR_MAX_BYTES) throw new HttpError(413, 'The picture exceeds the 2 MB limit')
    const mimeType = sniffImageType(file.data)
    if (!mimeType) throw badRequest('File type not allowed: use a JPEG, PNG, GIF or WebP picture')
    const id = newId()
    ctx.app.store.pictures.set(id, { id, ownerId: ctx.auth.user.id, mimeType, data: file.data, createdAt: ctx.app.clock.now() })
    setConversationAvatar(ctx.app, conversation, `${ctx.app.urls.api}/api/v1/pictures/${id}`)
    return ok({ conversation: conversationDetail(ctx.app, conversation, ctx.auth.user.id) })
  }),

  authed('DELETE', '/conversations/:id/avatar', (ctx) => {
    const conversation = permitted(ctx, 'canManage', 'Only channel admins can change the picture')
    setConversationAvatar(ctx.app, conversation, null)
    return ok({ conversation: conversationDetail(ctx.app, conversation, ctx.auth.user.id) })
  }),

  // Public live channels, or for a guest the ones they were let into.
  authed('GET', '/workspaces/:ws/channels/browse', (ctx) => {
    const { workspace, member } = membership(ctx)
    const store = ctx.app.store
    const search = (ctx.query.get('search') ?? '').trim().toLocaleLowerCase()
    const ownerId = ctx.query.get('ownerId') ?? ''
    const limit = browseLimit(ctx.query.get('limit'))
    const channels = store.conversationsOfWorkspace(workspace.id)
      .filter(c => c.type === 'channel' && !c.isPrivate && c.archivedAt === null)
      .filter(c => member.role !== 'guest' || store.conversationMember(c.id, ctx.auth.user.id) !== undefined)
      .filter(c => search === '' || [c.name ?? '', c.topic ?? ''].some(t => t.toLocaleLowerCase().includes(search)))
      .filter(c => ownerId === '' || c.ownerId === ownerId)
      .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''))
      .slice(0, limit)
    return ok({
      channels: channels.map(c => ({
        id: c.id,
        name: c.name,
        slug: c.slug,
        topic: c.topic,
        description: c.description,
        iconEmoji: c.iconEmoji,
        ownerId: c.ownerId,
        memberCount: store.membersOfConversation(c.id).length,
        isMember: store.conversationMember(c.id, ctx.auth.user.id) !== undefined,
        pluginType: sheetSummary(c.pluginType),
      })),
    })
  }),

  // The user's explicit levels; conversations without one follow the
  // workspace default.
  authed('GET', '/notification-preferences', ({ app, auth }) => {
    const preferences = [...app.store.conversationMembers.values()]
      .filter(m => m.userId === auth.user.id && m.notificationLevel !== null && app.store.conversations.has(m.conversationId))
      .map(m => ({ conversationId: m.conversationId, level: m.notificationLevel }))
    return ok({ preferences })
  }),

  authed('GET', '/workspaces/:ws/default-notification', ctx =>
    ok({ defaultNotificationLevel: membership(ctx).member.defaultNotificationLevel })),
]

function archive(ctx: AuthedContext, archived: boolean) {
  const conversation = permitted(ctx, 'canArchive', 'Only channel admins can archive this conversation')
  const now = ctx.app.clock.now()
  if (archived) conversation.archivedAt ??= now
  else conversation.archivedAt = null
  publishConversationUpdate(ctx.app, conversation)
  return ok({ conversation: conversationDetail(ctx.app, conversation, ctx.auth.user.id) })
}

function flag(ctx: AuthedContext, field: 'mute' | 'urgent', key: 'isMuted' | 'isUrgent') {
  const { member } = joined(ctx)
  const value = new Fields(ctx.body).get(field)
  if (typeof value !== 'boolean') throw fieldProblem(400, field, `${field} must be true or false`)
  member[key] = value
  return noContent()
}
