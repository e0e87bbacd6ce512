// Markdown written by other people (welcome texts, channel sheet values) turned into HTML that is
// safe to put into the page: marked renders, then an allow-list sanitiser keeps only plain
// formatting, and links only when they point to http(s). Raw HTML in the source is shown as text.
// The message renderer grows from here: add tags or attributes to the lists, never a deny-list.
import { Marked } from 'marked'
import DOMPurify from 'dompurify'

export const ALLOWED_TAGS = [
  'p', 'br', 'hr', 'strong', 'b', 'em', 'i', 'del', 's', 'code', 'pre', 'blockquote',
  'ul', 'ol', 'li', 'a', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'table', 'thead', 'tbody', 'tr', 'th', 'td',
]
export const ALLOWED_ATTR = ['href', 'title', 'start', 'align']

const SAFE_LINK = /^https?:\/\//i

/** An address that may be opened outside the app: http(s) only, or null. */
export function safeExternalUrl(value: unknown): string | null {
  if (typeof value !== 'string') return null
  const text = value.trim()
  if (!SAFE_LINK.test(text)) return null
  try {
    const url = new URL(text)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null
  }
  catch {
    return null
  }
}

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

const marked = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    // Raw HTML in the source is someone's text, not markup.
    html({ text }) {
      return escapeHtml(text)
    },
    // Images are not part of these texts: the alternative text (or the address) is shown instead.
    image({ text, href }) {
      return escapeHtml(text || href || '')
    },
  },
})

let purifier: ReturnType<typeof DOMPurify> | null = null

function getPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier
  purifier = DOMPurify(globalThis.window)
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A') return
    const href = safeExternalUrl(node.getAttribute('href'))
    if (!href) {
      node.removeAttribute('href')
      return
    }
    node.setAttribute('href', href)
    // Opened in the user's browser (the app's link handler sends it through the host).
    node.setAttribute('target', '_blank')
    node.setAttribute('rel', 'noopener noreferrer nofollow')
  })
  return purifier
}

/** Sanitised HTML for a Markdown text; the empty string for nothing. */
export function renderMarkdown(source: string | null | undefined): string {
  if (!source) return ''
  const html = marked.parse(source) as string
  return getPurifier().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
  }) as string
}

/** An address shown without its scheme and trailing "/". */
export function displayUrl(url: string): string {
  return url.replace(/^https?:\/\//i, '').replace(/\/$/, '')
}
