// A paste into the composer: files first (one screenshot seen twice is one file; images pass the
// paste guard), then text by what it is: literal inside code, fenced blocks, code from an editor or
// by its lines, multi-line plain text as typed, else the editor's own paste. File paths copied on
// Linux are read from the host; a pasted text without plain text may be a host clipboard image.
import type { Editor, JSONContent } from '@tiptap/core'
import type { EditorView } from '@tiptap/pm/view'
import { loadNativeShell } from '../native'
import {
  clipboardImageName, dedupeScreenshots, detectCodePaste, hostFiles, htmlIsRich, isPathList, normaliseNewlines,
  PasteGuard, splitFences, tidyPlainText, base64Bytes,
} from '../utils/composer-paste'

export const UNREADABLE_TOAST_MS = 8000

interface Options {
  editor: () => Editor | undefined
  addFiles: (files: File[]) => void
  /** The host could not give the files behind pasted paths. */
  onUnreadablePaths: () => void
  isLinux?: () => boolean
  now?: () => number
}

const isImage = (f: File) => f.type.startsWith('image/')

async function readHost<T>(read: (shell: Awaited<ReturnType<typeof loadNativeShell>>) => Promise<T>): Promise<T | null> {
  try {
    return await read(await loadNativeShell())
  }
  catch {
    // No host (a browser), or it failed: nothing.
    return null
  }
}

function paragraphs(text: string): JSONContent[] {
  return text.split('\n').map(line => (line ? { type: 'paragraph', content: [{ type: 'text', text: line }] } : { type: 'paragraph' }))
}

function codeBlock(text: string, language: string | null): JSONContent {
  return { type: 'codeBlock', attrs: { language }, content: text ? [{ type: 'text', text }] : [] }
}

export function useComposerPaste(options: Options) {
  const guard = new PasteGuard(options.now)
  const isLinux = options.isLinux ?? (() => /linux/i.test(navigator.userAgent) && !/android/i.test(navigator.userAgent))

  function addChecked(files: File[]): void {
    const accepted = files.filter(f => !isImage(f) || guard.acceptImage())
    if (accepted.length) options.addFiles(accepted)
  }

  function insert(content: JSONContent | JSONContent[]): void {
    options.editor()?.chain().focus().insertContent(content).run()
  }

  async function readPathFiles(text: string): Promise<void> {
    const json = await readHost(shell => shell.readClipboardFiles())
    const files = json ? hostFiles(json) : []
    if (files.length) {
      addChecked(files)
      return
    }
    if (text) insert(paragraphs(tidyPlainText(text)))
    // Without a host there is nothing to explain: the text simply went in.
    if (json !== null) options.onUnreadablePaths()
  }

  async function readHostImage(): Promise<void> {
    const data = await readHost(shell => shell.readClipboardImage())
    if (!data) return
    let bytes: Uint8Array<ArrayBuffer>
    try {
      bytes = base64Bytes(data)
    }
    catch {
      return
    }
    addChecked([new File([bytes], clipboardImageName(new Date()), { type: 'image/png' })])
  }

  /** The editor's paste hook: true when the paste was handled here. */
  function handlePaste(view: EditorView, event: ClipboardEvent): boolean {
    const data = event.clipboardData
    if (!data) return false
    const plainPaste = guard.takePlain()

    // 1. Files.
    let files = Array.from(data.files ?? [])
    if (!files.length) {
      files = Array.from(data.items ?? []).filter(i => i.kind === 'file').map(i => i.getAsFile()).filter((f): f is File => !!f)
    }
    if (files.length) {
      addChecked(dedupeScreenshots(files))
      return true
    }

    const raw = data.getData('text/plain')
    const html = data.getData('text/html')
    const text = normaliseNewlines(raw)
    const $from = view.state.selection.$from
    const inCode = $from.parent.type.spec.code === true

    // 2. Inside a code block: the text as it is.
    if (inCode) {
      if (text) view.dispatch(view.state.tr.insertText(text))
      return !!text
    }

    // Paths of files copied in a file manager, as text or, in some web views, only as an
    // address list.
    const paths = text || normaliseNewlines(data.getData('text/uri-list')).trim()
    if (paths && isLinux() && isPathList(paths)) {
      void readPathFiles(paths)
      return true
    }
    // The desktop web view names a copied file list without handing it over: the host reads it.
    if (!paths && isLinux() && Array.from(data.types ?? []).includes('text/uri-list')) {
      void readPathFiles('')
      return true
    }

    // 3. Complete fenced blocks.
    const blocks = text.includes('```') ? splitFences(text) : []
    if (blocks.some(b => b.type === 'code')) {
      insert(blocks.map(b => (b.type === 'code' ? codeBlock(b.text, b.language) : { type: 'paragraph', content: [{ type: 'text', text: b.text }] })))
      return true
    }

    // 4. Code, from a code editor or by its look.
    if (!plainPaste && text.includes('\n')) {
      const code = detectCodePaste(text.replace(/\n+$/, ''), html, data.getData('vscode-editor-data'))
      if (code) {
        insert([codeBlock(text.replace(/\n+$/, ''), code.language), { type: 'paragraph' }])
        return true
      }
    }

    // 5. Multi-line plain text outside lists and quotes, as typed.
    const inListOrQuote = [...Array($from.depth + 1).keys()].some(d => ['listItem', 'blockquote'].includes($from.node(d).type.name))
    if (text.includes('\n') && !inListOrQuote && (!html || !htmlIsRich(html) || plainPaste)) {
      insert(paragraphs(tidyPlainText(text)))
      return true
    }

    // 6. The editor's own paste; without any plain text the host may hold an image.
    if (!raw) void readHostImage()
    if (plainPaste && text) {
      view.dispatch(view.state.tr.insertText(text))
      return true
    }
    return false
  }

  function onKeyDown(event: KeyboardEvent): void {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'v') guard.pasteKey(event.shiftKey)
  }

  return { handlePaste, onKeyDown }
}
