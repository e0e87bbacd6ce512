// Which actions a message row offers, in the order the toolbar and the context menu show them,
// and where a "follow" toolbar sits. Pure so the rules can be checked case by case.
import { metaValue, type Message } from '../api/messages'

export type MessageActionId
  = | 'copyLink' | 'openLink' | 'react' | 'reply' | 'openThread' | 'quote' | 'forward' | 'copyText'
    | 'copyMessageLink' | 'pin' | 'follow' | 'bookmark' | 'remind' | 'select' | 'edit' | 'delete' | 'seenBy'

export interface ActionContext {
  message: Message
  currentUserId: string | null
  canPin?: boolean
  canDeleteOthers?: boolean
  conversationType: 'channel' | 'direct' | 'group'
  inThread?: boolean
  selectionMode?: boolean
  /** The list computed readers for this row (the "Seen by" button needs them). */
  hasSeenBy?: boolean
}

export const isLocalMessage = (m: Pick<Message, 'localState'>): boolean => !!m.localState
export const isOwnMessage = (m: Pick<Message, 'senderId'>, userId: string | null): boolean => !!userId && m.senderId === userId
export const isForwarded = (m: Pick<Message, 'metadata'>): boolean => !!metaValue(m, 'forwarded_from', 'forwardedFrom')

/** Own, not forwarded; system lines are not text anyone wrote, so they are not edited either. */
export function canEditMessage(m: Message, userId: string | null): boolean {
  return isOwnMessage(m, userId) && !isForwarded(m) && m.type !== 'system' && !isLocalMessage(m)
}

/** Own, or someone else's non-system message for a user who may delete others'. */
export function canDeleteMessage(m: Message, userId: string | null, canDeleteOthers = false): boolean {
  if (isLocalMessage(m)) return false
  return isOwnMessage(m, userId) || (canDeleteOthers && m.type !== 'system')
}

/** The toolbar's items; none in selection mode or on a row the server has not acknowledged. */
export function toolbarActions(ctx: ActionContext): MessageActionId[] {
  const m = ctx.message
  if (ctx.selectionMode || isLocalMessage(m)) return []
  const own = isOwnMessage(m, ctx.currentUserId)
  const items: (MessageActionId | false)[] = [
    'react',
    !ctx.inThread && 'reply',
    'quote',
    'forward',
    'copyText',
    !!ctx.canPin && 'pin',
    !own && 'follow',
    'bookmark',
    'remind',
    'select',
    canEditMessage(m, ctx.currentUserId) && 'edit',
    canDeleteMessage(m, ctx.currentUserId, ctx.canDeleteOthers) && 'delete',
    ctx.conversationType !== 'direct' && !ctx.inThread && !!ctx.hasSeenBy && 'seenBy',
  ]
  return items.filter((item): item is MessageActionId => !!item)
}

/** The context menu's items, or an empty list when the row has no menu. */
export function menuActions(ctx: ActionContext, onBodyLink = false): MessageActionId[] {
  const m = ctx.message
  if (ctx.selectionMode || isLocalMessage(m)) return []
  const own = isOwnMessage(m, ctx.currentUserId)
  const items: (MessageActionId | false)[] = [
    onBodyLink && 'copyLink',
    onBodyLink && 'openLink',
    'react',
    !ctx.inThread && 'reply',
    !ctx.inThread && 'openThread',
    'quote',
    'forward',
    'copyText',
    'copyMessageLink',
    !!ctx.canPin && 'pin',
    !own && 'follow',
    'bookmark',
    'remind',
    'select',
    canEditMessage(m, ctx.currentUserId) && 'edit',
    canDeleteMessage(m, ctx.currentUserId, ctx.canDeleteOthers) && 'delete',
  ]
  return items.filter((item): item is MessageActionId => !!item)
}

/** The catalog key naming an action for this message (toggles name what a click would do). */
export function actionLabelKey(id: MessageActionId, m: Pick<Message, 'isPinned' | 'isFollowing' | 'isBookmarked'>): string {
  switch (id) {
    case 'copyLink': return 'workspace.chat.copyLink'
    case 'openLink': return 'workspace.chat.openLink'
    case 'react': return 'workspace.chat.addReaction'
    case 'reply': return 'workspace.chat.replyMessage'
    case 'openThread': return 'workspace.chat.openThread'
    case 'quote': return 'workspace.chat.quoteMessage'
    case 'forward': return 'workspace.chat.forwardMessage'
    case 'copyText': return 'workspace.chat.copyText'
    case 'copyMessageLink': return 'workspace.chat.copyMessageLink'
    case 'pin': return m.isPinned ? 'workspace.chat.unpinMessage' : 'workspace.chat.pinMessage'
    case 'follow': return m.isFollowing ? 'workspace.chat.unfollowMessage' : 'workspace.chat.followMessage'
    case 'bookmark': return m.isBookmarked ? 'workspace.chat.removeBookmark' : 'workspace.chat.bookmarkMessage'
    case 'remind': return 'workspace.chat.reminders.remind'
    case 'select': return 'workspace.chat.selectMessages'
    case 'edit': return 'workspace.chat.editMessage'
    case 'delete': return 'workspace.chat.deleteMessage'
    case 'seenBy': return 'workspace.chat.readReceipts.seenByList'
  }
}

/** Rows narrower than this keep the toolbar at the right whatever the preference. */
export const FOLLOW_MIN_ROW_WIDTH = 900
const EDGE_GAP = 24
const TEXT_GAP = 12
const MOVE_THRESHOLD = 200

export interface FollowInput {
  /** Pointer x relative to the row's left edge. */
  pointerX: number
  rowWidth: number
  toolbarWidth: number
  /** Right edge of the message's text and inline images, relative to the row. */
  textRight: number
  /** Current left edge of the toolbar, or null when it has not been placed yet. */
  currentLeft: number | null
  /** The pointer is over the toolbar itself. */
  overToolbar?: boolean
}

export interface FollowPlacement {
  left: number
  /** True: level with the first line; false: above the row. */
  inline: boolean
}

/**
 * Where a pointer-following toolbar goes: centred on the pointer, 24 px from the row edges and
 * 12 px right of the text; level with the first line when it fits there, else above the row.
 * It stays put while the pointer is over it or within 200 px of its centre, so it does not
 * chase small movements. Returns null when it should not move.
 */
export function followPlacement(input: FollowInput, current: FollowPlacement | null): FollowPlacement | null {
  const { pointerX, rowWidth, toolbarWidth, textRight } = input
  if (input.overToolbar) return null
  if (current && input.currentLeft != null && Math.abs(pointerX - (input.currentLeft + toolbarWidth / 2)) <= MOVE_THRESHOLD) return null
  const max = Math.max(EDGE_GAP, rowWidth - toolbarWidth - EDGE_GAP)
  const centred = Math.min(Math.max(pointerX - toolbarWidth / 2, EDGE_GAP), max)
  const besideText = Math.max(centred, textRight + TEXT_GAP)
  if (besideText <= max) return { left: besideText, inline: true }
  return { left: centred, inline: false }
}

/** The message the composer's edit-last request edits: the user's newest that is not a system line, local or forwarded. */
export function lastEditableMessage(messages: readonly Message[], userId: string | null): Message | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!
    if (isOwnMessage(m, userId) && m.type !== 'system' && !isLocalMessage(m) && !isForwarded(m)) return m
  }
  return null
}
