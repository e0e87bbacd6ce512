// The server's own records. These are storage shapes, not wire shapes: the
// API layer builds the camelCase records the client reads from them (see
// api/views.ts), so derived members (memberCount, myReactions, canPost, ...)
// are computed there and never stored.
//
// Times are epoch milliseconds of the server clock; null means "not set".

export type Id = string
export type Millis = number

// ---- people and sign-in -------------------------------------------------

export type Availability = 'online' | 'away' | 'busy' | 'dnd' | 'offline'

export type SocialLinkType
  = | 'linkedin' | 'github' | 'gitlab' | 'x' | 'medium' | 'instagram' | 'youtube' | 'website'

export interface SocialLink {
  type: SocialLinkType
  url: string
}

export interface User {
  id: Id
  email: string
  passwordHash: string | null // null until an admin-created user sets one
  displayName: string
  username: string
  avatarUrl: string | null
  roles: string[] // "ROLE_ADMIN" marks a server administrator
  // What the user chose; the visible status also depends on idleness and
  // open connections, which the presence feature combines.
  availability: Availability
  idle: boolean
  // Counts as connected without a socket: demo people "signed in
  // elsewhere", so the demo world is not all offline.
  presenceHeld: boolean
  statusEmoji: string | null
  statusText: string | null
  statusExpiresAt: Millis | null
  preferences: Record<string, unknown> // synchronised keys + sidebarSectionOrder
  locale: 'en' | 'tr' | null
  title: string | null
  phone: string | null
  timezone: string | null
  bio: string | null
  socialLinks: SocialLink[]
  pluginProfileValues: Record<string, Record<string, unknown>> // pluginId -> key -> value
  isBot: boolean
  emailVerifiedAt: Millis | null
  deactivatedAt: Millis | null
  lastSeenAt: Millis | null
  createdAt: Millis
}

export type ClientKind = 'web' | 'desktop' | 'mobile' | 'unknown'

// One signed-in device. Tokens are kept only as SHA-256 digests.
export interface Session {
  id: Id
  userId: Id
  accessTokenHash: string
  accessExpiresAt: Millis
  refreshTokenHash: string
  refreshExpiresAt: Millis
  // The refresh token this one replaced: presenting it again means a copy is
  // in other hands, and the session is ended.
  previousRefreshTokenHash: string | null
  client: ClientKind
  browser: string | null
  version: string | null
  os: string | null
  device: string | null
  createdAt: Millis
  lastSeenAt: Millis
}

export type EmailTokenPurpose = 'verify-email' | 'reset-password' | 'set-password'

export interface EmailToken {
  tokenHash: string
  userId: Id
  purpose: EmailTokenPurpose
  expiresAt: Millis
  usedAt: Millis | null
  createdAt: Millis
}

// A code shown on a signed-in device that a phone claims; the owner then
// approves or rejects the phone. Expiry is derived from `expiresAt`.
export interface DeviceLink {
  id: Id
  userId: Id
  code: string
  status: 'pending' | 'claimed' | 'approved' | 'rejected'
  deviceName: string | null
  expiresAt: Millis
  decidedAt: Millis | null // approval or rejection
  sessionId: Id | null // the phone's session, once it picked up its tokens
  createdAt: Millis
}

// Uploaded pictures (user and workspace avatars), served publicly by id.
export interface Picture {
  id: Id
  ownerId: Id
  mimeType: string
  data: Buffer
  createdAt: Millis
}

// A message that the server "sent". Tests read these through the control API.
export interface Mail {
  id: Id
  to: string
  subject: string
  text: string
  kind: string // "verify-email", "reset-password", "guest-invite", ...
  data: Record<string, string> // machine-readable extras such as the token or link
  createdAt: Millis
}

// ---- workspaces ---------------------------------------------------------

export type WorkspaceRole = 'owner' | 'admin' | 'member' | 'guest'
export type NotificationLevel = 'all' | 'mentions' | 'nothing'
export type DigestFrequency = 'none' | 'offline' | 'hourly' | 'daily' | 'weekly'

export interface Workspace {
  id: Id
  name: string
  slug: string
  avatarUrl: string | null
  settings: Record<string, unknown> // free-form; welcomeMessage lives here
  defaultChannelIds: Id[]
  createdById: Id
  createdAt: Millis
  archivedAt: Millis | null
}

export interface WorkspaceMember {
  workspaceId: Id
  userId: Id
  role: WorkspaceRole
  sortOrder: number // the user's own ordering of their workspaces
  defaultNotificationLevel: NotificationLevel
  digestFrequency: DigestFrequency
  joinedAt: Millis
}

export interface Invite {
  id: Id
  workspaceId: Id
  token: string
  isGuest: boolean
  email: string | null // guest invitations are addressed
  channelIds: Id[] // channels a guest is limited to
  maxUses: number // 0 = unlimited
  usedCount: number
  expiresAt: Millis | null
  revokedAt: Millis | null
  createdById: Id
  referredById: Id | null
  joinedUserIds: Id[]
  createdAt: Millis
}

export interface SidebarFolder {
  id: Id
  workspaceId: Id
  userId: Id
  name: string
  sortOrder: number
}

export interface MentionGroup {
  id: Id
  workspaceId: Id
  handle: string
  name: string
  description: string | null
  createdAt: Millis
}

export interface MentionGroupMember {
  id: Id // member entry id, distinct from the user id
  groupId: Id
  userId: Id
}

export interface CustomEmoji {
  id: Id
  workspaceId: Id
  name: string
  alias: string | null
  pictureId: Id // image bytes, served like avatars
  createdById: Id
  createdAt: Millis
}

// Animated emoji: `baseUrl` + path names the animation of each emoji character.
export interface EmojiPack {
  type: string // "lottie"
  baseUrl: string
  emojis: Record<string, string>
}

// ---- conversations ------------------------------------------------------

export type ConversationType = 'channel' | 'direct' | 'group'
export type ConversationKind = 'chat' | 'feed'
export type PostingPermission = 'everyone' | 'admins_only'

export interface ConversationPluginType {
  pluginId: string
  typeKey: string
  values: Record<string, unknown>
}

export interface Conversation {
  id: Id
  workspaceId: Id
  type: ConversationType
  name: string | null // null for direct and unnamed group conversations
  slug: string
  isPrivate: boolean
  kind: ConversationKind
  topic: string | null
  description: string | null
  avatarUrl: string | null
  accentHue: number | null
  iconEmoji: string | null
  postingPermission: PostingPermission
  welcomeMessage: string | null
  pluginType: ConversationPluginType | null
  createdById: Id
  ownerId: Id | null
  archivedAt: Millis | null
  createdAt: Millis
}

export type ChannelRole = 'admin' | 'member'

// Membership plus everything that is per user and per conversation.
export interface ConversationMember {
  conversationId: Id
  userId: Id
  role: ChannelRole
  joinedAt: Millis
  lastReadAt: Millis | null
  notificationLevel: NotificationLevel | null // null = workspace default
  isMuted: boolean
  isUrgent: boolean
  welcomeSeenAt: Millis | null
}

// Where a user keeps a conversation in their sidebar. Kept apart from the
// membership: readers of a public channel they have not joined may star or
// hide it too, and leaving a conversation does not forget its place.
export interface SidebarPreference {
  conversationId: Id
  userId: Id
  sidebarSection: string | null // null or "folder:" + folder id
  sortOrder: number
  isStarred: boolean
  hiddenAt: Millis | null
}

export interface ChannelBookmark {
  id: Id
  conversationId: Id
  title: string
  url: string
  emoji: string | null
  type: 'link' | 'file'
  sortOrder: number
  createdById: Id
  createdAt: Millis
}

// ---- messages -----------------------------------------------------------

export type MessageFormat = 'markdown' | 'plain'
export type MessageType = 'text' | 'system' | 'bot'

export interface Reaction {
  emoji: string
  userId: Id
  createdAt: Millis
}

export interface Message {
  id: Id
  conversationId: Id
  senderId: Id
  content: string
  format: MessageFormat
  type: MessageType
  metadata: Record<string, unknown> // snake_case keys, stored as sent to clients
  replyToId: Id | null // thread parent
  isBroadcast: boolean // thread reply also shown in the conversation
  quotedMessageId: Id | null
  attachmentIds: Id[]
  mentions: Id[]
  specialMentions: Array<'channel' | 'here' | 'all'>
  groupMentions: string[]
  reactions: Reaction[]
  pinnedAt: Millis | null
  pinnedById: Id | null
  editedAt: Millis | null
  deletedAt: Millis | null
  createdAt: Millis
  // The sender's own key for the send (idempotent retries), echoed back.
  clientKey: string | null
}

export interface MessageEdit {
  id: Id
  messageId: Id
  previousContent: string
  editedById: Id
  editedAt: Millis
}

export interface ThreadFollow {
  parentMessageId: Id
  userId: Id
  following: boolean // false keeps an explicit unfollow from being re-followed
  lastReadAt: Millis | null
}

export interface MessageBookmark {
  id: Id
  userId: Id
  messageId: Id
  createdAt: Millis
}

export interface Attachment {
  id: Id
  uploaderId: Id
  conversationId: Id | null
  messageId: Id | null
  filename: string
  mimeType: string
  sizeBytes: number
  // Chunked uploads fill `chunks` in order; the upload counts as complete
  // once every declared chunk has arrived.
  totalChunks: number
  chunks: Buffer[]
  createdAt: Millis
}

export interface ScheduledMessage {
  id: Id
  conversationId: Id
  userId: Id
  content: string
  format: MessageFormat
  replyToId: Id | null
  scheduledAt: Millis
  createdAt: Millis
}

export interface Reminder {
  id: Id
  userId: Id
  content: string
  messageId: Id | null
  conversationId: Id | null
  remindAt: Millis
  firedAt: Millis | null
  createdAt: Millis
}

export type ActivityType = 'reaction' | 'mention' | 'quote' | 'thread_reply' | 'pin' | 'unpin' | 'forward'

export interface Activity {
  id: Id
  userId: Id // recipient
  workspaceId: Id
  type: ActivityType
  actorId: Id
  conversationId: Id | null
  messageId: Id | null
  metadata: Record<string, unknown> // snake_case: content_preview, parent_id, ...
  isRead: boolean
  createdAt: Millis
}

// ---- integrations -------------------------------------------------------

export interface IncomingWebhook {
  id: Id
  workspaceId: Id
  conversationId: Id
  name: string
  defaultUsername: string | null
  defaultIconUrl: string | null
  token: string
  status: 'active' | 'disabled'
  createdAt: Millis
}

export type OutgoingEventType
  = | 'message_created' | 'message_updated' | 'message_deleted'
    | 'reaction_added' | 'reaction_removed' | 'member_joined' | 'member_left'

export interface OutgoingWebhook {
  id: Id
  workspaceId: Id
  conversationId: Id | null // null = all public channels
  name: string
  targetUrl: string
  eventTypes: OutgoingEventType[]
  secret: string
  status: 'active' | 'disabled'
  createdAt: Millis
}

export interface DeliveryLog {
  id: Id
  webhookId: Id
  eventType: OutgoingEventType | 'test'
  httpStatus: number | null
  status: 'success' | 'failure'
  durationMs: number
  createdAt: Millis
}

export interface PluginInstallation {
  id: Id // installation id
  workspaceId: Id
  pluginId: string
  name: string
  version: string
  enabled: boolean
  status: 'active' | 'inactive' | 'error'
  settings: Record<string, unknown>
  statusPriority: number | null
  installedAt: Millis
}

// ---- server -------------------------------------------------------------

// The administrator's settings. Several of them feed the status document.
export interface ServerSettings {
  appName: string
  appUrl: string
  allowRegistration: boolean
  frontendUrl: string
  mailFromAddress: string
  mailFromName: string
  giphyApiKey: string
  tenorApiKey: string
  fileStorageDriver: 'local' | 's3'
  awsS3Bucket: string
  awsS3Region: string
  awsAccessKeyId: string
  awsSecretAccessKey: string
  defaultAvatarMode: 'initials' | 'pattern' | 'pattern_initials'
  defaultAvatarStyle: 'shapes' | 'blobs' | 'slice'
  defaultAvatarInitialStyle: 'dim' | 'glow' | 'badge' | 'frost'
  channelPatternEnabled: boolean
  channelPatternStyle: 'waves' | 'triangles' | 'patchwork'
  channelPatternInitialStyle: 'dim' | 'glow' | 'badge' | 'frost'
}
