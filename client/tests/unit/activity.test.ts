import { describe, expect, it } from 'vitest'
import type { Activity } from '../../api/activities'
import { activityAge, activityTarget, activityTextKey, isThreadActivity } from '../../utils/activity'

const NOW = Date.parse('2026-03-10T12:00:00.000Z')
const ago = (ms: number) => new Date(NOW - ms).toISOString()

const activity = (over: Partial<Activity> = {}): Activity => ({
  id: 'a1', type: 'reaction', isRead: false, conversationId: 'c1', messageId: 'm1', workspaceId: 'w1', metadata: {}, ...over,
})

const places = {
  currentWorkspaceId: 'w1',
  currentWorkspaceSlug: 'team',
  workspaceSlug: (id: string) => (id === 'w2' ? 'hikers' : null),
  conversationSlug: (id: string) => (id === 'c1' ? 'general' : null),
}

describe('activity presentation', () => {
  it.each([
    [0, null], [59_999, null], [60_000, '1m'], [59 * 60_000 + 59_999, '59m'], [3_600_000, '1h'],
    [23 * 3_600_000 + 3_599_999, '23h'], [86_400_000, '1d'], [6 * 86_400_000 + 86_399_999, '6d'],
  ])('age %i ms → %s', (ms, expected) => {
    expect(activityAge(ago(ms), NOW)).toBe(expected)
  })

  it('shows a date from seven days on, and nothing for a missing time', () => {
    expect(activityAge(ago(7 * 86_400_000), NOW, 'en-GB')).toBe(new Date(NOW - 7 * 86_400_000).toLocaleDateString('en-GB'))
    expect(activityAge(undefined, NOW)).toBe('')
  })

  it('names each type, and others generically', () => {
    expect(['reaction', 'mention', 'quote', 'thread_reply', 'pin', 'unpin', 'forward', 'poke'].map(activityTextKey)).toEqual([
      'workspace.news.reaction', 'workspace.news.mention', 'workspace.news.quote', 'workspace.news.threadReply',
      'workspace.news.pin', 'workspace.news.unpin', 'workspace.news.forward', 'workspace.news.generic',
    ])
  })

  it('counts only replies, mentions and quotes inside a thread as thread activities', () => {
    expect(isThreadActivity(activity({ type: 'mention', metadata: { parent_id: 'p' } }))).toBe(true)
    expect(isThreadActivity(activity({ type: 'mention' }))).toBe(false)
    expect(isThreadActivity(activity({ type: 'reaction', metadata: { parent_id: 'p' } }))).toBe(false)
  })

  it.each([
    ['here', activity(), { workspaceSlug: 'team', conversationSlug: 'general', messageId: 'm1', parentId: null }],
    ['in a thread', activity({ metadata: { parent_id: 'p1' } }), { workspaceSlug: 'team', conversationSlug: 'general', messageId: 'm1', parentId: 'p1' }],
    ['unknown conversation', activity({ conversationId: 'c9' }), { workspaceSlug: 'team', conversationSlug: 'c9', messageId: 'm1', parentId: null }],
    ['another workspace', activity({ workspaceId: 'w2', conversationId: 'c1' }), { workspaceSlug: 'hikers', conversationSlug: 'c1', messageId: 'm1', parentId: null }],
    ['an unknown workspace', activity({ workspaceId: 'w9' }), null],
    ['no message', activity({ messageId: null }), null],
  ])('target %s', (_, a, expected) => {
    expect(activityTarget(a, places)).toEqual(expected)
  })
})
