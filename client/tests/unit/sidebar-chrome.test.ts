import { describe, expect, it } from 'vitest'
import { movePaletteSelection, paletteGroups } from '../../utils/command-palette'
import { clampSidebarWidth, skeletonSidebarWidth, startSidebarWidth } from '../../utils/sidebar-width'
import { lastConversationId, rememberConversation } from '../../utils/workspace-memory'
import { serverAddress } from '../../utils/servers-switching'

describe('sidebar width', () => {
  it.each([
    // stored, sidebar, skeleton
    [null, 256, 256],
    ['300', 300, 300],
    ['200', 200, 200],
    ['400', 400, 400],
    ['150', 256, 200],
    ['999', 256, 400],
    ['-5', 256, 200],
    ['wide', 256, 256],
    ['', 256, 256],
    ['Infinity', 256, 256],
  ])('stored %j: sidebar %i, skeleton %i', (stored, sidebar, skeleton) => {
    expect(startSidebarWidth(stored)).toBe(sidebar)
    expect(skeletonSidebarWidth(stored)).toBe(skeleton)
  })

  it('clamps a dragged width into 200..400', () => {
    expect([120, 200, 311.6, 400, 640].map(clampSidebarWidth)).toEqual([200, 200, 312, 400, 400])
  })
})

describe('conversation palette', () => {
  const c = (id: string, label: string, isArchived = false) => ({ id, label, isArchived })
  const lists = {
    channels: [c('c1', 'general'), c('c2', 'Random'), c('c3', 'old-random', true)],
    groups: [c('g1', 'Ada, Ben'), c('g2', '')],
    directMessages: [c('d1', 'Ben'), c('d2', 'Randall')],
  }
  const run = (text: string) => paletteGroups(lists, text, x => x.label || 'Untitled')
    .map(g => [g.key, g.entries.map(e => e.label)])

  it('groups channels, groups and direct conversations in the given order, without archived ones', () => {
    expect(run('')).toEqual([
      ['channels', ['general', 'Random']],
      ['groups', ['Ada, Ben', 'Untitled']],
      ['directMessages', ['Ben', 'Randall']],
    ])
  })

  it('filters case-insensitively by the shown label and drops empty groups', () => {
    expect(run('RAND')).toEqual([['channels', ['Random']], ['directMessages', ['Randall']]])
    expect(run('ben')).toEqual([['groups', ['Ada, Ben']], ['directMessages', ['Ben']]])
    expect(run('nothing like it')).toEqual([])
  })

  it('wraps the selection at both ends', () => {
    expect(movePaletteSelection(2, 1, 3)).toBe(0)
    expect(movePaletteSelection(0, -1, 3)).toBe(2)
    expect(movePaletteSelection(1, 1, 3)).toBe(2)
    expect(movePaletteSelection(0, 1, 0)).toBe(0)
  })
})

describe('server footer address', () => {
  it.each([
    ['https://chat.example.com/', 'chat.example.com'],
    ['http://127.0.0.1:8480', '127.0.0.1:8480'],
    ['https://example.com/korvaz//', 'example.com/korvaz'],
  ])('%s reads %s', (url, text) => {
    expect(serverAddress(url)).toBe(text)
  })
})

describe('last conversation', () => {
  it('writes only when the conversation changes, and rewrites an unreadable entry', () => {
    const writes: string[] = []
    const setItem = Storage.prototype.setItem
    Storage.prototype.setItem = function (key: string, value: string) {
      writes.push(key)
      return setItem.call(this, key, value)
    }
    try {
      localStorage.setItem('korvaz:last-conversation', '{"broken"')
      writes.length = 0
      expect(lastConversationId('http://a', 'w1')).toBeNull()
      rememberConversation('http://a', 'w1', 'c1')
      rememberConversation('http://a', 'w1', 'c1')
      rememberConversation('http://a', 'w1', 'c2')
      expect(writes).toEqual(['korvaz:last-conversation', 'korvaz:last-conversation'])
      expect(lastConversationId('http://a', 'w1')).toBe('c2')
      localStorage.setItem('korvaz:last-conversation', '{"http://a|w1": 7}')
      expect(lastConversationId('http://a', 'w1')).toBeNull()
    }
    finally {
      Storage.prototype.setItem = setItem
    }
  })
})
