import type { Route } from '../http/router.ts'
import { accountRoutes } from './account.ts'
import { activityRoutes } from './activities.ts'
import { bookmarkRoutes } from './bookmarks.ts'
import { authRoutes } from './auth.ts'
import { avatarRoutes } from './avatars.ts'
import { channelBookmarkRoutes } from './channel-bookmarks.ts'
import { channelSheetRoutes } from './channel-sheet.ts'
import { commandRoutes } from './commands.ts'
import { conversationMemberRoutes } from './conversation-members.ts'
import { conversationRoutes } from './conversations.ts'
import { deviceLinkRoutes } from './device-links.ts'
import { emojiRoutes } from './emoji.ts'
import { forwardRoutes } from './forward.ts'
import { gifRoutes } from './gifs.ts'
import { inviteRoutes } from './invites.ts'
import { memberRoutes } from './members.ts'
import { mentionGroupRoutes } from './mention-groups.ts'
import { messageRoutes } from './messages.ts'
import { pinRoutes } from './pins.ts'
import { pluginRoutes } from './plugins.ts'
import { profileRoutes } from './profile.ts'
import { readStateRoutes } from './read-state.ts'
import { reminderRoutes } from './reminders.ts'
import { scheduledMessageRoutes } from './scheduled-messages.ts'
import { searchRoutes } from './search.ts'
import { sessionRoutes } from './sessions.ts'
import { sidebarRoutes } from './sidebar.ts'
import { sharedItemRoutes } from './shared-items.ts'
import { systemRoutes } from './system.ts'
import { threadRoutes } from './threads.ts'
import { uploadRoutes } from './uploads.ts'
import { userStatusRoutes } from './user-status.ts'
import { userRoutes } from './users.ts'
import { workspaceRoutes } from './workspaces.ts'

// Routes under /api/v1, one table per REST family. A new family is a module
// exporting its Route[] (see auth.ts), listed here.
export const apiRoutes: Route[] = [
  ...systemRoutes,
  ...authRoutes,
  ...accountRoutes,
  ...sessionRoutes,
  ...deviceLinkRoutes,
  ...profileRoutes,
  ...avatarRoutes,
  ...userStatusRoutes,
  ...userRoutes,
  ...inviteRoutes,
  ...workspaceRoutes,
  ...memberRoutes,
  ...emojiRoutes,
  ...readStateRoutes,
  ...conversationRoutes,
  ...conversationMemberRoutes,
  ...sidebarRoutes,
  ...channelSheetRoutes,
  ...sharedItemRoutes,
  ...messageRoutes,
  ...threadRoutes,
  ...activityRoutes,
  ...bookmarkRoutes,
  ...pinRoutes,
  ...channelBookmarkRoutes,
  ...forwardRoutes,
  ...searchRoutes,
  ...reminderRoutes,
  ...commandRoutes,
  ...mentionGroupRoutes,
  ...uploadRoutes,
  ...scheduledMessageRoutes,
  ...gifRoutes,
  ...pluginRoutes,
]

// Paths that keep answering while the server is in maintenance.
export const MAINTENANCE_EXEMPT = new Set(['/system/status'])
