// Conversation records as one user sees them: the shared fields plus the
// reader's own flags (muted, urgent, welcome pending, may post), so every
// record, pushed ones included, is built for one recipient.
import type { App } from '../app.ts'
import { isoOrNull } from '../clock.ts'
import { sheetSummary } from '../store/channel-types.ts'
import { channelPermissions, postRefusal } from '../store/conversations.ts'
import type { Conversation, ConversationMember, Id, User } from '../store/types.ts'
import { statusRecord } from './views.ts'

// The hues a channel's managers may choose from, in degrees.
export const ACCENT_HUES: readonly number[] = [
  5, 25, 38, 50, 62, 72, 85, 100, 115, 130, 145, 160, 175, 185, 195, 205, 215, 228, 240, 252, 265, 282, 300, 318, 328, 340, 355,
]

function hashOf(text: string): number {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (text.charCodeAt(i) + (h << 5) - h) | 0
  return Math.abs(h)
}

// A chosen hue wins; otherwise a picture ("logo") or the channel id picks one
// of the named hues, so an untouched channel keeps the same colour.
function accentOf(c: Conversation): { hue: number, source: string } {
  if (c.accentHue !== null) return { hue: c.accentHue, source: 'custom' }
  if (c.avatarUrl) return { hue: ACCENT_HUES[hashOf(c.avatarUrl) % ACCENT_HUES.length]!, source: 'logo' }
  return { hue: ACCENT_HUES[hashOf(c.id) % ACCENT_HUES.length]!, source: 'auto' }
}

function partnerRecord(app: App, user: User) {
  const { userId: _, ...presence } = statusRecord(app, user)
  return {
    id: user.id,
    displayName: user.displayName,
    avatarUrl: user.avatarUrl,
    ...presence,
    type: user.isBot ? 'bot' : 'user',
    isDeactivated: user.deactivatedAt !== null,
  }
}

function lastMessageOf(app: App, conversationId: Id) {
  const last = app.store.timeline(conversationId).at(-1)
  if (!last) return null
  return {
    id: last.id,
    content: last.content,
    type: last.type,
    createdAt: app.clock.iso(last.createdAt),
    senderId: last.senderId,
    senderName: app.store.users.get(last.senderId)?.displayName ?? '',
  }
}

export function welcomePending(c: Conversation, member: ConversationMember | undefined): boolean {
  return member !== undefined && c.welcomeMessage !== null && member.welcomeSeenAt === null
}

export function conversationRecord(app: App, c: Conversation, userId: Id) {
  const store = app.store
  const members = store.membersOfConversation(c.id)
  const me = store.conversationMember(c.id, userId)
  const users = (ids: Id[]) => ids.map(id => store.users.get(id)).filter((u): u is User => u !== undefined)
  const record: Record<string, unknown> = {
    id: c.id,
    workspaceId: c.workspaceId,
    type: c.type,
    name: c.name,
    slug: c.slug,
    isPrivate: c.isPrivate,
    kind: c.kind,
    topic: c.topic,
    description: c.description,
    avatarUrl: c.avatarUrl,
    accentHue: c.accentHue,
    iconEmoji: c.iconEmoji,
    isArchived: c.archivedAt !== null,
    isMuted: me?.isMuted ?? false,
    isUrgent: me?.isUrgent ?? false,
    notificationLevel: me?.notificationLevel ?? null,
    memberCount: members.length,
    lastMessage: lastMessageOf(app, c.id),
    createdAt: app.clock.iso(c.createdAt),
    createdById: c.createdById,
    ownerId: c.ownerId,
    postingPermission: c.postingPermission,
    canPost: postRefusal(store, userId, c) === null,
    welcomeMessage: c.welcomeMessage,
    welcomePending: welcomePending(c, me),
    pluginType: sheetSummary(c.pluginType),
    archivedAt: isoOrNull(c.archivedAt),
  }
  if (c.type === 'channel') record['accent'] = accentOf(c)
  if (c.type === 'direct') {
    // The conversation with oneself has the user as its partner.
    const partnerId = members.find(m => m.userId !== userId)?.userId ?? userId
    const partner = store.users.get(partnerId)
    record['dmPartner'] = partner ? partnerRecord(app, partner) : null
  }
  if (c.type === 'group') {
    record['groupMembers'] = users(members.map(m => m.userId)).map((u) => {
      const { userId: _, ...presence } = statusRecord(app, u)
      return { id: u.id, displayName: u.displayName, avatarUrl: u.avatarUrl, ...presence }
    })
  }
  return record
}

// The single-conversation answer adds what the user may do there.
export function conversationDetail(app: App, c: Conversation, userId: Id) {
  return { ...conversationRecord(app, c, userId), myPermissions: channelPermissions(app.store, userId, c) }
}
