import { describe, expect, it } from 'vitest'
import { computeUnreadLabel, type LabelConversation, type UnreadLabelInput } from '../../realtime/unread-label'

const conv = (id: string, type: string, extra: Partial<LabelConversation> = {}): LabelConversation =>
  ({ id, type, level: 'all', ...extra })

function input(extra: Partial<UnreadLabelInput>): UnreadLabelInput {
  return {
    conversations: [conv('dm', 'direct'), conv('grp', 'group'), conv('gen', 'channel'), conv('muted', 'channel', { isMuted: true }), conv('quiet', 'direct', { level: 'nothing' })],
    unreadCounts: {},
    mentionCounts: {},
    workspaceId: 'acme',
    workspaceUnreadTotals: {},
    workspaceMentionTotals: {},
    activityUnread: 0,
    titleParts: ['general', 'Acme Studio', ''],
    ...extra,
  }
}

describe('unread label', () => {
  it.each([
    ['nothing unread', {}, '', 'general - Acme Studio', false],
    ['five direct, three channel', { unreadCounts: { dm: 3, grp: 2, gen: 3 } }, '5', '(5) general - Acme Studio', true],
    ['three channel only', { unreadCounts: { gen: 3 } }, '•', '(3) general - Acme Studio', true],
    ['muted and silenced conversations do not count', { unreadCounts: { muted: 9, quiet: 4 } }, '', 'general - Acme Studio', false],
    ['150 attention items', { activityUnread: 150 }, '99+', '(150) general - Acme Studio', false],
    ['other workspaces: mentions are attention, unread adds to the total', {
      workspaceUnreadTotals: { acme: 50, hikers: 4 }, workspaceMentionTotals: { acme: 7, hikers: 1 },
    }, '1', '(1) general - Acme Studio', true],
    ['other workspace unread only', { workspaceUnreadTotals: { hikers: 4 } }, '•', '(4) general - Acme Studio', true],
    ['empty title parts', { titleParts: [null, '', undefined] }, '', 'Korvaz', false],
  ])('%s', (_name, extra, badge, title, dot) => {
    const label = computeUnreadLabel(input(extra))
    expect([label.badge, label.title, label.dot]).toEqual([badge, title, dot])
  })
})
