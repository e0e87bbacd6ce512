import { describe, expect, it, vi } from 'vitest'
import { appendById, cutText, dayWord, draftAge, draftPreview, draftRows, fileSize, reminderTime, workspaceSlugOf, type WorkspaceLookup } from '../../utils/side-panels'

describe('offset pages merged by id', () => {
  const key = (r: { id: string }) => r.id
  const rows = (...ids: string[]) => ids.map(id => ({ id }))

  it('skips rows already held (a removal shifted the window) and repeats within a page', () => {
    expect(appendById(rows('a', 'b', 'c'), rows('c', 'd', 'd', 'e'), key).map(key)).toEqual(['a', 'b', 'c', 'd', 'e'])
  })

  it('keeps the same list when a page brings nothing new', () => {
    const held = rows('a', 'b')
    expect(appendById(held, rows('b', 'a'), key)).toBe(held)
  })
})

describe('texts', () => {
  it.each([
    ['  short  text ', 10, 'short text'],
    ['abcdefghij', 10, 'abcdefghij'],
    ['abcdefghijk', 10, 'abcdefghij...'],
    ['😀'.repeat(12), 10, `${'😀'.repeat(10)}...`],
    ['line\n\nbreaks', 20, 'line breaks'],
  ])('cutText(%j, %i)', (text, max, expected) => {
    expect(cutText(text, max)).toBe(expected)
  })

  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1024 * 1024, '1.0 MB'], [5.25 * 1024 * 1024, '5.3 MB']])(
    'fileSize(%i) = %s', (bytes, expected) => expect(fileSize(bytes)).toBe(expected))
})

describe('reminder times', () => {
  const now = new Date(2026, 11, 31, 23, 30)
  const words = { today: 'Today', tomorrow: 'Tomorrow' }

  it('names today and tomorrow across a year end, else the local date', () => {
    expect(dayWord(new Date(2026, 11, 31, 0, 1), now)).toBe('today')
    expect(dayWord(new Date(2027, 0, 1, 0, 0), now)).toBe('tomorrow')
    expect(dayWord(new Date(2026, 11, 30, 23, 59), now)).toBe('yesterday')
    expect(dayWord(new Date(2027, 0, 2, 0, 0), now)).toBeNull()
    expect(reminderTime(new Date(2027, 0, 1, 9, 5).toISOString(), now, 'en-GB', words)).toBe('Tomorrow 09:05')
    expect(reminderTime(new Date(2026, 11, 31, 23, 45).toISOString(), now, 'en-GB', words)).toBe('Today 23:45')
    expect(reminderTime(new Date(2027, 0, 3, 9, 5).toISOString(), now, 'en-GB', words)).toBe('03/01/2027 09:05')
    expect(reminderTime('not a date', now, 'en-GB', words)).toBe('')
  })
})

describe('the workspace a conversation lives in', () => {
  function lookup(extra: Partial<WorkspaceLookup> = {}): WorkspaceLookup {
    return {
      currentSlug: 'acme',
      currentConversationIds: new Set(['c-here']),
      fetchConversationWorkspace: vi.fn(async (id: string) => (id === 'c-hikers' ? 'w-hikers' : null)),
      workspaceSlug: vi.fn(async (id: string) => (id === 'w-hikers' ? 'weekend-hikers' : null)),
      ...extra,
    }
  }

  it('uses the current workspace for its own conversations without asking', async () => {
    const l = lookup()
    expect(await workspaceSlugOf('c-here', l)).toBe('acme')
    expect(l.fetchConversationWorkspace).not.toHaveBeenCalled()
  })

  it('routes another workspace\'s conversation to that workspace, from the known map first', async () => {
    const l = lookup({ knownWorkspaceOf: id => (id === 'c-known' ? 'w-hikers' : null) })
    expect(await workspaceSlugOf('c-known', l)).toBe('weekend-hikers')
    expect(l.fetchConversationWorkspace).not.toHaveBeenCalled()
    expect(await workspaceSlugOf('c-hikers', l)).toBe('weekend-hikers')
  })

  it('answers null for an unknown or unreadable conversation', async () => {
    expect(await workspaceSlugOf('c-gone', lookup())).toBeNull()
    expect(await workspaceSlugOf('c-x', lookup({ fetchConversationWorkspace: () => Promise.reject(new Error('404')) }))).toBeNull()
  })
})

describe('drafts', () => {
  it('keeps this workspace\'s drafts (thread drafts by their conversation), newest first', () => {
    const book = {
      'general': { plainText: 'a', updatedAt: 1 },
      'thread:p1': { plainText: 'b', updatedAt: 3, conversationId: 'general' },
      'thread:p2': { plainText: 'c', updatedAt: 5, conversationId: 'elsewhere' },
      'thread:p3': { plainText: 'd', updatedAt: 4 },
      'random': { plainText: 'e', updatedAt: 2 },
      'other-ws': { plainText: 'f', updatedAt: 9 },
    }
    expect(draftRows(book, new Set(['general', 'random'])).map(r => [r.key, r.conversationId, r.parentId]))
      .toEqual([['thread:p1', 'general', 'p1'], ['random', 'random', null], ['general', 'general', null]])
  })

  it.each([[0, 'now'], [59_999, 'now'], [60_000, '1m'], [59 * 60_000, '59m'], [60 * 60_000, '1h'], [23 * 3_600_000 + 3_599_999, '23h'], [24 * 3_600_000, '1d'], [30 * 86_400_000, '30d']])(
    'age after %i ms is %s', (ms, expected) => expect(draftAge(1_000_000_000, 1_000_000_000 + ms)).toBe(expected))

  it('previews the text cut to 100 characters, else the attachments', () => {
    expect(draftPreview({ plainText: 'x'.repeat(101), updatedAt: 0 })).toBe(`${'x'.repeat(100)}...`)
    expect(draftPreview({ plainText: '  ', updatedAt: 0, attachments: [{ name: 'a.png' }, { name: 'b.pdf' }] })).toBe('📎 a.png, 📎 b.pdf')
  })
})
