// The composer's two directions between the editor's HTML and a message body: what is sent
// (Markdown when anything is formatted or mentioned, else the plain text exactly as typed) and
// what an edit starts from (the stored body drawn back into editor HTML, sanitised).
import TurndownService from 'turndown'
import { escapeHtml, othersMarkdown } from './markdown'
import DOMPurify from 'dompurify'
import type { BodyFormat, SendPayload } from './composer-types'

export const MAX_BODY = 16000
export const COUNTER_FROM = 15000

// The editor holds this markup when something is formatted; plain paragraphs and line breaks do not count.
const RICH_TAG = /<(?:strong|em|s|code|pre|blockquote|ul|ol|li|a|h1|h2|h3)[\s>]/i
const MENTION_SPAN = /<span[^>]*\bdata-type="(?:mention|channelMention)"/i
const FENCE_OPEN = /^```([\w+#-]*)$/
const FENCE_CLOSE = /^```$/

export const BROADCASTS = ['channel', 'here', 'all'] as const

/** Whether the editor HTML has to go out as Markdown. */
export function isRichHtml(html: string): boolean {
  return RICH_TAG.test(html) || MENTION_SPAN.test(html)
}

function parse(html: string): DocumentFragment {
  const template = document.createElement('template')
  template.innerHTML = html
  return template.content
}

/** A paragraph's lines, line breaks as line feeds. */
function paragraphLines(p: Element): string[] {
  const clone = p.cloneNode(true) as Element
  for (const br of Array.from(clone.querySelectorAll('br'))) br.replaceWith('\n')
  return (clone.textContent ?? '').split('\n')
}

function codeBlock(doc: Document, language: string, lines: string[]): HTMLElement {
  const pre = doc.createElement('pre')
  const code = doc.createElement('code')
  if (language) code.className = `language-${language}`
  code.textContent = lines.join('\n')
  pre.append(code)
  return pre
}

/**
 * Fences typed as text become code blocks: one paragraph from "```lang" to "```" (lines joined by
 * breaks), or a run of paragraphs from an opening one to a paragraph holding only "```".
 */
export function repairTypedFences(root: DocumentFragment | Element): void {
  const doc = root.ownerDocument ?? document
  let node = root.firstElementChild
  while (node) {
    const next = node.nextElementSibling
    if (node.tagName !== 'P') {
      node = next
      continue
    }
    const lines = paragraphLines(node)
    const open = FENCE_OPEN.exec(lines[0]!.trim())
    if (!open) {
      node = next
      continue
    }
    const language = open[1] ?? ''
    if (lines.length >= 3 && FENCE_CLOSE.test(lines[lines.length - 1]!.trim())) {
      const block = codeBlock(doc, language, lines.slice(1, -1))
      node.replaceWith(block)
      node = block.nextElementSibling
      continue
    }
    // A run of paragraphs up to one that holds only the closing fence.
    const run: Element[] = []
    let end: Element | null = null
    for (let at = next; at && at.tagName === 'P'; at = at.nextElementSibling) {
      if (FENCE_CLOSE.test((at.textContent ?? '').trim()) && at.querySelectorAll('br').length === 0) {
        end = at
        break
      }
      run.push(at)
    }
    if (!end) {
      node = next
      continue
    }
    const body = [...lines.slice(1), ...run.flatMap(paragraphLines)]
    const block = codeBlock(doc, language, body)
    node.replaceWith(block)
    for (const p of run) p.remove()
    const after = end.nextElementSibling
    end.remove()
    node = after
  }
}

let turndown: TurndownService | null = null

function converter(): TurndownService {
  if (turndown) return turndown
  const service = new TurndownService({
    headingStyle: 'atx',
    bulletListMarker: '-',
    codeBlockStyle: 'fenced',
    emDelimiter: '*',
    strongDelimiter: '**',
    // The renderer turns single line feeds into breaks.
    br: '',
  })
  service.addRule('strike', {
    filter: ['s', 'del', 'strike' as keyof HTMLElementTagNameMap],
    replacement: content => (content.trim() ? `~~${content}~~` : content),
  })
  service.addRule('mention', {
    filter: node => node.nodeName === 'SPAN' && (node as HTMLElement).dataset.type === 'mention',
    replacement: (_content, node) => {
      const el = node as HTMLElement
      const id = el.dataset.id ?? ''
      if (el.dataset.mentionType === 'group') return `@${id}`
      if ((BROADCASTS as readonly string[]).includes(id)) return `@${id}`
      return id ? `@[${id}]` : ''
    },
  })
  service.addRule('channelMention', {
    filter: node => node.nodeName === 'SPAN' && (node as HTMLElement).dataset.type === 'channelMention',
    replacement: (_content, node) => {
      const id = (node as HTMLElement).dataset.id ?? ''
      return id ? `#[${id}]` : ''
    },
  })
  // Tight lists: "- item" / "1. item", continuation lines indented under the text.
  service.addRule('listItem', {
    filter: 'li',
    replacement: (content, node) => {
      const parent = node.parentNode as HTMLElement | null
      let prefix = '- '
      if (parent?.nodeName === 'OL') {
        const start = Number(parent.getAttribute('start') ?? 1) || 1
        prefix = `${start + Array.prototype.indexOf.call(parent.children, node)}. `
      }
      const body = content.replace(/^\n+/, '').replace(/\n+$/, '').replace(/\n{2,}/g, '\n')
        .replace(/\n/g, `\n${' '.repeat(prefix.length)}`)
      return `${prefix}${body}${node.nextSibling ? '\n' : ''}`
    },
  })
  turndown = service
  return service
}

/** Editor HTML as a Markdown body: typed fences repaired, tokens for mentions, trimmed. */
export function htmlToMarkdown(html: string): string {
  const root = parse(html)
  repairTypedFences(root)
  return converter().turndown(root as unknown as HTMLElement).trim()
}

export interface ComposerContent {
  html: string
  /** The editor's text, blocks separated by one line feed. */
  text: string
  isEmpty: boolean
}

/**
 * The body to send for the editor's content, or null when there is nothing to send. A selected
 * GIF is appended as an image and makes the body Markdown.
 */
export function toSendBody(content: ComposerContent, hasFiles: boolean, gifUrl: string | null = null): SendPayload | null {
  let body: SendPayload | null
  if (content.isEmpty && hasFiles) {
    body = { content: '', format: 'plain' }
  }
  else if (isRichHtml(content.html)) {
    const markdown = htmlToMarkdown(content.html)
    const visible = markdown.replace(/<[^>]*>/g, '').trim()
    body = visible || hasFiles ? { content: markdown, format: 'markdown' } : null
  }
  else {
    body = content.text.trim() || hasFiles ? { content: content.text, format: 'plain' } : null
  }
  if (!gifUrl) return body
  const text = (body?.content ?? '').replace(/\s+$/, '')
  const image = `![GIF](${gifUrl})`
  return { content: text ? `${text}\n\n${image}` : image, format: 'markdown' as BodyFormat }
}

/** The word typed after "/" when the text is a slash command ("//…" is text). */
export function slashCommandWord(text: string): string | null {
  if (text.startsWith('//')) return null
  const match = /^\/([^ /]+)(?: |$)/.exec(text)
  return match ? match[1]! : null
}

// ---------------------------------------------------------------------------------------------
// Stored body → editor HTML (editing)

export interface EditContext {
  memberMap: Record<string, string>
  /** Channel id (any case) → name. */
  channelName: (id: string) => string | null | undefined
  groupMentions?: readonly string[] | null
}

// The editor has no images: an image (a sent GIF) stays as the Markdown that made it.
const marked = othersMarkdown({
  image({ text, href }) {
    return escapeHtml(`![${text}](${href})`)
  },
})

const UUID = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}'
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

function tokenPattern(groups: readonly string[]): RegExp {
  const parts = [
    // "@[id]", also written with escaped brackets.
    '@\\\\?\\[([0-9a-fA-F-]+)\\\\?\\]',
    `(?<![\\w@])@(${BROADCASTS.join('|')})(?![\\w-])`,
    groups.length ? `(?<![\\w@])@(${groups.map(escapeRegExp).join('|')})(?![\\w-])` : '(?!)()',
    `#\\\\?\\[(${UUID})\\\\?\\]`,
  ]
  return new RegExp(parts.join('|'), 'g')
}

function mentionNode(doc: Document, attrs: { type: 'mention' | 'channelMention', id: string, label: string, group?: boolean }): HTMLElement {
  const span = doc.createElement('span')
  span.setAttribute('data-type', attrs.type)
  span.setAttribute('data-id', attrs.id)
  span.setAttribute('data-label', attrs.label)
  if (attrs.group) span.setAttribute('data-mention-type', 'group')
  span.className = attrs.type === 'mention' ? 'mention' : 'mention mention-channel'
  span.textContent = `${attrs.type === 'mention' ? '@' : '#'}${attrs.label}`
  return span
}

const SKIP = new Set(['CODE', 'PRE', 'A'])

function replaceTokens(root: DocumentFragment, ctx: EditContext): void {
  const doc = root.ownerDocument ?? document
  const pattern = tokenPattern((ctx.groupMentions ?? []).filter(Boolean))
  const walker = doc.createTreeWalker(root, 4)
  const texts: Text[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    let parent = node.parentNode
    let skip = false
    for (; parent && parent !== root; parent = parent.parentNode) if (SKIP.has(parent.nodeName)) skip = true
    if (!skip) texts.push(node as Text)
  }
  for (const text of texts) {
    const data = text.data
    const nodes: Node[] = []
    let at = 0
    for (const match of data.matchAll(pattern)) {
      const [, userId, special, group, channelId] = match
      let node: Node | null = null
      if (userId !== undefined) {
        const name = ctx.memberMap[userId] ?? ctx.memberMap[userId.toLowerCase()]
        node = mentionNode(doc, { type: 'mention', id: userId, label: name || userId.slice(0, 8) })
      }
      else if (special !== undefined) node = mentionNode(doc, { type: 'mention', id: special, label: special })
      else if (group !== undefined) node = mentionNode(doc, { type: 'mention', id: group, label: group, group: true })
      else if (channelId !== undefined) {
        const name = ctx.channelName(channelId)
        node = mentionNode(doc, { type: 'channelMention', id: channelId, label: name || channelId.slice(0, 8) })
      }
      if (!node) continue
      if (match.index > at) nodes.push(doc.createTextNode(data.slice(at, match.index)))
      nodes.push(node)
      at = match.index + match[0].length
    }
    if (!nodes.length) continue
    if (at < data.length) nodes.push(doc.createTextNode(data.slice(at)))
    text.replaceWith(...nodes)
  }
}

const EDITOR_TAGS = ['p', 'br', 'strong', 'b', 'em', 'i', 's', 'del', 'strike', 'code', 'pre', 'blockquote',
  'ul', 'ol', 'li', 'a', 'h1', 'h2', 'h3', 'span']
const EDITOR_ATTR = ['href', 'start', 'class', 'data-type', 'data-id', 'data-label', 'data-mention-type']
const EDITOR_CLASSES = new Set(['mention', 'mention-channel'])
const LANGUAGE_CLASS = /^language-[\w+#-]{1,32}$/

let purifier: ReturnType<typeof DOMPurify> | null = null

function editorPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier
  purifier = DOMPurify(globalThis.window)
  purifier.setConfig({ ALLOWED_TAGS: EDITOR_TAGS, ALLOWED_ATTR: EDITOR_ATTR, ALLOW_DATA_ATTR: false, ALLOW_ARIA_ATTR: false })
  purifier.addHook('afterSanitizeAttributes', (node) => {
    const classes = (node.getAttribute('class') ?? '').split(/\s+/).filter(name =>
      (node.nodeName === 'SPAN' && EDITOR_CLASSES.has(name)) || (node.nodeName === 'CODE' && LANGUAGE_CLASS.test(name)))
    if (classes.length) node.setAttribute('class', classes.join(' '))
    else node.removeAttribute('class')
    const type = node.getAttribute('data-type')
    if (type !== null && !(node.nodeName === 'SPAN' && (type === 'mention' || type === 'channelMention'))) {
      for (const name of ['data-type', 'data-id', 'data-label', 'data-mention-type']) node.removeAttribute(name)
    }
    if (node.hasAttribute('data-mention-type') && node.getAttribute('data-mention-type') !== 'group') node.removeAttribute('data-mention-type')
    if (node.nodeName === 'A') {
      const href = node.getAttribute('href') ?? ''
      if (!/^https?:\/\//i.test(href.trim())) node.removeAttribute('href')
    }
  })
  return purifier
}

/** HTML put into the editor (a draft, a restored send, an edited body) with only what the editor draws. */
export function sanitizeEditorHtml(html: string): string {
  return editorPurifier().sanitize(html) as string
}

const HTML_TAG = /<\/?(?:p|strong|em|s|code|blockquote|ul|ol|li|a|br|h1|h2|h3)(?:\s[^>]*)?\/?>/i

/** Whether a stored body is HTML (tags outside code), as the renderer decides for the message. */
export function bodyHasHtml(content: string): boolean {
  const withoutCode = content.replace(/```[\s\S]*?```/g, '').replace(/`[^`\n]*`/g, '')
  return HTML_TAG.test(withoutCode)
}

/**
 * A stored body as editor HTML: HTML bodies as they are, Markdown rendered; mention tokens become
 * the editor's mention nodes; sanitised last.
 */
export function bodyToEditorHtml(content: string, asHtml: boolean, ctx: EditContext): string {
  const source = asHtml ? content : (marked.parse(content.replace(/```([^`\n]+)```/g, '\n```\n$1\n```\n')) as string)
  const root = parse(source)
  replaceTokens(root, ctx)
  const holder = document.createElement('div')
  holder.append(root)
  return sanitizeEditorHtml(holder.innerHTML)
}

/** The address the link field makes of what was typed: trimmed, https:// added without a scheme; null when empty. */
export function linkHref(typed: string): string | null {
  const text = typed.trim()
  if (!text) return null
  return /^https?:\/\//i.test(text) ? text : `https://${text}`
}
