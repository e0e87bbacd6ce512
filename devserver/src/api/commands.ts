// The slash commands a composer offers: the built-in ones, then those of
// the plugins installed and enabled in the user's workspaces (the list has
// no workspace scope, so it is the union). Names go without the "/".
import type { App } from '../app.ts'
import { ok } from '../http/reply.ts'
import { authed, type Route } from '../http/router.ts'
import { SHOWCASE_PLUGIN } from '../store/channel-types.ts'
import type { Id } from '../store/types.ts'

export interface CommandInfo {
  name: string
  description: string
}

export const BUILT_IN_COMMANDS: readonly CommandInfo[] = [
  { name: 'away', description: 'Set your status to away' },
  { name: 'online', description: 'Set your status to online' },
  { name: 'dnd', description: 'Do not disturb: pause notifications' },
  { name: 'status', description: 'Set a custom status, e.g. /status :palm_tree: On holiday' },
  { name: 'me', description: 'Say something about yourself in the third person' },
  { name: 'shrug', description: 'Add ¯\\_(ツ)_/¯ to your message' },
  { name: 'giphy', description: 'Post a GIF for a search, e.g. /giphy cats' },
  { name: 'remind', description: 'Set a reminder, e.g. /remind me in 1 hour to stretch' },
  { name: 'topic', description: 'Change the channel topic' },
  { name: 'invite', description: 'Add someone to this channel, e.g. /invite @name' },
  { name: 'join', description: 'Join a channel, e.g. /join #general' },
  { name: 'leave', description: 'Leave this channel' },
  { name: 'mute', description: 'Mute or unmute this conversation' },
  { name: 'search', description: 'Search messages, e.g. /search release notes' },
]

// Commands the plugins known to the devserver define, keyed by plugin id.
const PLUGIN_COMMANDS: Record<string, readonly CommandInfo[]> = {
  [SHOWCASE_PLUGIN]: [{ name: 'showcase', description: 'Showcase: share a product card in this conversation' }],
}

export function commandsFor(app: App, userId: Id): CommandInfo[] {
  const pluginIds = new Set<string>()
  for (const workspace of app.store.workspacesOfUser(userId)) {
    for (const p of app.store.plugins.values()) {
      if (p.workspaceId === workspace.id && p.enabled) pluginIds.add(p.pluginId)
    }
  }
  const fromPlugins = [...pluginIds].sort().flatMap(id => PLUGIN_COMMANDS[id] ?? [])
  return [...BUILT_IN_COMMANDS, ...fromPlugins]
}

export const commandRoutes: Route[] = [
  authed('GET', '/commands', ({ app, auth }) => ok({ commands: commandsFor(app, auth.user.id) })),
]
