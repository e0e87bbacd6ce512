import { describe, expect, it } from 'vitest'
import {
  clipboardImageName, dedupeScreenshots, detectCodePaste, editorClipboardLanguage, hostFiles, isPathList, PasteGuard,
  splitFences, textLooksLikeCode, tidyPlainText,
} from '../../utils/composer-paste'

const file = (name: string, type: string) => new File(['x'], name, { type })

describe('clipboard files', () => {
  it.each([
    ['one screenshot seen twice keeps the PNG', [file('image', 'image/jpeg'), file('image.png', 'image/png')], ['image.png']],
    ['generic names without a PNG keep the first', [file('', 'image/jpeg'), file('image.jpg', 'image/jpeg')], ['']],
    ['named images are all kept', [file('cat.png', 'image/png'), file('dog.png', 'image/png')], ['cat.png', 'dog.png']],
    ['an image and a document are both kept', [file('image.png', 'image/png'), file('image', 'application/pdf')], ['image.png', 'image']],
    ['a single image stays', [file('image.png', 'image/png')], ['image.png']],
  ])('%s', (_name, files, kept) => {
    expect(dedupeScreenshots(files).map(f => f.name)).toEqual(kept)
  })

  it('reads the host\'s file list and skips what is malformed', () => {
    const files = hostFiles(JSON.stringify([
      { name: 'a.txt', mimeType: 'text/plain', data: btoa('hello') },
      { name: 'b.bin', mimeType: '', data: btoa('\u0000\u0001') },
      { name: 'bad', mimeType: 'text/plain', data: '%%%' },
      { mimeType: 'text/plain', data: btoa('no name') },
    ]))
    expect(files.map(f => [f.name, f.type, f.size])).toEqual([['a.txt', 'text/plain', 5], ['b.bin', 'application/octet-stream', 2]])
    expect(hostFiles('')).toEqual([])
    expect(hostFiles('{"not":"a list"}')).toEqual([])
  })

  it('names a host clipboard image after the time, without ":" and "."', () => {
    expect(clipboardImageName(new Date('2026-12-15T18:04:05.678Z'))).toBe('image-2026-12-15T18-04-05-678Z.png')
  })
})

describe('the paste guard', () => {
  it('refuses a second image within 1500 ms unless Ctrl/Cmd+V was pressed since', () => {
    let now = 10_000
    const guard = new PasteGuard(() => now)
    expect(guard.acceptImage()).toBe(true)
    now += 1499
    expect(guard.acceptImage()).toBe(false)
    guard.pasteKey(false)
    expect(guard.acceptImage()).toBe(true)
    now += 1500
    expect(guard.acceptImage()).toBe(true)
  })

  it('makes a paste plain within 1000 ms of Ctrl/Cmd+Shift+V, once', () => {
    let now = 0
    const guard = new PasteGuard(() => now)
    guard.pasteKey(true)
    now = 1000
    expect(guard.takePlain()).toBe(true)
    expect(guard.takePlain()).toBe(false)
    guard.pasteKey(true)
    now = 2001
    expect(guard.takePlain()).toBe(false)
  })
})

describe('code detection', () => {
  it.each([
    ['{"mode":"typescriptreact"}', 'tsx'],
    ['{"mode":"javascriptreact"}', 'jsx'],
    ['{"mode":"shellscript"}', 'bash'],
    ['{"mode":"dotenv"}', 'bash'],
    ['{"mode":"plaintext"}', null],
    ['{"mode":"vue"}', 'html'],
    ['{"mode":"rust"}', 'rust'],
    ['not json', null],
  ])('editor item %s → %j', (data, language) => {
    expect(editorClipboardLanguage(data)).toBe(language)
  })

  it.each([
    ['statements', 'const a = 1;\nlet b = a + 1;\nconsole.log(b)', true],
    ['half the lines look like code', 'Some words here\nimport x from "y"\nmore words\nreturn x', true],
    ['prose', 'Dear team,\nthe meeting moves to Friday.\nSee you there.', false],
    ['two lines are too few without indentation', 'foo();\nbar();', false],
    ['indented with two code lines', 'steps:\n  run: make\n  then: x => y\n  done();', true],
    ['environment lines', 'API_KEY=abc\nDB_HOST=localhost\nnotes here', true],
    ['arrows and scopes', 'a -> b\nstd::vector\nplain words', true],
  ])('lines: %s', (_name, text, code) => {
    expect(textLooksLikeCode(text)).toBe(code)
  })

  it('takes the editor item, then code HTML, then the lines; single lines are never code', () => {
    const prose = 'Dear team,\nsee you.'
    expect(detectCodePaste(prose, '', '{"mode":"python"}')).toEqual({ language: 'python' })
    expect(detectCodePaste(prose, '<pre>Dear team</pre>', '')).toEqual({ language: null })
    expect(detectCodePaste(prose, '<div style="font-family: Menlo, monospace">x</div>', '')).toEqual({ language: null })
    expect(detectCodePaste(prose, '<p style="font-family: Georgia">x</p>', '')).toBeNull()
    expect(detectCodePaste('const a = 1;', '<pre>x</pre>', '{"mode":"js"}')).toBeNull()
  })
})

describe('pasted text', () => {
  it('splits complete fences into code blocks and the rest into paragraphs', () => {
    expect(splitFences('intro\r\n```ts\nlet a = 1\n\nlet b\n```\n\noutro\n```\nunclosed')).toEqual([
      { type: 'paragraph', text: 'intro' },
      { type: 'code', text: 'let a = 1\n\nlet b', language: 'ts' },
      { type: 'paragraph', text: 'outro' },
      { type: 'paragraph', text: '```' },
      { type: 'paragraph', text: 'unclosed' },
    ])
  })

  it('tidies plain text: line endings, at most one blank line, no trailing line feeds', () => {
    expect(tidyPlainText('a\r\nb\r\n\r\n\r\n\r\nc\n\n')).toBe('a\nb\n\nc')
  })

  it.each([
    ['/home/ayse/report.pdf', true],
    ['file:///home/ayse/a%20b.png\n/home/ayse/My File.txt\n', true],
    ['/giphy cats', false],
    ['/away', false],
    ['/home/ayse/a.txt\nnot a path', false],
    [Array.from({ length: 101 }, (_, i) => `/tmp/f${i}.txt`).join('\n'), false],
  ])('path list %j → %s', (text, paths) => {
    expect(isPathList(text)).toBe(paths)
  })
})
