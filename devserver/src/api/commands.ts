// Slash commands: the list a composer offers and running one. Built-in
// commands set the user's availability or post a message for them; plugin
// commands come from the plugins installed and enabled in the user's
// workspaces (the list has no workspace scope, so it is their union; a run
// needs the plugin in the conversation's workspace). Names go without "/".
import type { App } from '../app.ts'
import { badRequest, fieldProblem, ok } from '../http/reply.ts'
import { authed, type AuthedContext, type Route } from '../http/router.ts'
import { jsonObject } from '../http/validate.ts'
import { searchGifs } from '../lib/fake-gifs.ts'
import { SHOWCASE_PLUGIN } from '../store/channel-types.ts'
import type { Availability, Conversation, Id, Message, MessageFormat } from '../store/types.ts'
import { readable } from './conversations.ts'
import { gifRecord } from './gifs.ts'
import { MESSAGE_MAX, refusePosting, storeMessage } from './messages.ts'
import { showcaseInsert } from './plugins.ts'
import { publishStatus } from './user-status.ts'
import { visibleStatus } from './views.ts'

export interface CommandInfo {
  name: string
  description: string
}

// The command result: `response` is shown to the user alone; `messageSent`
// says a message went out for them.
interface CommandResult {
  response?: string
  messageSent?: boolean
}

interface RunContext {
  app: App
  userId: Id
  conversation: Conversation
  parent: Message | null
  args: string
}

interface Command extends CommandInfo {
  pluginId?: string
  run: (c: RunContext) => CommandResult
}

function setAvailability(availability: Availability, words: string): (c: RunContext) => CommandResult {
  return ({ app, userId }) => {
    const user = app.store.users.get(userId)!
    const before = visibleStatus(app, user)
    user.availability = availability
    user.idle = false
    publishStatus(app, user, before)
    return { response: `You are now ${words}.` }
  }
}

// Posts for the user where the command was run (in the thread when run there).
function post(c: RunContext, content: string, format: MessageFormat = 'markdown'): CommandResult {
  refusePosting(c.app, c.userId, c.conversation)
  if ([...content].length > MESSAGE_MAX) throw badRequest(`Message must be at most ${MESSAGE_MAX} characters`)
  storeMessage(c.app, c.conversation, {
    conversationId: c.conversation.id, senderId: c.userId, content, format, replyToId: c.parent?.id ?? null, createdAt: c.app.clock.now(),
  })
  return { messageSent: true }
}

const SHRUG = '¯\\\\\\_(ツ)\\_/¯' // escaped so that Markdown shows it as typed

const COMMANDS: readonly Command[] = [
  { name: 'away', description: 'Set your status to away', run: setAvailability('away', 'away') },
  { name: 'online', description: 'Set your status to online', run: setAvailability('online', 'online') },
  { name: 'busy', description: 'Set your status to busy', run: setAvailability('busy', 'busy') },
  { name: 'dnd', description: 'Do not disturb: pause notifications', run: setAvailability('dnd', 'in do-not-disturb mode') },
  {
    name: 'me', description: 'Say what you are doing, e.g. /me is reviewing the release', run: (c) => {
      if (c.args === '') return { response: 'Usage: /me is doing something' }
      return post(c, `_${c.args.replace(/_/g, '\\_')}_`)
    },
  },
  { name: 'shrug', description: 'Add ¯\\_(ツ)_/¯ to your message', run: c => post(c, c.args === '' ? SHRUG : `${c.args} ${SHRUG}`) },
  {
    name: 'giphy', description: 'Post a GIF for a search, e.g. /giphy cats', run: (c) => {
      if (c.args === '') return { response: 'Usage: /giphy what to search for' }
      const [gif] = searchGifs(c.args)
      if (!gif) return { response: `No GIF found for "${c.args}".` }
      return post(c, `![GIF](${gifRecord(c.app, gif).url})`)
    },
  },
  {
    name: 'showcase', description: 'Showcase: share the product card of this channel', pluginId: SHOWCASE_PLUGIN,
    run: c => post(c, showcaseInsert(c.app, c.userId, c.conversation)),
  },
]

function pluginActive(app: App, workspaceId: Id, pluginId: string): boolean {
  return [...app.store.plugins.values()].some(p => p.workspaceId === workspaceId && p.pluginId === pluginId && p.enabled && p.status === 'active')
}

export function commandsFor(app: App, userId: Id): CommandInfo[] {
  const workspaces = app.store.workspacesOfUser(userId)
  return COMMANDS
    .filter(c => c.pluginId === undefined || workspaces.some(w => pluginActive(app, w.id, c.pluginId!)))
    .map(({ name, description }) => ({ name, description }))
}

function runCommand(ctx: AuthedContext): CommandResult {
  const { app, auth } = ctx
  const conversation = readable(ctx)
  const body = jsonObject(ctx.body)
  const text = body['command']
  if (typeof text !== 'string' || !/^\/?[^\s/]/.test(text.trim())) throw fieldProblem(400, 'command', 'command must be a slash command, e.g. "/away"')
  const typed = text.trim().replace(/^\//, '')
  const word = typed.split(/\s+/)[0]!
  const parentId = body['parentMessageId'] ?? null
  let parent: Message | null = null
  if (parentId !== null) {
    const found = typeof parentId === 'string' ? app.store.messages.get(parentId) : undefined
    if (!found || found.conversationId !== conversation.id || found.deletedAt !== null || found.replyToId !== null) {
      throw fieldProblem(400, 'parentMessageId', 'parentMessageId must be a top-level message of this conversation')
    }
    parent = found
  }
  const name = word.toLowerCase()
  const command = COMMANDS.find(c => c.name === name
    && (c.pluginId === undefined || pluginActive(app, conversation.workspaceId, c.pluginId)))
  if (!command) throw fieldProblem(400, 'command', `There is no /${word} command here`)
  const args = typed.slice(word.length).trim()
  return command.run({ app, userId: auth.user.id, conversation, parent, args })
}

export const commandRoutes: Route[] = [
  authed('GET', '/commands', ({ app, auth }) => ok({ commands: commandsFor(app, auth.user.id) })),
  authed('POST', '/conversations/:id/commands', ctx => ok(runCommand(ctx))),
]
