import { beforeEach, describe, expect, it } from 'vitest'
import { lastConversationId as readLastConversation, rememberConversation as writeLastConversation } from '../../utils/workspace-memory'
import { introDecision, markIntroSeen, readIntroSeen } from '../../utils/product-intro'

beforeEach(() => localStorage.clear())

describe('last conversation memory', () => {
  it('keeps one entry per server and workspace, and reads a broken value as empty', () => {
    writeLastConversation('http://a', 'w1', 'c1')
    writeLastConversation('http://a', 'w2', 'c2')
    expect(JSON.parse(localStorage.getItem('korvaz:last-conversation')!)).toEqual({ 'http://a|w1': 'c1', 'http://a|w2': 'c2' })
    expect(readLastConversation('http://a', 'w1')).toBe('c1')
    localStorage.setItem('korvaz:last-conversation', '[1,2')
    expect(readLastConversation('http://a', 'w1')).toBeNull()
  })
})

describe('product intro memory', () => {
  it('keeps the latest 500, moving a revisited id to the end', () => {
    for (let i = 0; i < 502; i++) markIntroSeen('http://a', `c${i}`)
    markIntroSeen('http://a', 'c10')
    const list = readIntroSeen('http://a')
    expect(list).toHaveLength(500)
    expect(list[0]).toBe('c2')
    expect(list.at(-1)).toBe('c10')
  })

  it.each([
    [{ typed: true, ownedByUser: false, fromMessageLink: false, windowWidth: 1200, seen: false }, { open: true, record: true }],
    [{ typed: true, ownedByUser: true, fromMessageLink: false, windowWidth: 1200, seen: false }, { open: false, record: true }],
    [{ typed: true, ownedByUser: false, fromMessageLink: true, windowWidth: 1200, seen: false }, { open: false, record: false }],
    [{ typed: true, ownedByUser: false, fromMessageLink: false, windowWidth: 1000, seen: false }, { open: false, record: false }],
    [{ typed: true, ownedByUser: false, fromMessageLink: false, windowWidth: 1200, seen: true }, { open: false, record: false }],
  ])('%o → %o', (visit, decision) => {
    expect(introDecision(visit)).toEqual(decision)
  })
})
