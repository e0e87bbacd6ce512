import { describe, expect, it } from 'vitest'
import type { Conversation } from '../../api/conversations'
import type { ConversationPreference } from '../../api/sidebar'
import {
  buildSections,
  groupByOwner,
  hiddenConversations,
  mergeSectionOrder,
  normaliseSectionOrder,
  sectionBadgeCount,
  shortListRows,
  wholeList,
  type RowCounts,
} from '../../utils/sidebar-sections'

const ch = (id: string, extra: Partial<Conversation> = {}): Conversation => ({ id, type: 'channel', name: id, ...extra })
const dm = (id: string, at: string | null, extra: Partial<Conversation> = {}): Conversation =>
  ({ id, type: 'direct', dmPartner: { id: `u-${id}`, displayName: id }, lastMessage: at ? { id: `m-${id}`, content: '', createdAt: at } : null, ...extra })
const pref = (conversationId: string, p: Partial<ConversationPreference> = {}): ConversationPreference =>
  ({ conversationId, sidebarSection: null, sortOrder: 0, isStarred: false, hiddenAt: null, ...p })
const prefs = (...list: ConversationPreference[]) => Object.fromEntries(list.map(p => [p.conversationId, p]))
const ids = (list: Conversation[] | undefined) => (list ?? []).map(c => c.id)
const work = { id: 'f1', name: 'Work', sortOrder: 0 }

describe('section contents', () => {
  it('places starred, foldered, deleted-folder and default conversations, each sorted its way', () => {
    const conversations = [
      ch('random'), ch('general'), ch('design'), ch('ops'), ch('old'),
      dm('ben', '2026-01-02T00:00:00Z'), dm('cem', '2026-01-03T00:00:00Z'), dm('gone', '2026-01-04T00:00:00Z', { dmPartner: { id: 'x', displayName: 'gone', isDeactivated: true } }),
      dm('ada', null, { createdAt: '2026-01-01T00:00:00Z' }),
      { id: 'g1', type: 'group', name: 'team' } as Conversation,
    ]
    const sections = buildSections(conversations, prefs(
      pref('random', { sidebarSection: 'folder:f1', sortOrder: 1 }),
      pref('design', { sidebarSection: 'folder:f1', sortOrder: 0 }),
      pref('old', { sidebarSection: 'folder:deleted', sortOrder: 5 }),
      pref('ops', { isStarred: true, sidebarSection: 'folder:f1' }),
      pref('ben', { isStarred: true, sortOrder: -1 }),
    ), [work])
    expect(ids(sections.get('starred'))).toEqual(['ben', 'ops'])
    expect(ids(sections.get('folder:f1'))).toEqual(['design', 'random'])
    // The deleted folder's conversation is back in Channels, ordered by its sortOrder then name.
    expect(ids(sections.get('channels'))).toEqual(['general', 'old'])
    // Newest activity first, deactivated partners last, creation time when nothing was said.
    expect(ids(sections.get('dms'))).toEqual(['cem', 'ada', 'gone'])
    expect(ids(sections.get('groups'))).toEqual(['g1'])
  })

  it.each([
    ['no message since hiding', '2026-01-01T10:00:00Z', true],
    ['a message at the same instant', '2026-01-01T12:00:00Z', true],
    ['a newer message', '2026-01-01T12:00:01Z', false],
  ])('hidden until newer: %s', (_name, at, hidden) => {
    const c = dm('ben', at)
    const p = prefs(pref('ben', { hiddenAt: '2026-01-01T12:00:00Z' }))
    expect(ids(buildSections([c], p, []).get('dms'))).toEqual(hidden ? [] : ['ben'])
    expect(ids(hiddenConversations([c], p))).toEqual(hidden ? ['ben'] : [])
  })

  it('lists hidden conversations newest activity first', () => {
    const p = prefs(pref('a', { hiddenAt: '2027-01-01T00:00:00Z' }), pref('b', { hiddenAt: '2027-01-01T00:00:00Z' }))
    expect(ids(hiddenConversations([dm('a', '2026-01-01T00:00:00Z'), dm('b', '2026-02-01T00:00:00Z')], p))).toEqual(['b', 'a'])
  })
})

describe('section order', () => {
  const folders = [work, { id: 'f2', name: 'Later', sortOrder: 1 }]
  it.each([
    ['nothing stored', undefined, ['starred', 'channels', 'dms', 'groups', 'folder:f1', 'folder:f2']],
    ['not a list', 'dms', ['starred', 'channels', 'dms', 'groups', 'folder:f1', 'folder:f2']],
    ['deleted folder, unknown id, missing defaults', ['dms', 'channels', 'folder:gone', 'mystery'], ['starred', 'dms', 'groups', 'channels', 'folder:f1', 'folder:f2']],
    ['duplicates; a missing default goes after its predecessor', ['folder:f2', 'groups', 'groups', 'starred'], ['folder:f2', 'groups', 'starred', 'channels', 'dms', 'folder:f1']],
  ])('normalises %s', (_name, stored, expected) => {
    expect(normaliseSectionOrder(stored, folders)).toEqual(expected)
  })

  it.each([
    ['an unknown id keeps its place after its neighbour', ['channels', 'starred', 'dms', 'groups'], ['starred', 'channels', 'dms', 'x:other', 'groups'], ['channels', 'starred', 'dms', 'x:other', 'groups']],
    ['unknown ids before any known id go first, in order', ['dms', 'channels'], ['a', 'b', 'channels', 'dms'], ['a', 'b', 'dms', 'channels']],
    ['a run of unknown ids stays together', ['groups', 'dms'], ['dms', 'a', 'b', 'groups'], ['groups', 'dms', 'a', 'b']],
    ['nothing stored', ['dms', 'groups'], undefined, ['dms', 'groups']],
  ])('merges on save: %s', (_name, next, stored, expected) => {
    expect(mergeSectionOrder(next, stored)).toEqual(expected)
  })
})

describe('counts and the first 20', () => {
  const counts = (unread: Record<string, number>, mentions: Record<string, number> = {}, muted: string[] = [], threads: Record<string, number> = {}): RowCounts => ({
    unread: id => unread[id] ?? 0,
    mentions: id => mentions[id] ?? 0,
    threads: id => threads[id] ?? 0,
    silenced: c => muted.includes(c.id),
  })

  it.each([
    ['a muted conversation with 5 unread', { m: 5 }, {}, ['m'], 0],
    ['a muted conversation with a mention', { m: 5 }, { m: 1 }, ['m'], 1],
    ['mentions win over unread', { a: 7, b: 2 }, { a: 1 }, [], 3],
  ])('collapsed badge: %s', (_name, unread, mentions, muted, expected) => {
    expect(sectionBadgeCount([ch('m'), ch('a'), ch('b')], counts(unread, mentions, muted))).toBe(expected)
  })

  it('shows the first 20 and every later one that has news or is active', () => {
    const list = Array.from({ length: 25 }, (_, i) => dm(`d${i + 1}`, null))
    expect(shortListRows(list, false, counts({}, { d23: 1 }), null)).toMatchObject({ left: 4 })
    expect(shortListRows(list, false, counts({}, { d23: 1 }), null).rows.length).toBe(21)
    const mixed = shortListRows(list, false, counts({ d21: 2 }, {}, [], { d22: 1 }), 'd25')
    expect(ids(mixed.rows).slice(20)).toEqual(['d21', 'd22', 'd25'])
    expect(mixed.left).toBe(2)
    expect(shortListRows(list, true, counts({}), null)).toMatchObject({ left: 0 })
    expect(shortListRows(list, true, counts({}), null).rows.length).toBe(25)
  })
})

describe('channels grouped by owner', () => {
  it('counts owners only for plugin channels and orders general, mine, then by title', () => {
    const plugin = { pluginId: 'p', typeKey: 't' }
    const groups = groupByOwner([
      ch('a', { ownerId: 'zed', pluginType: plugin }),
      ch('b', { ownerId: 'me', pluginType: plugin }),
      ch('c', { ownerId: 'amy' }),
      ch('d', { ownerId: 'amy', pluginType: plugin }),
      ch('e', { ownerId: 'ghost', pluginType: plugin }),
    ], 'me', {
      general: 'General',
      mine: 'Mine',
      unknown: 'Unknown',
      nameOf: id => ({ zed: 'Zed', amy: 'Amy' } as Record<string, string>)[id] ?? null,
    })
    expect(groups.map(g => [g.title, ids(g.channels)])).toEqual([
      ['General', ['c']], ['Mine', ['b']], ['Amy', ['d']], ['Unknown', ['e']], ['Zed', ['a']],
    ])
  })
})

it('numbers a whole list with null for default sections', () => {
  expect(wholeList('channels', ['a', 'b'])).toEqual([
    { conversationId: 'a', sidebarSection: null, sortOrder: 0 },
    { conversationId: 'b', sidebarSection: null, sortOrder: 1 },
  ])
  expect(wholeList('folder:f1', ['a'])[0]!.sidebarSection).toBe('folder:f1')
})
