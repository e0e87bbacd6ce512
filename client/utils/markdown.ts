// Markdown written by other people (welcome texts, channel sheet values) turned into HTML that is
// safe to put into the page: marked renders, then an allow-list sanitiser keeps only plain
// formatting, and links only when they point to http(s). Raw HTML in the source is shown as text.
// The message renderer grows from here: add tags or attributes to the lists, never a deny-list.
import { Marked, type RendererObject } from 'marked'
import DOMPurify from 'dompurify'

export const ALLOWED_TAGS = [
  'p', 'br', 'hr', 'strong', 'b', 'em', 'i', 'del', 's', 'code', 'pre', 'blockquote',
  'ul', 'ol', 'li', 'a', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'table', 'thead', 'tbody', 'tr', 'th', 'td',
]
export const ALLOWED_ATTR = ['href', 'title', 'start', 'align']

// Message bodies add what the body pipeline itself builds: mentions, command chips and custom
// emoji. Classes, data attributes and the rest are checked value by value in the hook below.
export const MESSAGE_TAGS = [...ALLOWED_TAGS, 'span', 'img']
export const MESSAGE_ATTR = [
  ...ALLOWED_ATTR, 'class', 'role', 'tabindex', 'alt', 'src', 'draggable', 'loading', 'referrerpolicy',
  'data-command', 'data-user-id', 'data-channel-id', 'data-channel-slug',
]
const MESSAGE_CLASSES = new Set([
  'mention', 'mention-user', 'mention-self', 'mention-special', 'mention-group', 'mention-channel',
  'mention-channel-unknown', 'cmd-chip', 'custom-emoji', 'message-gif',
])
// Fenced code keeps its language for styling.
const LANGUAGE_CLASS = /^language-[\w+#-]{1,32}$/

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

export const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/**
 * Markdown as the client renders text written by others: GitHub-flavoured, single line breaks
 * kept, raw HTML shown as text. `renderer` adds or replaces the other rules (images first).
 */
export function othersMarkdown(renderer: RendererObject = {}): Marked {
  return new Marked({
    gfm: true,
    breaks: true,
    async: false,
    renderer: {
      // Raw HTML in the source is someone's text, not markup.
      html({ text }) {
        return escapeHtml(text)
      },
      ...renderer,
    },
  })
}

const marked = othersMarkdown({
  // Images are not part of these texts: the alternative text (or the address) is shown instead.
  image({ text, href }) {
    return escapeHtml(text || href || '')
  },
})

type Purifier = ReturnType<typeof DOMPurify>

function checkMessageAttributes(node: Element): void {
  const classes = (node.getAttribute('class') ?? '').split(/\s+/).filter(name =>
    MESSAGE_CLASSES.has(name) || (node.nodeName === 'CODE' && LANGUAGE_CLASS.test(name)))
  if (classes.length) node.setAttribute('class', classes.join(' '))
  else node.removeAttribute('class')
  if (node.hasAttribute('role') && node.getAttribute('role') !== 'button') node.removeAttribute('role')
  if (node.hasAttribute('tabindex') && node.getAttribute('tabindex') !== '0') node.removeAttribute('tabindex')
  if (node.hasAttribute('draggable') && node.getAttribute('draggable') !== 'false') node.removeAttribute('draggable')
  if (node.nodeName === 'IMG') {
    // The only images in a body are the custom emoji and GIFs the pipeline placed, from http(s)
    // addresses; they load late and tell nobody where they were seen.
    const src = safeExternalUrl(node.getAttribute('src'))
    if (!src || !(classes.includes('custom-emoji') || classes.includes('message-gif'))) {
      node.parentNode?.removeChild(node)
      return
    }
    node.setAttribute('src', src)
    node.setAttribute('loading', 'lazy')
    node.setAttribute('referrerpolicy', 'no-referrer')
  }
  else {
    node.removeAttribute('src')
    node.removeAttribute('loading')
    node.removeAttribute('referrerpolicy')
  }
}

function createPurifier(checkMessage: boolean): Purifier {
  const purifier = DOMPurify(globalThis.window)
  purifier.addHook('afterSanitizeAttributes', (node) => {
    // Classes, data attributes and the rest that message bodies may carry are checked by value.
    if (checkMessage) checkMessageAttributes(node)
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

let purifier: Purifier | null = null
const getPurifier = () => (purifier ??= createPurifier(false))

// Message bodies are many: their sanitiser keeps its configuration instead of reading it per call.
let messagePurifier: Purifier | null = null
function getMessagePurifier(): Purifier {
  if (messagePurifier) return messagePurifier
  messagePurifier = createPurifier(true)
  messagePurifier.setConfig({
    ALLOWED_TAGS: MESSAGE_TAGS,
    ALLOWED_ATTR: MESSAGE_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
  })
  return messagePurifier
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

/**
 * A message body's HTML (built by the body pipeline, or an integration's HTML) made safe to insert:
 * the last step of the pipeline, after every step that builds markup. A node (the pipeline's own
 * parse) is taken as is, so the markup is not parsed twice.
 */
export function sanitizeMessageHtml(html: string | Node): string {
  return getMessagePurifier().sanitize(html) as string
}

/** An address shown without its scheme and trailing "/". */
export function displayUrl(url: string): string {
  return url.replace(/^https?:\/\//i, '').replace(/\/$/, '')
}
