// What a paste into the composer turns into, decided from the clipboard's contents alone: which
// files to keep, whether text is code (and its language), fenced blocks, path lists.

/** Two or more clipboard images with a generic name are one screenshot seen twice: keep one. */
export function dedupeScreenshots(files: readonly File[]): File[] {
  const generic = (f: File) => f.type.startsWith('image/') && (!f.name || /^image(\.[a-z0-9]+)?$/i.test(f.name))
  if (files.length < 2 || !files.every(generic)) return [...files]
  return [files.find(f => f.type === 'image/png') ?? files[0]!]
}

const EDITOR_LANGUAGES: Record<string, string | null> = {
  typescriptreact: 'tsx',
  javascriptreact: 'jsx',
  shellscript: 'bash',
  dotenv: 'bash',
  plaintext: null,
  vue: 'html',
}

/** The code block language for a code editor's clipboard item (its JSON `mode`). */
export function editorClipboardLanguage(data: string): string | null {
  let mode: unknown
  try {
    mode = (JSON.parse(data) as { mode?: unknown })?.mode
  }
  catch {
    return null
  }
  if (typeof mode !== 'string' || !mode) return null
  return mode in EDITOR_LANGUAGES ? EDITOR_LANGUAGES[mode]! : mode
}

const MONO_FONT = /font-family\s*:[^;"]*(?:mono|menlo|consolas|courier|jetbrains|fira code|sf mono|source code)/i

/** Clipboard HTML that came from code: a pre element or a monospaced font. */
export function htmlLooksLikeCode(html: string): boolean {
  return /<pre[\s>]/i.test(html) || MONO_FONT.test(html)
}

const CODE_START = /^(?:\/\/|#|<\/?[a-zA-Z][\w-]*[\s>/]|import |export |from |def |class |function |const |let |var |return |if \(|for \(|\$ |[A-Z_]{2,}\s*=)/

export function lineLooksLikeCode(line: string): boolean {
  const text = line.trim()
  if (!text) return false
  if (/[;{}()[\]]$/.test(text)) return true
  if (CODE_START.test(text)) return true
  return text.includes('=>') || text.includes('::') || text.includes('->')
}

/** The line heuristics: mostly code-looking lines, or indented lines with some code. */
export function textLooksLikeCode(text: string): boolean {
  const lines = text.split('\n').filter(l => l.trim())
  const code = lines.filter(lineLooksLikeCode).length
  if (lines.length >= 3 && code * 2 >= lines.length) return true
  const indented = lines.filter(l => /^(?:\t| {2})/.test(l)).length
  return indented >= 2 && code >= 2
}

export interface CodePaste { language: string | null }

/**
 * Whether multi-line text goes in as a code block, and in which language. `editorData` is the
 * code editor's clipboard item, `html` the clipboard HTML.
 */
export function detectCodePaste(text: string, html: string, editorData: string): CodePaste | null {
  if (!text.includes('\n')) return null
  if (editorData) return { language: editorClipboardLanguage(editorData) }
  if (html && htmlLooksLikeCode(html)) return { language: null }
  return textLooksLikeCode(text) ? { language: null } : null
}

export type PasteBlock = { type: 'paragraph', text: string } | { type: 'code', text: string, language: string | null }

const FENCE = /^```([\w+#.-]*)\s*$/

/** Whether the text holds a complete fenced block (an opening line, lines, a closing line). */
export function hasFencedBlock(text: string): boolean {
  return splitFences(text).some(b => b.type === 'code')
}

/** Text as paragraphs (one per non-blank line) and fenced code blocks. An unclosed fence stays text. */
export function splitFences(text: string): PasteBlock[] {
  const lines = normaliseNewlines(text).split('\n')
  const blocks: PasteBlock[] = []
  for (let i = 0; i < lines.length; i++) {
    const open = FENCE.exec(lines[i]!)
    if (open) {
      const close = lines.findIndex((l, at) => at > i && /^```\s*$/.test(l))
      if (close > i + 1) {
        blocks.push({ type: 'code', text: lines.slice(i + 1, close).join('\n'), language: open[1] || null })
        i = close
        continue
      }
    }
    if (lines[i]!.trim()) blocks.push({ type: 'paragraph', text: lines[i]! })
  }
  return blocks
}

export function normaliseNewlines(text: string): string {
  return text.replace(/\r\n?/g, '\n')
}

/** Multi-line plain text as inserted: at most one blank line in a row, no trailing line feeds. */
export function tidyPlainText(text: string): string {
  return normaliseNewlines(text).replace(/\n{3,}/g, '\n\n').replace(/\n+$/, '')
}

const RICH_PASTE = /<(?:b|strong|i|em|u|s|strike|del|code|pre|blockquote|ul|ol|li|a|h[1-6]|table)[\s>]/i

/** Clipboard HTML that carries formatting worth keeping. */
export function htmlIsRich(html: string): boolean {
  return RICH_PASTE.test(html)
}

// A file URL, or an absolute path of at least two parts: "/giphy cats" is a command, not a file.
const PATH_LINE = /^(?:file:\/\/\/|\/[^\s/]+\/\S)/

/** 1 to 100 lines, each a file path or file URL: files copied in a file manager. */
export function isPathList(text: string): boolean {
  const lines = normaliseNewlines(text).replace(/\n+$/, '').split('\n')
  return lines.length >= 1 && lines.length <= 100 && lines.every(l => PATH_LINE.test(l))
}

/** File name for a clipboard image read from the host. */
export function clipboardImageName(now: Date): string {
  return `image-${now.toISOString().replace(/[:.]/g, '-')}.png`
}

export interface HostFile { name: string, mimeType: string, data: string }

/** The host's JSON list of files (name, type, base64 bytes) as files; anything malformed is skipped. */
export function hostFiles(json: string): File[] {
  let list: unknown
  try {
    list = JSON.parse(json || '[]')
  }
  catch {
    return []
  }
  if (!Array.isArray(list)) return []
  const files: File[] = []
  for (const item of list as Partial<HostFile>[]) {
    if (!item || typeof item.data !== 'string' || typeof item.name !== 'string') continue
    try {
      files.push(new File([base64Bytes(item.data)], item.name, { type: item.mimeType || 'application/octet-stream' }))
    }
    catch {
      // Not base64: nothing to attach.
    }
  }
  return files
}

export function base64Bytes(data: string): Uint8Array<ArrayBuffer> {
  const binary = atob(data)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/**
 * The paste guard: one clipboard image must not be added twice (it may arrive as clipboard items
 * and again through the host). An image is refused within 1500 ms of the last accepted one unless
 * Ctrl/Cmd+V was pressed since; Ctrl/Cmd+Shift+V makes the next paste within 1000 ms plain.
 */
export class PasteGuard {
  private lastImageAt = -Infinity
  private pressedSince = false
  private plainUntil = -Infinity
  constructor(private readonly now: () => number = () => Date.now()) {}

  pasteKey(shift: boolean): void {
    this.pressedSince = true
    if (shift) this.plainUntil = this.now() + 1000
  }

  /** Whether this paste is a plain-text paste (used once). */
  takePlain(): boolean {
    const plain = this.now() <= this.plainUntil
    this.plainUntil = -Infinity
    return plain
  }

  /** Whether an image may be added now; accepting it starts the guard window. */
  acceptImage(): boolean {
    const at = this.now()
    if (at - this.lastImageAt < 1500 && !this.pressedSince) return false
    this.lastImageAt = at
    this.pressedSince = false
    return true
  }
}
