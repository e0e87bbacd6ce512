// A body longer than a message may be travels as a text file with a short preview as the
// message: the file's name and the preview are worked out here.

/** The longest body a message may carry. */
export const MAX_BODY_LENGTH = 16000
export const PREVIEW_LENGTH = 200
// A space before this index would cut away too much of the preview.
const MIN_WORD_CUT = 100

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

/** "mesaj-YYYYMMDD-HHMM.txt" in local time. */
export function longMessageFileName(now: Date): string {
  const day = `${pad(now.getFullYear(), 4)}${pad(now.getMonth() + 1)}${pad(now.getDate())}`
  return `mesaj-${day}-${pad(now.getHours())}${pad(now.getMinutes())}.txt`
}

/**
 * The text sent with the file: whitespace collapsed; beyond 200 characters cut at the last space
 * of the first 200 when that lies past character 100, else at 200, followed by "…".
 */
export function longMessagePreview(body: string): string {
  const text = body.replace(/\s+/g, ' ').trim()
  // Counted in characters, so an emoji is never split in two.
  const chars = Array.from(text)
  if (chars.length <= PREVIEW_LENGTH) return text
  const head = chars.slice(0, PREVIEW_LENGTH).join('')
  const space = head.lastIndexOf(' ')
  const cut = space >= MIN_WORD_CUT ? head.slice(0, space) : head
  return `${cut}…`
}

export function longMessageFile(body: string, now: Date): File {
  return new File([body], longMessageFileName(now), { type: 'text/plain' })
}
