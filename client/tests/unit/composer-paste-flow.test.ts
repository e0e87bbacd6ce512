// @vitest-environment jsdom
// A paste into the real editor document: what is inserted, what becomes an upload, what the host is asked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/core'
import { composerExtensions } from '../../utils/composer-extensions'
import { useComposerPaste } from '../../composables/useComposerPaste'

const host = vi.hoisted(() => ({ readClipboardFiles: vi.fn(), readClipboardImage: vi.fn(), missing: false }))
vi.mock('../../native', () => ({
  loadNativeShell: async () => {
    if (host.missing) throw new Error('the desktop host bridge is not available')
    return host
  },
}))

interface Clip { text?: string, html?: string, editor?: string, uris?: string, files?: File[] }

function clipboard({ text = '', html = '', editor = '', uris = '', files = [] }: Clip): ClipboardEvent {
  const data = { 'text/plain': text, 'text/html': html, 'vscode-editor-data': editor, 'text/uri-list': uris } as Record<string, string>
  return {
    clipboardData: {
      files,
      items: files.map(f => ({ kind: 'file', getAsFile: () => f })),
      types: Object.keys(data).filter(type => data[type]),
      getData: (type: string) => data[type] ?? '',
    },
  } as unknown as ClipboardEvent
}

let editor: Editor
let added: File[][]
let unreadable: number
let now: number
let paste: ReturnType<typeof useComposerPaste>

/** Pastes; when the paste is left to the editor, inserts the plain text as the editor would. */
function pasteInto(clip: Clip): boolean {
  const handled = paste.handlePaste(editor.view, clipboard(clip))
  if (!handled && clip.text) editor.commands.insertContent(clip.text)
  return handled
}

beforeEach(() => {
  editor = new Editor({ extensions: composerExtensions() })
  added = []
  unreadable = 0
  now = 100_000
  host.missing = false
  host.readClipboardFiles.mockReset().mockResolvedValue('[]')
  host.readClipboardImage.mockReset().mockResolvedValue('')
  paste = useComposerPaste({
    editor: () => editor,
    addFiles: files => added.push(files),
    onUnreadablePaths: () => unreadable++,
    isLinux: () => true,
    now: () => now,
  })
})

afterEach(() => editor.destroy())

const png = (name = 'image.png') => new File(['png'], name, { type: 'image/png' })

describe('pasting files', () => {
  it('adds one file for a screenshot seen twice and refuses the same image again within 1500 ms', () => {
    expect(pasteInto({ files: [png(), new File(['j'], 'image', { type: 'image/jpeg' })] })).toBe(true)
    now += 1000
    pasteInto({ files: [png()] })
    expect(added.map(list => list.map(f => f.name))).toEqual([['image.png']])
    paste.onKeyDown(new KeyboardEvent('keydown', { key: 'v', ctrlKey: true }))
    pasteInto({ files: [png()] })
    expect(added).toHaveLength(2)
  })

  it('reads the host image when the clipboard had no text, through the same guard', async () => {
    host.readClipboardImage.mockResolvedValue(btoa('png bytes'))
    pasteInto({ html: '<img src="x">' })
    await vi.waitFor(() => expect(added).toHaveLength(1))
    expect(added[0]![0]!.name).toMatch(/^image-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/)
    pasteInto({ html: '<img src="x">' })
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(added).toHaveLength(1)
    pasteInto({ text: 'words' })
    expect(host.readClipboardImage).toHaveBeenCalledTimes(2)
  })

  it('turns pasted file paths into the host\'s files, else inserts the text with a notice', async () => {
    host.readClipboardFiles.mockResolvedValueOnce(JSON.stringify([{ name: 'a.pdf', mimeType: 'application/pdf', data: btoa('%PDF') }]))
    expect(pasteInto({ text: '/home/ayse/a.pdf' })).toBe(true)
    await vi.waitFor(() => expect(added.map(l => l.map(f => f.name))).toEqual([['a.pdf']]))
    expect(editor.isEmpty).toBe(true)

    // A copy that arrives only as an address list (the desktop web view's form) reads the same.
    host.readClipboardFiles.mockResolvedValueOnce(JSON.stringify([{ name: 'd.csv', mimeType: 'text/csv', data: btoa('a,b') }]))
    expect(pasteInto({ uris: 'file:///home/ayse/d.csv\r\n' })).toBe(true)
    await vi.waitFor(() => expect(added.map(l => l.map(f => f.name))).toEqual([['a.pdf'], ['d.csv']]))
    expect(editor.isEmpty).toBe(true)

    // The desktop web view only names the list: the host still reads the files.
    host.readClipboardFiles.mockResolvedValueOnce(JSON.stringify([{ name: 'e.txt', mimeType: 'text/plain', data: btoa('e') }]))
    const named = clipboard({})
    Object.assign(named.clipboardData!, { types: ['text/uri-list'] })
    expect(paste.handlePaste(editor.view, named)).toBe(true)
    await vi.waitFor(() => expect(added.map(l => l.map(f => f.name))).toEqual([['a.pdf'], ['d.csv'], ['e.txt']]))

    pasteInto({ text: 'file:///home/ayse/b.pdf\n' })
    await vi.waitFor(() => expect(editor.getText()).toBe('file:///home/ayse/b.pdf'))
    expect(unreadable).toBe(1)

    // Without a host the text simply goes in; a command is never a path.
    editor.commands.setContent('')
    host.missing = true
    pasteInto({ text: '/home/ayse/c.pdf' })
    await vi.waitFor(() => expect(editor.getText()).toBe('/home/ayse/c.pdf'))
    editor.commands.setContent('')
    pasteInto({ text: '/giphy cats' })
    expect(editor.getText()).toBe('/giphy cats')
    expect(unreadable).toBe(1)
  })
})

describe('pasting text', () => {
  it('inserts code from a code editor as a code block in its language, followed by a paragraph', () => {
    pasteInto({ text: 'def f():\r\n    return 1\r\n', editor: '{"mode":"python"}' })
    expect(editor.getJSON().content).toEqual([
      { type: 'codeBlock', attrs: { language: 'python' }, content: [{ type: 'text', text: 'def f():\n    return 1' }] },
      { type: 'paragraph' },
    ])
  })

  it('recognises code by its lines unless it is a plain-text paste', () => {
    const code = 'const a = 1;\nconst b = 2;\nconsole.log(a + b)'
    pasteInto({ text: code })
    expect(editor.getJSON().content?.map(n => n.type)).toEqual(['codeBlock', 'paragraph'])
    editor.commands.setContent('')
    paste.onKeyDown(new KeyboardEvent('keydown', { key: 'V', ctrlKey: true, shiftKey: true }))
    pasteInto({ text: code })
    expect(editor.getJSON().content?.map(n => n.type)).toEqual(['paragraph', 'paragraph', 'paragraph'])
    expect(editor.getText({ blockSeparator: '\n' })).toBe(code)
  })

  it('splits text with complete fences into paragraphs and code blocks', () => {
    pasteInto({ text: 'Run this:\n\n```sh\nmake test\n```\nthen relax' })
    expect(editor.getJSON().content).toEqual([
      { type: 'paragraph', content: [{ type: 'text', text: 'Run this:' }] },
      { type: 'codeBlock', attrs: { language: 'sh' }, content: [{ type: 'text', text: 'make test' }] },
      { type: 'paragraph', content: [{ type: 'text', text: 'then relax' }] },
    ])
  })

  it('keeps multi-line plain text as written: one blank line at most, no trailing line feeds', () => {
    pasteInto({ text: 'Dear team,\r\n\r\n\r\n\r\nsee you Friday.\n\n' })
    expect(editor.getText({ blockSeparator: '\n' })).toBe('Dear team,\n\nsee you Friday.')
  })

  it('inserts text literally inside a code block', () => {
    editor.commands.setContent('<pre><code>x</code></pre>')
    editor.commands.focus('end')
    pasteInto({ text: '<b>not html</b>\r\n```\nstill code' })
    expect(editor.getText()).toBe('x<b>not html</b>\n```\nstill code')
  })
})
