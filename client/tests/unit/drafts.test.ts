import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { StorageKeys } from '../../utils/storage-keys'
import { countDrafts, createDraftBook, createDraftSaver, readDraftBook, useDraftsStore, type DraftInput } from '../../stores/drafts'

const KEY = StorageKeys.drafts('https://chat.example.com')
const text = (plainText: string, extra: Partial<DraftInput> = {}): DraftInput => ({ content: `<p>${plainText}</p>`, plainText, ...extra })
const FILE = { attachmentId: 'a1', name: 'cat.png', size: 12, mimeType: 'image/png' }

beforeEach(() => localStorage.clear())

describe('the book of a server', () => {
  it('lives under the server URL with every other character replaced one for one', () => {
    expect(StorageKeys.drafts('https://chat.example.com:8443/x--y/')).toBe('korvaz-drafts-https---chat-example-com-8443-x--y-')
    setActivePinia(createPinia())
    useDraftsStore('http://127.0.0.1:8480').save('c1', text('hello'))
    expect(JSON.parse(localStorage.getItem('korvaz-drafts-http---127-0-0-1-8480')!)).toMatchObject({ c1: { plainText: 'hello' } })
  })

  it('saves text and attachments, deletes an entry with blank text and no attachments', () => {
    const book = createDraftBook(KEY, localStorage, () => 42)
    book.save('c1', text('hi'))
    book.save('c2', text('  \n', { attachments: [FILE] }))
    book.save('thread:m9', text('in a thread', { conversationId: 'c3' }))
    expect(readDraftBook(KEY)).toEqual({
      'c1': { content: '<p>hi</p>', plainText: 'hi', updatedAt: 42 },
      'c2': { content: '<p>  \n</p>', plainText: '  \n', updatedAt: 42, attachments: [FILE] },
      'thread:m9': { content: '<p>in a thread</p>', plainText: 'in a thread', updatedAt: 42, conversationId: 'c3', parentMessageId: 'm9' },
    })
    book.save('c1', text(' \t '))
    book.save('c2', text('', { attachments: [] }))
    expect(Object.keys(readDraftBook(KEY))).toEqual(['thread:m9'])
    expect(book.get('c1')).toBeNull()
  })

  it.each([
    ['text that is no JSON', '{oops'],
    ['a list', '[1,2]'],
    ['a number', '7'],
  ])('%s in storage starts an empty book, leaves other servers\' books alone and is replaced by the next save', (_case, stored) => {
    const other = StorageKeys.drafts('https://other.example.com')
    localStorage.setItem(other, JSON.stringify({ x: { content: '<p>keep</p>', plainText: 'keep', updatedAt: 1 } }))
    localStorage.setItem(KEY, stored)
    const book = createDraftBook(KEY)
    expect(book.entries.value).toEqual({})
    book.save('c1', text('new'))
    expect(Object.keys(readDraftBook(KEY))).toEqual(['c1'])
    expect(readDraftBook(other)).toMatchObject({ x: { plainText: 'keep' } })
  })

  it('skips unreadable entries and attachments but keeps the readable ones', () => {
    localStorage.setItem(KEY, JSON.stringify({
      good: { content: '<p>a</p>', plainText: 'a', updatedAt: 5, attachments: [FILE, { attachmentId: 3 }] },
      bad: 'just text',
      noContent: { plainText: 'x' },
    }))
    expect(readDraftBook(KEY)).toEqual({ good: { content: '<p>a</p>', plainText: 'a', updatedAt: 5, attachments: [FILE] } })
  })

  it('counts drafts of the user\'s conversations, thread drafts by their conversation', () => {
    const book = createDraftBook(KEY)
    book.save('c1', text('a'))
    book.save('gone', text('b'))
    book.save('thread:m1', text('c', { conversationId: 'c2' }))
    book.save('thread:m2', text('d', { conversationId: 'left' }))
    book.save('thread:m3', text('e'))
    expect(countDrafts(book.entries.value, ['c1', 'c2', 'c3'])).toBe(2)
    book.remove('c1')
    expect(book.count(['c1', 'c2'])).toBe(1)
  })
})

describe('saving after a pause', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('saves 1000 ms after the last change, once per burst', () => {
    const save = vi.fn()
    const saver = createDraftSaver(save)
    saver.change('c1', text('a'))
    vi.advanceTimersByTime(900)
    saver.change('c1', text('ab'))
    vi.advanceTimersByTime(999)
    expect(save).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(save.mock.calls).toEqual([['c1', text('ab')]])
  })

  it('a waiting save lands under the conversation edited, even after switching to another', () => {
    const book = createDraftBook(KEY)
    const saver = createDraftSaver(book.save)
    saver.change('c1', text('written in c1'))
    // The user switched: the next change is for c2, and c1's text is saved at once, under c1.
    saver.change('c2', text('now c2'))
    expect(book.get('c1')?.plainText).toBe('written in c1')
    expect(book.get('c2')).toBeNull()
    vi.advanceTimersByTime(1000)
    expect(book.get('c2')?.plainText).toBe('now c2')
  })

  it('flush saves at once (switch, unload); cancel forgets', () => {
    const save = vi.fn()
    const saver = createDraftSaver(save)
    saver.change('c1', text('a'))
    saver.flush()
    expect(save).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(2000)
    expect(save).toHaveBeenCalledTimes(1)
    saver.change('c1', text('b'))
    saver.cancel()
    vi.advanceTimersByTime(2000)
    expect(save).toHaveBeenCalledTimes(1)
  })
})
