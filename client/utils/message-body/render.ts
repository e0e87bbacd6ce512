// A message body turned into HTML that is safe to insert. Markdown (or an integration's HTML) is
// parsed into an inert template; links, emoji and mentions are built as elements inside its text
// nodes (never by string replacement, so nothing lands inside an attribute or a code block); the
// result goes through the allow-list sanitiser last.
import { find as findLinks } from 'linkifyjs'
import { escapeHtml, othersMarkdown, sanitizeMessageHtml } from '../markdown'

export interface ChannelEntry {
  name: string
  slug?: string | null
}

export interface BodyContext {
  /** User id → display name; without it user-mention tokens stay as written. */
  memberMap?: Record<string, string> | null
  currentUserId?: string | null
  groupMentions?: readonly string[] | null
  /** Channel id → name and slug (the user's channels and the public directory). */
  channels?: ReadonlyMap<string, ChannelEntry> | null
  /** Custom emoji name or alias (lower case) → absolute image address. */
  customEmoji?: ReadonlyMap<string, string> | null
  /** Standard shortcode (without colons, any case) → emoji character. */
  shortcode?: (name: string) => string | null | undefined
  /** Shown for a channel the directory does not know. */
  unknownChannelText: string
  /** The chat server's address: GIFs it serves itself are shown. */
  serverUrl?: string | null
}

export interface RenderedBody {
  html: string
  /** Channel ids the body names that the directory does not know. */
  unknownChannelIds: string[]
}

const COMMAND = /^\/[A-Za-z0-9_-]+(?: [^`]*)?$/

const marked = othersMarkdown({
  // Pictures in a body are its text, except the GIF the composer attaches ("![GIF](address)"):
  // it becomes an image, shown only when it comes from a GIF service or the server (below).
  image({ text, href }) {
    if (text === 'GIF' && /^https?:\/\//i.test(href ?? '')) return `<img class="message-gif" src="${escapeHtml(href)}" alt="GIF">`
    return escapeHtml(text || href || '')
  },
  codespan({ text }) {
    if (!COMMAND.test(text)) return false
    const escaped = escapeHtml(text)
    return `<code class="cmd-chip" data-command="${escaped}" role="button" tabindex="0">${escaped}</code>`
  },
})

const HTML_TAG = /<\/?(?:p|strong|em|s|code|blockquote|ul|ol|li|a|br|h1|h2|h3)(?:\s[^>]*)?\/?>/i

/**
 * Whether a body is used as HTML: only integrations (bot messages) may send HTML, and a tag quoted
 * in Markdown code does not count. Anyone else's "<p>" stays text.
 */
export function isHtmlBody(text: string, type: string | null | undefined): boolean {
  if (type !== 'bot') return false
  const withoutCode = text.replace(/```[\s\S]*?```/g, '').replace(/`[^`\n]*`/g, '')
  return HTML_TAG.test(withoutCode)
}

/** A one-line fenced run ("```code```") becomes a block on lines of its own. */
export function repairFences(text: string): string {
  return text.replace(/```([^`\n]+)```/g, '\n```\n$1\n```\n')
}

// Names that look like domains but are files people mention.
const FILE_SUFFIXES = new Set(['md', 'py', 'sh', 'rs', 'pl', 'zip', 'mov', 'so', 'ps'])
const LINK_START = /[\s(>"'“‘«]/

function bareDomainHref(word: string): string | null {
  if (/^[a-z][a-z0-9+.-]*:/i.test(word) || /^www\./i.test(word)) return null
  if (word.includes('@')) return null
  const slash = word.search(/[/?#]/)
  const host = slash < 0 ? word : word.slice(0, slash)
  const labels = host.split('.')
  if (slash < 0 && labels.length === 2 && FILE_SUFFIXES.has(labels[1]!.toLowerCase())) return null
  return `https://${word}`
}

interface Piece { start: number, end: number, node: Node }

/** Bare domains in a text as link pieces. */
// Something like "name.tld" somewhere, or there is nothing to link.
const MAYBE_DOMAIN = /[\p{L}\p{N}-]\.\p{L}{2,}/u

function linkPieces(text: string, doc: Document): Piece[] {
  if (!MAYBE_DOMAIN.test(text)) return []
  const pieces: Piece[] = []
  for (const found of findLinks(text, 'url')) {
    if (found.start > 0 && !LINK_START.test(text[found.start - 1]!)) continue
    const word = found.value.replace(/[.,;:!?)]+$/, '')
    if (!word) continue
    const href = bareDomainHref(word)
    if (!href) continue
    const link = doc.createElement('a')
    link.setAttribute('href', href)
    link.textContent = word
    pieces.push({ start: found.start, end: found.start + word.length, node: link })
  }
  return pieces
}

const UUID = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}'
const SPECIALS = ['channel', 'here', 'all']

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// An alternative that never matches but keeps its capture group, so group numbers stay put.
const NEVER = '(?!)()'

function tokenPattern(ctx: BodyContext): RegExp {
  const groups = (ctx.groupMentions ?? []).filter(Boolean).map(escapeRegExp)
  const parts = [
    ':([A-Za-z0-9_+-]+):',
    ctx.memberMap ? '@\\[([0-9a-fA-F-]+)\\]' : NEVER,
    `(?<![\\w@])@(${SPECIALS.join('|')})(?![\\w-])`,
    groups.length ? `(?<![\\w@])@(${groups.join('|')})(?![\\w-])` : NEVER,
    `#\\[(${UUID})\\]`,
  ]
  return new RegExp(parts.join('|'), 'g')
}

function mentionSpan(doc: Document, classes: string, text: string, attrs: Record<string, string> = {}, button = false): HTMLElement {
  const span = doc.createElement('span')
  span.className = classes
  for (const [name, value] of Object.entries(attrs)) span.setAttribute(name, value)
  if (button) {
    span.setAttribute('role', 'button')
    span.setAttribute('tabindex', '0')
  }
  span.textContent = text
  return span
}

class TokenBuilder {
  readonly unknownChannels = new Set<string>()
  private readonly pattern: RegExp
  private readonly doc: Document
  private readonly ctx: BodyContext
  constructor(doc: Document, ctx: BodyContext) {
    this.doc = doc
    this.ctx = ctx
    this.pattern = tokenPattern(ctx)
  }

  pieces(text: string): Piece[] {
    const out: Piece[] = []
    this.pattern.lastIndex = 0
    for (const match of text.matchAll(this.pattern)) {
      const node = this.build(match)
      if (node) out.push({ start: match.index, end: match.index + match[0].length, node })
    }
    return out
  }

  private build(match: RegExpMatchArray): Node | null {
    const { doc, ctx } = this
    const [whole, code, userId, special, group, channelId] = match
    if (code !== undefined) {
      const custom = /^[a-z0-9_-]+$/.test(code) ? ctx.customEmoji?.get(code) : undefined
      if (custom) {
        const img = doc.createElement('img')
        img.className = 'custom-emoji'
        img.setAttribute('src', custom)
        img.setAttribute('alt', whole)
        img.setAttribute('title', whole)
        img.setAttribute('draggable', 'false')
        return img
      }
      const emoji = ctx.shortcode?.(code.toLowerCase())
      return emoji ? doc.createTextNode(emoji) : null
    }
    if (userId !== undefined) {
      const name = ctx.memberMap?.[userId] ?? ctx.memberMap?.[userId.toLowerCase()]
      const self = !!ctx.currentUserId && ctx.currentUserId.toLowerCase() === userId.toLowerCase()
      return mentionSpan(doc, `mention mention-user${self ? ' mention-self' : ''}`,
        `@${name || userId.slice(0, 8)}`, { 'data-user-id': userId }, true)
    }
    if (special !== undefined) return mentionSpan(doc, 'mention mention-special', `@${special}`)
    if (group !== undefined) return mentionSpan(doc, 'mention mention-group', `@${group}`)
    if (channelId !== undefined) {
      const channel = ctx.channels?.get(channelId) ?? ctx.channels?.get(channelId.toLowerCase())
      if (!channel) {
        this.unknownChannels.add(channelId)
        return mentionSpan(doc, 'mention mention-channel mention-channel-unknown', `#${ctx.unknownChannelText}`)
      }
      return mentionSpan(doc, 'mention mention-channel', `#${channel.name}`,
        { 'data-channel-id': channelId, 'data-channel-slug': channel.slug || channelId }, true)
    }
    return null
  }
}

// Where the GIF services serve their pictures. Any other address would let a sender learn who
// read the message, and when: such a picture stays text.
const GIF_HOSTS = /^(?:media\d?\.tenor\.com|c\.tenor\.com|media\d?\.giphy\.com|i\.giphy\.com)$/i

function gifAllowed(src: string, serverUrl: string | null | undefined): boolean {
  try {
    const url = new URL(src)
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return false
    return GIF_HOSTS.test(url.hostname) || (!!serverUrl && url.origin === new URL(serverUrl).origin)
  }
  catch {
    return false
  }
}

function placeGifs(root: DocumentFragment, ctx: BodyContext): void {
  for (const img of Array.from(root.querySelectorAll<HTMLImageElement>('img.message-gif'))) {
    if (gifAllowed(img.getAttribute('src') ?? '', ctx.serverUrl)) continue
    img.replaceWith(img.ownerDocument.createTextNode('GIF'))
  }
}

/** Replaces a text node by its text with the pieces put in (pieces sorted, not overlapping). */
function splice(textNode: Text, pieces: Piece[]): Node[] {
  const text = textNode.data
  const doc = textNode.ownerDocument
  const nodes: Node[] = []
  let at = 0
  for (const piece of pieces) {
    if (piece.start > at) nodes.push(doc.createTextNode(text.slice(at, piece.start)))
    nodes.push(piece.node)
    at = piece.end
  }
  if (at < text.length) nodes.push(doc.createTextNode(text.slice(at)))
  textNode.replaceWith(...nodes)
  return nodes
}

// Text in code and links is left as written.
const SKIP = new Set(['CODE', 'PRE', 'A', 'SCRIPT', 'STYLE', 'TEXTAREA'])

function textNodes(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document)
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */)
  const found: Text[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    let parent = node.parentNode
    let skip = false
    while (parent && parent !== root) {
      if (SKIP.has(parent.nodeName)) {
        skip = true
        break
      }
      parent = parent.parentNode
    }
    if (!skip) found.push(node as Text)
  }
  return found
}

// An integration's markup may not pose as something the pipeline built (a mention, a chip).
function stripForeignAttributes(root: ParentNode): void {
  for (const element of Array.from(root.querySelectorAll('*'))) {
    for (const attr of Array.from(element.attributes)) {
      const name = attr.name.toLowerCase()
      if (name === 'class' || name === 'role' || name === 'tabindex' || name.startsWith('data-')) element.removeAttribute(attr.name)
    }
  }
}

// Most chat lines are words and punctuation only: no character Markdown, a token, a shortcode or
// a link could start from, no line that opens a list, and no spacing Markdown would rewrite.
const PLAIN_CHARS = /^(?:[\p{L}\p{M}\p{N} ,.?!'"’‘“”…;()\-\n\p{Extended_Pictographic}\p{Emoji_Modifier}]|\u200d|\ufe0f)+$/u
const PLAIN_SPOILERS = /(?:^|\n)(?:-|\d+[.)])|^[\s]|\s$| \n|\n | {4}/

/**
 * The HTML of a body with nothing to parse, built as escaped text (there is nothing to escape:
 * no "<", ">" or "&" gets through the test), or null when the body needs the whole pipeline.
 * It gives exactly what the pipeline gives for such text, without its parse and sanitiser.
 */
export function plainBodyHtml(text: string): string | null {
  if (!PLAIN_CHARS.test(text) || PLAIN_SPOILERS.test(text) || MAYBE_DOMAIN.test(text)) return null
  return text.split(/\n{2,}/).map(paragraph => `<p>${paragraph.split('\n').join('<br>')}</p>\n`).join('')
}

/** The safe HTML of a message body (not for system messages). */
export function renderBody(text: string, options: { html: boolean }, ctx: BodyContext): RenderedBody {
  if (!options.html) {
    const plain = plainBodyHtml(text)
    if (plain !== null) return { html: plain, unknownChannelIds: [] }
  }
  return renderBodyFully(text, options, ctx)
}

/** The whole pipeline, also for text the short way could take (kept apart so tests compare the two). */
export function renderBodyFully(text: string, options: { html: boolean }, ctx: BodyContext): RenderedBody {
  const source = options.html ? text : (marked.parse(repairFences(text)) as string)
  // Parsed in an inert document: nothing in it loads or runs.
  const template = document.createElement('template')
  template.innerHTML = source
  const root = template.content
  if (options.html) stripForeignAttributes(root)
  else placeGifs(root, ctx)
  const builder = new TokenBuilder(document, ctx)
  for (const node of textNodes(root)) {
    const links = linkPieces(node.data, document)
    const parts = links.length ? splice(node, links) : [node]
    for (const part of parts) {
      if (part.nodeType !== 3) continue
      const pieces = builder.pieces((part as Text).data)
      if (pieces.length) splice(part as Text, pieces)
    }
  }
  return { html: sanitizeMessageHtml(root), unknownChannelIds: [...builder.unknownChannels] }
}
