import { describe, expect, it, vi } from 'vitest'
import type { Message } from '../../api/messages'
import { useThreadResize } from '../../composables/useThreadResize'
import { StorageKeys } from '../../utils/storage-keys'
import { anchoredScrollTop, nearBottom, nearTop, repliesShown, storedThreadWidth, threadLink, threadRows } from '../../utils/thread-panel'

const reply = (id: string, senderId: string, createdAt: string): Message =>
  ({ id, senderId, createdAt, conversationId: 'c1', content: id, type: 'text', replyCount: 0 }) as unknown as Message

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    setItem: vi.fn((k: string, v: string) => void data.set(k, v)),
    getItem: (k: string) => data.get(k) ?? null,
    data,
  } as unknown as Storage & { setItem: ReturnType<typeof vi.fn>, data: Map<string, string> }
}

describe('thread width', () => {
  it.each([
    [null, 384], ['', 384], ['500', 500], ['300', 300], ['800', 800], ['450.5', 450.5],
    ['299', 384], ['801', 384], ['900', 384], ['-400', 384], ['wide', 384], ['4e2', 384],
  ])('stored %j opens at %d', (raw, width) => {
    expect(storedThreadWidth(raw)).toBe(width)
  })

  it('follows the pointer within 300..800 and stores once, on release', () => {
    const storage = memoryStorage({ [StorageKeys.threadWidth]: '400' })
    const root = document.createElement('div')
    const resize = useThreadResize(storage, root)
    expect(resize.width.value).toBe(400)
    resize.start(new MouseEvent('mousedown', { button: 0, clientX: 1000 }))
    expect(root.classList.contains('k-resizing-columns')).toBe(true)
    // Left widens: 1000 → 900 is +100 px.
    for (const x of [990, 950, 900]) window.dispatchEvent(new MouseEvent('pointermove', { clientX: x }))
    expect(resize.width.value).toBe(500)
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 0 }))
    expect(resize.width.value).toBe(800)
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 2000 }))
    expect(resize.width.value).toBe(300)
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 500 }))
    expect(storage.setItem).not.toHaveBeenCalled()
    window.dispatchEvent(new MouseEvent('pointerup'))
    expect(storage.setItem).toHaveBeenCalledTimes(1)
    expect(storage.data.get(StorageKeys.threadWidth)).toBe('800')
    expect(root.classList.contains('k-resizing-columns')).toBe(false)
    // After release the pointer no longer drives the width.
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 1500 }))
    expect(resize.width.value).toBe(800)
  })
})

describe('thread rows', () => {
  it('starts a group on the first reply, another sender, or more than 300 s later', () => {
    const rows = threadRows([
      reply('a', 'u1', '2026-01-01T10:00:00Z'),
      reply('b', 'u1', '2026-01-01T10:05:00Z'),
      reply('c', 'u2', '2026-01-01T10:05:10Z'),
      reply('d', 'u2', '2026-01-01T10:10:11Z'),
    ])
    expect(rows.map(r => r.showHeader)).toEqual([true, false, true, true])
  })

  it('counts the parent\'s replies, else the loaded ones', () => {
    expect(repliesShown({ replyCount: 7 } as Message, 2)).toBe(7)
    expect(repliesShown({ replyCount: 0 } as Message, 2)).toBe(2)
    expect(repliesShown(null, 3)).toBe(3)
  })
})

describe('thread scrolling', () => {
  it('sticks within 48 px of the bottom and loads older within 80 px of the top', () => {
    expect(nearBottom({ scrollTop: 552, scrollHeight: 1000, clientHeight: 400 })).toBe(true)
    expect(nearBottom({ scrollTop: 551, scrollHeight: 1000, clientHeight: 400 })).toBe(false)
    expect(nearTop({ scrollTop: 80, scrollHeight: 1000, clientHeight: 400 })).toBe(true)
    expect(nearTop({ scrollTop: 81, scrollHeight: 1000, clientHeight: 400 })).toBe(false)
  })

  it('keeps the visible replies in place when older ones are put above', () => {
    expect(anchoredScrollTop({ scrollTop: 30, scrollHeight: 1000 }, 1750)).toBe(780)
  })

  it('links to the thread on the public origin', () => {
    expect(threadLink('https://chat.example/', '/s/x/w/y/c/general', 'm 1')).toBe('https://chat.example/s/x/w/y/c/general?thread=m%201')
  })
})
