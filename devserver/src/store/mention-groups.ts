// Mention groups: "@handle" in a message calls on every member of the
// workspace's group with that handle.
import type { Store } from './store.ts'
import type { Id, MentionGroup } from './types.ts'

// Handles are lower-case letters, digits, "_" and "-", so that a sentence's
// full stop after a mention is not taken for part of it.
const GROUP_MENTION = /(?:^|[^\w@])@([a-z0-9][a-z0-9_-]*)/gi

export function groupsOfWorkspace(store: Store, workspaceId: Id): MentionGroup[] {
  return [...store.mentionGroups.values()]
    .filter(g => g.workspaceId === workspaceId)
    .sort((a, b) => a.handle.localeCompare(b.handle))
}

// Active members only: deactivated accounts are not called on.
export function groupMemberIds(store: Store, groupId: Id): Id[] {
  return [...store.mentionGroupMembers.values()]
    .filter(m => m.groupId === groupId && store.users.get(m.userId)?.deactivatedAt === null)
    .map(m => m.userId)
}

// The handles of the workspace's groups that the text mentions, as stored.
export function groupMentionsIn(store: Store, workspaceId: Id, content: string): string[] {
  const named = new Set([...content.matchAll(GROUP_MENTION)].map(m => m[1]!.toLowerCase()))
  if (named.size === 0) return []
  return groupsOfWorkspace(store, workspaceId).filter(g => named.has(g.handle.toLowerCase())).map(g => g.handle)
}
