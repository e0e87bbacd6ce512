// Wire shapes: the camelCase records the client reads, built from the
// storage records. Every family adds its own builders here or beside it.
import type { App } from '../app.ts'
import { isoOrNull } from '../clock.ts'
import { deviceLinkStatus } from '../auth/device-links.ts'
import { inviteStatus } from '../store/invites.ts'
import { preview } from '../store/activities.ts'
import { reactionGroups } from '../store/messages.ts'
import { hasUnreadReplies, repliesOf, followOf } from '../store/threads.ts'
import type {
  Activity, Attachment, Availability, Conversation, DeviceLink, Id, Invite, Message, Reminder, Session, User, Workspace,
  WorkspaceMember,
} from '../store/types.ts'

// The status the user has while connected: idleness turns "online" into
// "away" and nothing else (a chosen "busy" or "away" stays as chosen).
export function chosenStatus(user: User): Availability {
  return user.idle && user.availability === 'online' ? 'away' : user.availability
}

export function isConnected(app: App, user: User): boolean {
  return user.presenceHeld || app.hub.select({ userId: user.id }).length > 0
}

// The status others see: offline without a connection.
export function visibleStatus(app: App, user: User): Availability {
  return isConnected(app, user) ? chosenStatus(user) : 'offline'
}

// A custom status whose end time has passed reads as cleared.
function customStatus(app: App, user: User) {
  const over = user.statusExpiresAt !== null && user.statusExpiresAt <= app.clock.now()
  return over
    ? { statusEmoji: null, statusText: null, statusExpiresAt: null }
    : { statusEmoji: user.statusEmoji, statusText: user.statusText, statusExpiresAt: isoOrNull(user.statusExpiresAt) }
}

export function userRecord(app: App, user: User) {
  return {
    id: user.id,
    email: user.email,
    displayName: user.displayName,
    username: user.username,
    avatarUrl: user.avatarUrl,
    roles: user.roles,
    // The user's own record: what they are while signed in here.
    status: chosenStatus(user),
    ...customStatus(app, user),
    preferences: user.preferences,
    locale: user.locale,
    title: user.title,
    phone: user.phone,
    timezone: user.timezone,
    bio: user.bio,
    socialLinks: user.socialLinks,
    createdAt: app.clock.iso(user.createdAt),
  }
}

// The user-facing part of a status change, as "user_status_update" carries it.
export function statusRecord(app: App, user: User) {
  return { userId: user.id, status: visibleStatus(app, user), ...customStatus(app, user) }
}

export function workspaceRecord(app: App, ws: Workspace) {
  return {
    id: ws.id,
    name: ws.name,
    slug: ws.slug,
    avatarUrl: ws.avatarUrl,
    settings: ws.settings,
    defaultChannelIds: ws.defaultChannelIds,
    createdById: ws.createdById,
    createdAt: app.clock.iso(ws.createdAt),
    isArchived: ws.archivedAt !== null,
  }
}

export function sessionRecord(app: App, session: Session, currentId: string) {
  return {
    id: session.id,
    client: session.client,
    browser: session.browser,
    version: session.version,
    os: session.os,
    device: session.device,
    current: session.id === currentId,
    createdAt: app.clock.iso(session.createdAt),
    lastSeenAt: app.clock.iso(session.lastSeenAt),
  }
}

export function deviceLinkRecord(app: App, link: DeviceLink) {
  return {
    id: link.id,
    code: link.code,
    status: deviceLinkStatus(app, link),
    deviceName: link.deviceName,
    expiresAt: app.clock.iso(link.expiresAt),
    createdAt: app.clock.iso(link.createdAt),
  }
}

export function inviteRecord(app: App, invite: Invite) {
  const name = (id: string | null) => (id === null ? null : { displayName: app.store.users.get(id)?.displayName ?? '' })
  return {
    id: invite.id,
    workspaceId: invite.workspaceId,
    token: invite.token,
    status: inviteStatus(invite, app.clock.now()),
    isGuest: invite.isGuest,
    email: invite.email,
    channelIds: invite.channelIds,
    usedCount: invite.usedCount,
    maxUses: invite.maxUses,
    expiresAt: isoOrNull(invite.expiresAt),
    revokedAt: isoOrNull(invite.revokedAt),
    createdAt: app.clock.iso(invite.createdAt),
    createdBy: name(invite.createdById),
    ...(invite.referredById ? { referredBy: name(invite.referredById) } : {}),
    joined: invite.joinedUserIds.map(id => ({ displayName: app.store.users.get(id)?.displayName ?? '' })),
  }
}

// A member as the member list shows them: role plus the user's face and presence.
export function workspaceMemberRecord(app: App, member: WorkspaceMember) {
  const user = app.store.users.get(member.userId)!
  const { userId: _, ...presence } = statusRecord(app, user)
  return {
    userId: member.userId,
    workspaceId: member.workspaceId,
    role: member.role,
    joinedAt: app.clock.iso(member.joinedAt),
    user: {
      id: user.id,
      displayName: user.displayName,
      avatarUrl: user.avatarUrl,
      email: user.email,
      ...presence,
      isDeactivated: user.deactivatedAt !== null,
    },
  }
}

// A member as the people directory shows them.
export function personRecord(app: App, member: WorkspaceMember) {
  const user = app.store.users.get(member.userId)!
  const { userId: _, ...presence } = statusRecord(app, user)
  return {
    id: user.id,
    displayName: user.displayName,
    username: user.username,
    avatarUrl: user.avatarUrl,
    email: user.email,
    title: user.title,
    phone: user.phone,
    timezone: user.timezone,
    bio: user.bio,
    socialLinks: user.socialLinks,
    role: member.role,
    joinedAt: app.clock.iso(member.joinedAt),
    lastSeenAt: isoOrNull(user.lastSeenAt),
    ...presence,
  }
}

// Attachments are served by their unguessable id, without a token: the app
// uses the address directly as an image or media source.
export function attachmentUrl(app: App, attachment: Attachment): string {
  return `${app.urls.api}/api/v1/attachments/${attachment.id}`
}

// A message as a reader sees it. Without `viewerId` the per-reader members
// (myReactions, isBookmarked, isFollowing, hasUnreadReplies) read as "not
// mine": realtime copies go to many readers at once.
export function messageRecord(app: App, message: Message, viewerId?: Id) {
  const store = app.store
  const sender = store.users.get(message.senderId)
  const reactions: Record<string, number> = {}
  for (const r of message.reactions) reactions[r.emoji] = (reactions[r.emoji] ?? 0) + 1
  const replies = message.replyToId === null ? repliesOf(store, message.id) : []
  const { userId: _, ...presence } = sender ? statusRecord(app, sender) : { userId: '', status: 'offline' as const, statusEmoji: null, statusText: null, statusExpiresAt: null }
  const mine = viewerId !== undefined
  return {
    id: message.id,
    conversationId: message.conversationId,
    senderId: message.senderId,
    sender: {
      id: message.senderId,
      displayName: sender?.displayName ?? '',
      avatarUrl: sender?.avatarUrl ?? null,
      ...presence,
      isDeactivated: sender ? sender.deactivatedAt !== null : true,
    },
    content: message.content,
    format: message.format,
    type: message.type,
    metadata: message.metadata,
    replyToId: message.replyToId,
    isBroadcast: message.isBroadcast,
    quotedMessageId: message.quotedMessageId,
    quotedMessage: quotedSummary(app, message.quotedMessageId),
    replyCount: replies.length,
    threadParticipants: threadParticipants(app, replies),
    hasUnreadReplies: mine && message.replyToId === null && hasUnreadReplies(store, message.id, viewerId),
    // Replies carry the follow state of their thread.
    isFollowing: mine && followOf(store, message.replyToId ?? message.id, viewerId)?.following === true,
    isBookmarked: mine && [...store.messageBookmarks.values()].some(b => b.messageId === message.id && b.userId === viewerId),
    isPinned: message.pinnedAt !== null,
    isEdited: message.editedAt !== null,
    editedAt: isoOrNull(message.editedAt),
    createdAt: app.clock.iso(message.createdAt),
    reactions,
    myReactions: mine ? [...new Set(message.reactions.filter(r => r.userId === viewerId).map(r => r.emoji))] : [],
    mentions: message.mentions,
    specialMentions: message.specialMentions,
    groupMentions: message.groupMentions,
    attachments: message.attachmentIds
      .map(id => store.attachments.get(id))
      .filter((a): a is Attachment => a !== undefined)
      .map(a => attachmentRecord(app, a)),
    ...(message.clientKey !== null ? { clientKey: message.clientKey } : {}),
  }
}

export function attachmentRecord(app: App, a: Attachment) {
  return { id: a.id, filename: a.filename, mimeType: a.mimeType, sizeBytes: a.sizeBytes, downloadUrl: attachmentUrl(app, a) }
}

// What a quote shows of the quoted message; null once it is deleted. A
// quote of a bare file reads as a file.
function quotedSummary(app: App, quotedId: Id | null) {
  const quoted = quotedId === null ? undefined : app.store.messages.get(quotedId)
  if (!quoted || quoted.deletedAt !== null) return null
  const attachments = quoted.attachmentIds
    .map(id => app.store.attachments.get(id))
    .filter((a): a is Attachment => a !== undefined)
  return {
    id: quoted.id,
    senderName: app.store.users.get(quoted.senderId)?.displayName ?? '',
    contentPreview: preview(quoted.content),
    attachments: attachments.map(a => attachmentRecord(app, a)),
    type: quoted.content.trim() === '' && attachments.length > 0 ? 'file' : quoted.type,
  }
}

// The copy realtime events carry: reactions as emoji -> the ids of the
// people who reacted (every recipient finds their own among them), cut to
// `truncateMessagesAbove` characters with `truncated: true` when configured.
export function liveMessageRecord(app: App, message: Message) {
  const record = { ...messageRecord(app, message), reactions: Object.fromEntries(reactionGroups(message).map(g => [g.emoji, g.userIds])) }
  const limit = app.config.truncateMessagesAbove
  if (limit === null || [...message.content].length <= limit) return record
  return { ...record, content: [...message.content].slice(0, limit).join(''), truncated: true }
}

// The people who replied in a thread, in the order they first did.
export function threadParticipants(app: App, replies: readonly Message[]) {
  return [...new Set(replies.map(r => r.senderId))].map((id) => {
    const user = app.store.users.get(id)
    return { id, displayName: user?.displayName ?? '', avatarUrl: user?.avatarUrl ?? null }
  })
}

// What notifications call a conversation: its name, or null for direct and
// unnamed group conversations, which each client titles itself.
export function conversationName(conversation: Conversation | undefined): string | null {
  return conversation?.name ?? null
}

export function activityRecord(app: App, activity: Activity) {
  const actor = app.store.users.get(activity.actorId)
  const conversation = activity.conversationId === null ? undefined : app.store.conversations.get(activity.conversationId)
  return {
    id: activity.id,
    type: activity.type,
    isRead: activity.isRead,
    actorId: activity.actorId,
    actorDisplayName: actor?.displayName ?? null,
    actorAvatarUrl: actor?.avatarUrl ?? null,
    conversationId: activity.conversationId,
    conversationName: conversationName(conversation),
    messageId: activity.messageId,
    workspaceId: activity.workspaceId,
    createdAt: app.clock.iso(activity.createdAt),
    metadata: activity.metadata,
  }
}

export function reminderRecord(app: App, reminder: Reminder) {
  return {
    id: reminder.id,
    content: reminder.content,
    remindAt: app.clock.iso(reminder.remindAt),
    messageId: reminder.messageId,
    conversationId: reminder.conversationId,
    firedAt: isoOrNull(reminder.firedAt),
    createdAt: app.clock.iso(reminder.createdAt),
  }
}
