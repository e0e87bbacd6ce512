// @vitest-environment jsdom
// The editor's own schema between a stored body and the body sent back (jsdom: the sanitiser needs
// a standards-faithful parser).
import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { composerExtensions } from '../../utils/composer-extensions'
import { bodyToEditorHtml, htmlToMarkdown, sanitizeEditorHtml } from '../../utils/composer-markdown'

const USER = '3f2a9c1e-0b7d-4c55-9a10-7e6f5d4c3b2a'
const CHANNEL = '11111111-2222-4333-8444-555555555555'
const editors: Editor[] = []

function editorWith(html: string): Editor {
  const editor = new Editor({ extensions: composerExtensions(), content: html })
  editors.push(editor)
  return editor
}

afterEach(() => {
  while (editors.length) editors.pop()!.destroy()
})

describe('an edited body through the editor', () => {
  const ctx = { memberMap: { [USER]: 'Chloé' }, channelName: () => 'general', groupMentions: ['designers'] }

  it.each([
    ['formatting and mentions', `**Hi** @[${USER}], see @here and @designers in #[${CHANNEL}]`],
    ['lists', '- one\n- two\n\n1. first\n2. second'],
    ['headings up to 3 and a quote', '# Title\n\n### Small\n\n> quoted *words*'],
    ['code with its language', 'before\n\n```ts\nconst a = 1\n\nconst b = 2\n```'],
    ['a link and strike', '[site](https://example.com) ~~old~~'],
  ])('%s come back as they were', (_name, body) => {
    const editor = editorWith(bodyToEditorHtml(body, false, ctx))
    expect(htmlToMarkdown(editor.getHTML())).toBe(body)
  })

  it('draws mentions as the spans the renderer and the converter expect', () => {
    const editor = editorWith(bodyToEditorHtml(`@[${USER}] @designers #[${CHANNEL}]`, false, ctx))
    expect(editor.getHTML()).toBe(
      `<p><span data-type="mention" class="mention" data-id="${USER}" data-label="Chloé">@Chloé</span> `
      + '<span data-type="mention" class="mention" data-id="designers" data-label="designers" data-mention-type="group">@designers</span> '
      + `<span data-type="channelMention" class="mention mention-channel" data-id="${CHANNEL}" data-label="general">#general</span></p>`,
    )
  })

  it('has no rules, images or deeper headings; links open outside with rel and only http(s)', () => {
    const editor = editorWith(sanitizeEditorHtml('<h4>deep</h4><hr><p><a href="https://a.test">a</a> <a href="ftp://b.test">b</a></p>'))
    expect(editor.getHTML()).toBe('<p>deep</p><p><a target="_blank" rel="noopener noreferrer" href="https://a.test">a</a> b</p>')
  })

  it('leaves a typed address as text, so a plain message stays plain', () => {
    const editor = editorWith('')
    editor.commands.insertContent('see example.com and https://a.test ')
    expect(editor.getHTML()).toBe('<p>see example.com and https://a.test </p>')
  })

  it('keeps spell checking off in code blocks', () => {
    const editor = editorWith('<pre><code class="language-js">x</code></pre>')
    expect(editor.getHTML()).toContain('spellcheck="false"')
  })
})
