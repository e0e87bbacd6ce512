import type {
  Activity, Attachment, ChannelBookmark, Conversation, ConversationMember, CustomEmoji,
  DeliveryLog, DeviceLink, EmailToken, EmojiPack, Id, IncomingWebhook, Invite, Mail, MentionGroup,
  MentionGroupMember, Message, MessageBookmark, MessageEdit, OutgoingWebhook, Picture, PluginInstallation,
  Reminder, ScheduledMessage, ServerSettings, Session, SidebarFolder, SidebarPreference, ThreadFollow, User,
  Workspace, WorkspaceMember,
} from './types.ts'

export function defaultServerSettings(): ServerSettings {
  return {
    appName: 'Korvaz Dev',
    appUrl: '',
    allowRegistration: true,
    frontendUrl: '',
    mailFromAddress: 'noreply@korvaz.test',
    mailFromName: 'Korvaz Dev',
    giphyApiKey: '',
    tenorApiKey: '',
    fileStorageDriver: 'local',
    awsS3Bucket: '',
    awsS3Region: '',
    awsAccessKeyId: '',
    awsSecretAccessKey: '',
    defaultAvatarMode: 'initials',
    defaultAvatarStyle: 'shapes',
    defaultAvatarInitialStyle: 'dim',
    channelPatternEnabled: false,
    channelPatternStyle: 'waves',
    channelPatternInitialStyle: 'dim',
  }
}

// Key of a record that belongs to a pair of ids (membership, follow, ...).
export function pairKey(a: Id, b: Id): string {
  return `${a}|${b}`
}

// The whole world of one server run. A reset replaces the instance, so code
// must reach it through the app context at request time, never keep it.
export class Store {
  settings: ServerSettings = defaultServerSettings()

  readonly users = new Map<Id, User>()
  readonly sessions = new Map<Id, Session>()
  readonly emailTokens = new Map<string, EmailToken>() // by token digest
  readonly deviceLinks = new Map<Id, DeviceLink>()
  readonly mails: Mail[] = []
  readonly pictures = new Map<Id, Picture>()

  readonly workspaces = new Map<Id, Workspace>()
  readonly workspaceMembers = new Map<string, WorkspaceMember>() // pairKey(workspace, user)
  readonly invites = new Map<Id, Invite>()
  readonly sidebarFolders = new Map<Id, SidebarFolder>()
  readonly sidebarPreferences = new Map<string, SidebarPreference>() // pairKey(conversation, user)
  readonly mentionGroups = new Map<Id, MentionGroup>()
  readonly mentionGroupMembers = new Map<Id, MentionGroupMember>()
  readonly customEmojis = new Map<Id, CustomEmoji>()
  // Animated emoji packs the server announces; none unless test control sets some.
  emojiPacks: EmojiPack[] = []

  readonly conversations = new Map<Id, Conversation>()
  readonly conversationMembers = new Map<string, ConversationMember>() // pairKey(conversation, user)
  readonly channelBookmarks = new Map<Id, ChannelBookmark>()

  readonly messages = new Map<Id, Message>()
  readonly messageEdits = new Map<Id, MessageEdit>()
  readonly sentByClientKey = new Map<string, Id>() // pairKey(sender, client key) -> message
  readonly threadFollows = new Map<string, ThreadFollow>() // pairKey(parent message, user)
  readonly messageBookmarks = new Map<Id, MessageBookmark>()
  readonly attachments = new Map<Id, Attachment>()
  readonly scheduledMessages = new Map<Id, ScheduledMessage>()
  readonly reminders = new Map<Id, Reminder>()
  readonly activities = new Map<Id, Activity>()

  readonly incomingWebhooks = new Map<Id, IncomingWebhook>()
  readonly outgoingWebhooks = new Map<Id, OutgoingWebhook>()
  readonly deliveryLogs = new Map<Id, DeliveryLog>()
  readonly plugins = new Map<Id, PluginInstallation>()

  userByEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase()
    for (const u of this.users.values()) if (u.email.toLowerCase() === wanted) return u
    return undefined
  }

  inviteByToken(token: string): Invite | undefined {
    for (const i of this.invites.values()) if (i.token === token) return i
    return undefined
  }

  // The user and everyone who shares a workspace with them: the audience of
  // changes to how the user looks (avatar, status).
  peersOf(userId: Id): Set<Id> {
    const peers = new Set<Id>([userId])
    const mine = new Set([...this.workspaceMembers.values()].filter(m => m.userId === userId).map(m => m.workspaceId))
    for (const m of this.workspaceMembers.values()) if (mine.has(m.workspaceId)) peers.add(m.userId)
    return peers
  }

  workspaceMember(workspaceId: Id, userId: Id): WorkspaceMember | undefined {
    return this.workspaceMembers.get(pairKey(workspaceId, userId))
  }

  addWorkspaceMember(m: WorkspaceMember): void {
    this.workspaceMembers.set(pairKey(m.workspaceId, m.userId), m)
  }

  membersOfWorkspace(workspaceId: Id): WorkspaceMember[] {
    return [...this.workspaceMembers.values()].filter(m => m.workspaceId === workspaceId)
  }

  // The user's workspaces in their own order.
  workspacesOfUser(userId: Id): Workspace[] {
    return [...this.workspaceMembers.values()]
      .filter(m => m.userId === userId)
      .sort((a, b) => a.sortOrder - b.sortOrder)
      .map(m => this.workspaces.get(m.workspaceId))
      .filter((w): w is Workspace => w !== undefined && w.archivedAt === null)
  }

  conversationMember(conversationId: Id, userId: Id): ConversationMember | undefined {
    return this.conversationMembers.get(pairKey(conversationId, userId))
  }

  addConversationMember(m: ConversationMember): void {
    this.conversationMembers.set(pairKey(m.conversationId, m.userId), m)
  }

  membersOfConversation(conversationId: Id): ConversationMember[] {
    return [...this.conversationMembers.values()].filter(m => m.conversationId === conversationId)
  }

  conversationsOfWorkspace(workspaceId: Id): Conversation[] {
    return [...this.conversations.values()].filter(c => c.workspaceId === workspaceId)
  }

  // Top-level messages and broadcast replies of a conversation, oldest first.
  timeline(conversationId: Id): Message[] {
    return [...this.messages.values()]
      .filter(m => m.conversationId === conversationId && m.deletedAt === null
        && (m.replyToId === null || m.isBroadcast))
      .sort(byTime)
  }
}

// The one order of messages everywhere: creation time, then id, so that
// messages of the same millisecond still have a stable place (paging
// cursors rely on it).
export function byTime(a: Message, b: Message): number {
  return a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}
