// Texts the router builds from messages written by others: previews, references, system lines.

/** The first `max` characters, counted in code points so a surrogate pair is never split. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text
  const points = Array.from(text)
  return points.length <= max ? text : points.slice(0, max).join('')
}

const CHANNEL_REF = /#\[([0-9a-fA-F-]{36})\]/g
const USER_REF = /@\[([0-9a-fA-F-]+)\]/g
// A reference cut off by a preview's length limit (here or by the server) can't be named; it
// must not show as a raw id either.
const CUT_REF = /([#@])\[[0-9a-fA-F-]*(?:…|\.\.\.)?$/

export interface ReferenceNames {
  channelName: (id: string) => string | null | undefined
  memberName: (userId: string) => string | null | undefined
  unknownChannel: string
  unknownUser: string
}

export function resolveReferences(text: string, names: ReferenceNames): string {
  return text
    .replace(CHANNEL_REF, (_, id: string) => `#${names.channelName(id) || names.unknownChannel}`)
    .replace(USER_REF, (_, id: string) => `@${names.memberName(id) || names.unknownUser}`)
    .replace(CUT_REF, '$1…')
}

/** 140 characters of the raw text, references resolved, cut to 100. */
export function previewText(content: string | null | undefined, names: ReferenceNames): string {
  return cutText(resolveReferences(cutText(content ?? '', 140), names), 100)
}

export interface SystemMessageLike {
  metadata?: {
    systemAction?: string
    systemParams?: Record<string, unknown>
  } | null
}

/** The line a system message stands for; null when its action has no text of its own. */
export function systemText(message: SystemMessageLike, senderName: string | null): string | null {
  const action = message.metadata?.systemAction
  const params = message.metadata?.systemParams ?? {}
  const str = (value: unknown) => (typeof value === 'string' && value ? value : null)
  const actor = str(params.actorName) ?? senderName ?? ''
  const target = str(params.targetName)
  switch (action) {
    case 'member_joined': return `${actor} joined the channel`
    case 'member_left': return `${actor} left the channel`
    case 'member_removed': return `${target ?? 'A member'} was removed`
    case 'member_role_changed':
      if (String(params.self) === '1') return `${target ?? 'A member'} stepped down as a channel admin`
      if (params.role === 'admin') return `${actor} made ${target ?? 'a member'} a channel admin`
      return `${actor} removed ${target ?? 'a member'} as a channel admin`
    case 'topic_changed': return `${actor} changed the topic`
    case 'channel_renamed': return `${actor} renamed the channel`
    default: return null
  }
}
