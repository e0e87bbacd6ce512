import { describe, expect, it } from 'vitest'
import { followPlacement, lastEditableMessage, type FollowInput } from '../../utils/message-actions'
import type { Message } from '../../api/messages'
import { placeAboveEnd, placeAtPoint, placeBeside } from '../../utils/popover-place'
import { frequentEmoji, recordEmojiUse } from '../../utils/emoji-usage'

const base: FollowInput = { pointerX: 600, rowWidth: 1000, toolbarWidth: 200, textRight: 100, currentLeft: null }

describe('pointer-following toolbar', () => {
  it.each<[string, Partial<FollowInput>, { left: number, inline: boolean } | null]>([
    ['centres on the pointer, level with the first line', {}, { left: 500, inline: true }],
    ['keeps 24 px from the left edge', { pointerX: 10, textRight: 0 }, { left: 24, inline: true }],
    ['keeps 24 px from the right edge', { pointerX: 990 }, { left: 776, inline: true }],
    ['stays 12 px right of the text', { pointerX: 300, textRight: 400 }, { left: 412, inline: true }],
    ['goes above the row when the text leaves no room beside it', { textRight: 780 }, { left: 500, inline: false }],
  ])('%s', (_name, over, expected) => {
    expect(followPlacement({ ...base, ...over }, null)).toEqual(expected)
  })

  it('stays put within 200 px of its centre and while the pointer is over it', () => {
    const current = { left: 500, inline: true }
    expect(followPlacement({ ...base, pointerX: 800, currentLeft: 500 }, current)).toBeNull()
    expect(followPlacement({ ...base, pointerX: 801, currentLeft: 500 }, current)).toEqual({ left: 701, inline: true })
    expect(followPlacement({ ...base, pointerX: 100, currentLeft: 500, overToolbar: true }, current)).toBeNull()
  })
})

describe('emoji usage', () => {
  it('orders by count then recency and keeps the 100 most used', () => {
    const storage = new Map<string, string>()
    const fake = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) } as unknown as Storage
    recordEmojiUse('👍', 1, fake)
    recordEmojiUse('🎉', 2, fake)
    recordEmojiUse('🎉', 3, fake)
    recordEmojiUse(':party:', 4, fake)
    expect(frequentEmoji(10, fake)).toEqual(['🎉', ':party:', '👍'])
    for (let i = 0; i < 120; i++) recordEmojiUse(`e${i}`, 10 + i, fake)
    const kept = frequentEmoji(200, fake)
    expect(kept).toHaveLength(100)
    expect(kept[0]).toBe('🎉')
    expect(kept).toContain('e119')
  })
})

describe('editing the last message', () => {
  const m = (id: string, over: Partial<Message> = {}) => ({ id, senderId: 'me', type: 'text', metadata: null, ...over }) as Message

  it('takes the newest own message that is not a system line, local or forwarded', () => {
    const list = [
      m('old'), m('mine'), m('theirs', { senderId: 'ben' }), m('system', { type: 'system' }),
      m('fwd', { metadata: { forwardedFrom: { messageId: 'x' } } }), m('local', { localState: 'failed' }),
    ]
    expect(lastEditableMessage(list, 'me')?.id).toBe('mine')
    expect(lastEditableMessage(list, null)).toBeNull()
    expect(lastEditableMessage([m('theirs', { senderId: 'ben' })], 'me')).toBeNull()
  })
})

describe('floating panels', () => {
  const viewport = { width: 1000, height: 800 }

  it.each([
    ['below a control in the upper half', { left: 100, right: 130, top: 100, bottom: 130 }, 200, { left: 100, top: 134 }],
    ['above a control in the lower half', { left: 100, right: 130, top: 600, bottom: 630 }, 200, { left: 100, top: 396 }],
    ['kept 8 px inside the right edge', { left: 900, right: 930, top: 100, bottom: 130 }, 200, { left: 752, top: 134 }],
    ['kept 8 px inside the top when taller than the room above', { left: 100, right: 130, top: 420, bottom: 450 }, 500, { left: 100, top: 8 }],
  ])('%s', (_name, anchor, height, expected) => {
    expect(placeBeside(anchor, 240, height, viewport)).toEqual(expected)
  })

  it('a menu opened near a corner stays 8 px inside the window', () => {
    expect(placeAtPoint(990, 790, 200, 300, viewport)).toEqual({ left: 792, top: 492 })
    expect(placeAtPoint(-5, 3, 200, 300, viewport)).toEqual({ left: 8, top: 8 })
  })

  it.each([
    ['above, right edges aligned', { left: 900, right: 930, top: 700, bottom: 730 }, 460, { left: 550, top: 236 }],
    ['below when the room above is too small', { left: 900, right: 930, top: 200, bottom: 230 }, 460, { left: 550, top: 234 }],
    ['inside the left edge under a control near it', { left: 20, right: 50, top: 700, bottom: 730 }, 460, { left: 8, top: 236 }],
    ['inside the bottom when neither side has room', { left: 900, right: 930, top: 400, bottom: 430 }, 460, { left: 550, top: 332 }],
  ])('a composer panel: %s', (_name, anchor, height, expected) => {
    expect(placeAboveEnd(anchor, 380, height, viewport)).toEqual(expected)
  })
})
