// Factories that fill in every default of a record in one place. The seed,
// the test-control API and the REST handlers that create things use them.
import { slugify, uniqueSlug } from '../lib/slug.ts'
import { newId, newSecret } from './ids.ts'
import { pairKey, type Store } from './store.ts'
import type {
  Activity, ActivityType, Attachment, Availability, ChannelRole, Conversation, ConversationKind, ConversationMember, ConversationType,
  CustomEmoji, Id, Invite, MentionGroup, Message, MessageFormat, MessageType, Millis, PostingPermission, Reaction, Reminder,
  ScheduledMessage, User, Workspace, WorkspaceMember, WorkspaceRole,
} from './types.ts'

export interface NewUser {
  id?: Id
  email: string
  passwordHash: string | null
  displayName: string
  username?: string
  roles?: string[]
  availability?: Availability
  presenceHeld?: boolean
  statusEmoji?: string | null
  statusText?: string | null
  title?: string | null
  timezone?: string | null
  bio?: string | null
  isBot?: boolean
  emailVerified?: boolean
  deactivated?: boolean
  lastSeenAt?: Millis | null
  createdAt?: Millis
}

export function addUser(store: Store, now: Millis, input: NewUser): User {
  if (store.userByEmail(input.email)) throw new Error(`e-mail already in use: ${input.email}`)
  const taken = new Set([...store.users.values()].map(u => u.username))
  const user: User = {
    id: input.id ?? newId(),
    email: input.email.trim(),
    passwordHash: input.passwordHash,
    displayName: input.displayName,
    username: uniqueSlug(input.username ?? slugify(input.email.split('@')[0] ?? input.displayName), taken),
    avatarUrl: null,
    roles: input.roles ?? ['ROLE_USER'],
    availability: input.availability ?? 'online',
    idle: false,
    presenceHeld: input.presenceHeld ?? false,
    statusEmoji: input.statusEmoji ?? null,
    statusText: input.statusText ?? null,
    statusExpiresAt: null,
    preferences: {},
    locale: null,
    title: input.title ?? null,
    phone: null,
    timezone: input.timezone ?? null,
    bio: input.bio ?? null,
    socialLinks: [],
    pluginProfileValues: {},
    isBot: input.isBot ?? false,
    emailVerifiedAt: input.emailVerified === false ? null : (input.createdAt ?? now),
    deactivatedAt: input.deactivated ? now : null,
    lastSeenAt: input.lastSeenAt ?? null,
    createdAt: input.createdAt ?? now,
  }
  store.users.set(user.id, user)
  return user
}

export function addWorkspace(store: Store, now: Millis, input: { id?: Id, name: string, ownerId: Id }): Workspace {
  const taken = new Set([...store.workspaces.values()].map(w => w.slug))
  const ws: Workspace = {
    id: input.id ?? newId(),
    name: input.name,
    slug: uniqueSlug(slugify(input.name), taken),
    avatarUrl: null,
    settings: {},
    defaultChannelIds: [],
    createdById: input.ownerId,
    createdAt: now,
    archivedAt: null,
  }
  store.workspaces.set(ws.id, ws)
  joinWorkspace(store, now, ws.id, input.ownerId, 'owner')
  return ws
}

export function joinWorkspace(store: Store, now: Millis, workspaceId: Id, userId: Id, role: WorkspaceRole): WorkspaceMember {
  const order = store.workspacesOfUser(userId).length
  const member: WorkspaceMember = {
    workspaceId, userId, role, sortOrder: order, defaultNotificationLevel: 'all', digestFrequency: 'none', joinedAt: now,
  }
  store.addWorkspaceMember(member)
  return member
}

export interface NewInvite {
  id?: Id
  workspaceId: Id
  createdById: Id
  token?: string
  isGuest?: boolean
  email?: string | null
  channelIds?: Id[]
  maxUses?: number
  expiresAt?: Millis | null
}

export function addInvite(store: Store, now: Millis, input: NewInvite): Invite {
  const invite: Invite = {
    id: input.id ?? newId(),
    workspaceId: input.workspaceId,
    token: input.token ?? newSecret(18),
    isGuest: input.isGuest ?? false,
    email: input.email ?? null,
    channelIds: input.channelIds ?? [],
    maxUses: input.maxUses ?? 0,
    usedCount: 0,
    expiresAt: input.expiresAt ?? null,
    revokedAt: null,
    createdById: input.createdById,
    referredById: null,
    joinedUserIds: [],
    createdAt: now,
  }
  store.invites.set(invite.id, invite)
  return invite
}

export interface NewConversation {
  id?: Id
  workspaceId: Id
  type: ConversationType
  name?: string | null
  createdById: Id
  memberIds: Id[] // the creator is added as channel admin either way
  isPrivate?: boolean
  kind?: ConversationKind
  topic?: string | null
  description?: string | null
  postingPermission?: PostingPermission
  iconEmoji?: string | null
  createdAt?: Millis
}

export function addConversation(store: Store, now: Millis, input: NewConversation): Conversation {
  const id = input.id ?? newId()
  const taken = new Set(store.conversationsOfWorkspace(input.workspaceId).map(c => c.slug))
  const createdAt = input.createdAt ?? now
  const isChannel = input.type === 'channel'
  const conv: Conversation = {
    id,
    workspaceId: input.workspaceId,
    type: input.type,
    name: input.name ?? null,
    // Direct and group conversations are addressed by id.
    slug: isChannel ? uniqueSlug(slugify(input.name ?? 'channel'), taken) : id,
    isPrivate: isChannel ? (input.isPrivate ?? false) : true,
    kind: input.kind ?? 'chat',
    topic: input.topic ?? null,
    description: input.description ?? null,
    avatarUrl: null,
    accentHue: null,
    iconEmoji: input.iconEmoji ?? null,
    postingPermission: input.postingPermission ?? 'everyone',
    welcomeMessage: null,
    pluginType: null,
    createdById: input.createdById,
    ownerId: isChannel ? input.createdById : null,
    archivedAt: null,
    createdAt,
  }
  store.conversations.set(id, conv)
  joinConversation(store, createdAt, id, input.createdById, isChannel ? 'admin' : 'member')
  for (const userId of input.memberIds) {
    if (userId !== input.createdById) joinConversation(store, createdAt, id, userId, 'member')
  }
  return conv
}

export function joinConversation(store: Store, now: Millis, conversationId: Id, userId: Id, role: ChannelRole): ConversationMember {
  const member: ConversationMember = {
    conversationId, userId, role, joinedAt: now, lastReadAt: now, notificationLevel: null,
    isMuted: false, isUrgent: false,
    welcomeSeenAt: null,
  }
  store.addConversationMember(member)
  return member
}

export interface NewMessage {
  id?: Id
  conversationId: Id
  senderId: Id
  content: string
  createdAt: Millis
  format?: MessageFormat
  type?: MessageType
  metadata?: Record<string, unknown>
  replyToId?: Id | null
  isBroadcast?: boolean
  quotedMessageId?: Id | null
  attachmentIds?: Id[]
  groupMentions?: string[]
  // The part of the text whose mentions call on people, when not all of it
  // (a forwarded copy calls on nobody the original named).
  mentionText?: string
  reactions?: Array<Omit<Reaction, 'createdAt'>>
  clientKey?: string | null
}

const USER_MENTION = /@\[([0-9a-f-]{36})\]/g
const SPECIAL_MENTION = /(?:^|[^\w@])@(channel|here|all)\b/g

export function parseMentions(content: string): Pick<Message, 'mentions' | 'specialMentions'> {
  const mentions = [...new Set([...content.matchAll(USER_MENTION)].map(m => m[1]!))]
  const special = [...new Set([...content.matchAll(SPECIAL_MENTION)].map(m => m[1] as 'channel' | 'here' | 'all'))]
  return { mentions, specialMentions: special }
}

export interface NewAttachment {
  id?: Id
  uploaderId: Id
  filename: string
  mimeType: string
  data: Buffer
  createdAt: Millis
  conversationId?: Id | null
  messageId?: Id | null
}

// A complete upload (one chunk) that a message may carry.
export function addAttachment(store: Store, input: NewAttachment): Attachment {
  const attachment: Attachment = {
    id: input.id ?? newId(),
    uploaderId: input.uploaderId,
    conversationId: input.conversationId ?? null,
    messageId: input.messageId ?? null,
    filename: input.filename,
    mimeType: input.mimeType,
    sizeBytes: input.data.length,
    totalChunks: 1,
    chunks: [input.data],
    createdAt: input.createdAt,
  }
  store.attachments.set(attachment.id, attachment)
  return attachment
}

export function addMessage(store: Store, input: NewMessage): Message {
  const msg: Message = {
    id: input.id ?? newId(),
    conversationId: input.conversationId,
    senderId: input.senderId,
    content: input.content,
    format: input.format ?? 'markdown',
    type: input.type ?? 'text',
    metadata: input.metadata ?? {},
    replyToId: input.replyToId ?? null,
    isBroadcast: input.isBroadcast ?? false,
    quotedMessageId: input.quotedMessageId ?? null,
    attachmentIds: input.attachmentIds ?? [],
    ...parseMentions(input.mentionText ?? input.content),
    groupMentions: input.groupMentions ?? [],
    reactions: (input.reactions ?? []).map(r => ({ ...r, createdAt: input.createdAt })),
    pinnedAt: null,
    pinnedById: null,
    editedAt: null,
    deletedAt: null,
    createdAt: input.createdAt,
    clientKey: input.clientKey ?? null,
  }
  store.messages.set(msg.id, msg)
  if (msg.clientKey !== null) store.sentByClientKey.set(pairKey(msg.senderId, msg.clientKey), msg.id)
  return msg
}

export interface NewActivity {
  id?: Id
  userId: Id
  workspaceId: Id
  type: ActivityType
  actorId: Id
  conversationId: Id | null
  messageId: Id | null
  metadata?: Record<string, unknown>
  createdAt: Millis
}

export function addActivity(store: Store, input: NewActivity): Activity {
  const activity: Activity = { metadata: {}, ...input, id: input.id ?? newId(), isRead: false }
  store.activities.set(activity.id, activity)
  return activity
}

export interface NewReminder {
  id?: Id
  userId: Id
  content: string
  remindAt: Millis
  messageId?: Id | null
  conversationId?: Id | null
  createdAt: Millis
}

export function addReminder(store: Store, input: NewReminder): Reminder {
  const reminder: Reminder = {
    id: newId(), messageId: null, conversationId: null, ...input, firedAt: null,
  }
  store.reminders.set(reminder.id, reminder)
  return reminder
}

export interface NewCustomEmoji {
  id?: Id
  pictureId?: Id
  workspaceId: Id
  name: string
  alias?: string | null
  image: { mimeType: string, data: Buffer }
  createdById: Id
  createdAt: Millis
}

// A custom emoji with its picture.
export function addCustomEmoji(store: Store, input: NewCustomEmoji): CustomEmoji {
  const pictureId = input.pictureId ?? newId()
  store.pictures.set(pictureId, { id: pictureId, ownerId: input.createdById, ...input.image, createdAt: input.createdAt })
  const emoji: CustomEmoji = {
    id: input.id ?? newId(), workspaceId: input.workspaceId, name: input.name, alias: input.alias ?? null,
    pictureId, createdById: input.createdById, createdAt: input.createdAt,
  }
  store.customEmojis.set(emoji.id, emoji)
  return emoji
}

export interface NewMentionGroup {
  id?: Id
  workspaceId: Id
  handle: string
  name: string
  description?: string | null
  memberIds: Id[]
  createdAt: Millis
}

// A mention group with its member entries (ids derived from the group's).
export function addMentionGroup(store: Store, input: NewMentionGroup): MentionGroup {
  const group: MentionGroup = {
    id: input.id ?? newId(), workspaceId: input.workspaceId, handle: input.handle, name: input.name,
    description: input.description ?? null, createdAt: input.createdAt,
  }
  store.mentionGroups.set(group.id, group)
  for (const userId of new Set(input.memberIds)) {
    const id = input.id === undefined ? newId() : `${group.id}:${userId}`
    store.mentionGroupMembers.set(id, { id, groupId: group.id, userId })
  }
  return group
}

export interface NewScheduledMessage {
  id?: Id
  conversationId: Id
  userId: Id
  content: string
  format?: MessageFormat
  replyToId?: Id | null
  scheduledAt: Millis
  createdAt: Millis
}

export function addScheduledMessage(store: Store, input: NewScheduledMessage): ScheduledMessage {
  const scheduled: ScheduledMessage = {
    format: 'plain', replyToId: null, ...input, id: input.id ?? newId(),
  }
  store.scheduledMessages.set(scheduled.id, scheduled)
  return scheduled
}
