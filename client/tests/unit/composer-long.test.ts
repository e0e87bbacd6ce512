import { describe, expect, it } from 'vitest'
import { longMessageFile, longMessageFileName, longMessagePreview } from '../../utils/composer-long'

describe('the long-message file', () => {
  it('is named after the local date and time and holds the whole body as text', async () => {
    // Local time: the name follows the user's clock, not UTC.
    const at = new Date(2027, 0, 5, 9, 7, 59)
    expect(longMessageFileName(at)).toBe('mesaj-20270105-0907.txt')
    expect(longMessageFileName(new Date(2026, 11, 31, 23, 59))).toBe('mesaj-20261231-2359.txt')
    const body = 'ş'.repeat(16001)
    const file = longMessageFile(body, at)
    expect([file.name, file.type, await file.text()]).toEqual(['mesaj-20270105-0907.txt', 'text/plain', body])
  })
})

describe('the preview sent with it', () => {
  const word = (n: number) => 'x'.repeat(n)
  it.each([
    ['short text is only collapsed', '  a\n\n b\t c  ', 'a b c'],
    ['exactly 200 characters stay whole', word(200), word(200)],
    ['cut at the last space of the first 200 when it lies past 100', `${word(150)} ${word(30)} ${word(100)}`, `${word(150)} ${word(30)}…`],
    ['a space at index 100 still counts', `${word(100)} ${word(150)}`, `${word(100)}…`],
    ['a space before index 100 is ignored: cut at 200', `${word(99)} ${word(150)}`, `${word(99)} ${word(100)}…`],
    ['no space at all: cut at 200', word(500), `${word(200)}…`],
    ['newlines count as the space to cut at', `${word(120)}\n\n${word(200)}`, `${word(120)}…`],
  ])('%s', (_case, body, expected) => {
    expect(longMessagePreview(body)).toBe(expected)
  })

  it('never splits an emoji and stays within 200 characters plus the ellipsis', () => {
    const preview = longMessagePreview('😀'.repeat(300))
    expect(Array.from(preview)).toHaveLength(201)
    expect(preview.endsWith('😀…')).toBe(true)
  })
})
