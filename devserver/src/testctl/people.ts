// Crowds for tests of long lists: many workspace members at once, each
// optionally with a direct conversation with one given user, in one request
// instead of a registration, an invite and a conversation per person.
import { conversationRecord } from '../api/conversation-views.ts'
import { badRequest, created, notFound } from '../http/reply.ts'
import { open, type Route } from '../http/router.ts'
import { Fields } from '../http/validate.ts'
import { addConversation, addUser, joinWorkspace } from '../store/builders.ts'
import { DEMO_PASSWORD, demoHash } from '../store/seed.ts'
import type { Conversation, WorkspaceRole } from '../store/types.ts'

const PEOPLE_MAX = 2000
const ROLES: readonly WorkspaceRole[] = ['admin', 'member', 'guest']

export const peopleControlRoutes: Route[] = [
  // {count, namePrefix? ("Person"), role? ("member"), directWith? (user id),
  // present? (false)}: `count` new members named "<prefix> 01", "<prefix> 02",
  // … (e-mail "<prefix>-01@crowd.korvaz.test", password as the demo
  // accounts'). With `directWith` each also gets a direct conversation with
  // that user, started one minute apart, oldest first. `present` holds them
  // online without a socket.
  open('POST', '/workspaces/:ws/people', ({ app, body, params }) => {
    const store = app.store
    const workspace = store.workspaces.get(params['ws']!)
    if (!workspace) throw notFound('Workspace not found')
    const f = new Fields(body)
    const count = f.get('count')
    if (!Number.isInteger(count) || (count as number) < 1 || (count as number) > PEOPLE_MAX) {
      f.add('count', `count must be a whole number from 1 to ${PEOPLE_MAX}`)
    }
    const prefix = f.get('namePrefix') ?? 'Person'
    if (typeof prefix !== 'string' || !/^[\p{L}\p{N} ]{1,40}$/u.test(prefix)) f.add('namePrefix', 'namePrefix must be 1 to 40 letters, digits or spaces')
    const role = f.get('role') ?? 'member'
    if (!ROLES.includes(role as WorkspaceRole)) f.add('role', `role must be one of: ${ROLES.join(', ')}`)
    const directWith = f.get('directWith')
    if (directWith !== undefined && (typeof directWith !== 'string' || !store.workspaceMember(workspace.id, directWith))) {
      f.add('directWith', 'directWith must be a member of the workspace')
    }
    f.check()

    const n = count as number
    const digits = Math.max(2, String(n).length)
    const slug = (prefix as string).toLowerCase().replace(/\s+/g, '-')
    const taken = [...Array(n).keys()].map(i => `${slug}-${String(i + 1).padStart(digits, '0')}@crowd.korvaz.test`).find(e => store.userByEmail(e))
    if (taken) throw badRequest(`${taken} exists already: choose another namePrefix`)
    const now = app.clock.now()
    const hash = demoHash(DEMO_PASSWORD)
    const people = []
    const conversations: Conversation[] = []
    for (let i = 0; i < n; i++) {
      const number = String(i + 1).padStart(digits, '0')
      const user = addUser(store, now, {
        email: `${slug}-${number}@crowd.korvaz.test`, passwordHash: hash, displayName: `${prefix as string} ${number}`,
        presenceHeld: f.get('present') === true,
      })
      joinWorkspace(store, now, workspace.id, user.id, role as WorkspaceRole)
      people.push({ id: user.id, email: user.email, displayName: user.displayName })
      if (typeof directWith === 'string') {
        conversations.push(addConversation(store, now, {
          workspaceId: workspace.id, type: 'direct', createdById: directWith, memberIds: [user.id], createdAt: now - (n - i) * 60_000,
        }))
      }
    }
    return created({
      people,
      conversations: typeof directWith === 'string' ? conversations.map(c => conversationRecord(app, c, directWith)) : [],
    })
  }),
]
