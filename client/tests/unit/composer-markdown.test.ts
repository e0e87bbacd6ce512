// @vitest-environment jsdom
// The sanitiser needs a standards-faithful DOM: happy-dom's parser lets it pass markup through.
import { describe, expect, it } from 'vitest'
import {
  bodyToEditorHtml, htmlToMarkdown, isRichHtml, linkHref, sanitizeEditorHtml, slashCommandWord, toSendBody,
} from '../../utils/composer-markdown'

const USER = '3f2a9c1e-0b7d-4c55-9a10-7e6f5d4c3b2a'
const CHANNEL = '11111111-2222-4333-8444-555555555555'
const mention = (id: string, label: string, group = false) =>
  `<span data-type="mention" data-id="${id}" data-label="${label}"${group ? ' data-mention-type="group"' : ''} class="mention">@${label}</span>`

describe('editor HTML to a Markdown body', () => {
  it.each([
    ['marks', '<p><strong>bold</strong> <em>it</em> <s>gone</s> <code>x()</code></p>', '**bold** *it* ~~gone~~ `x()`'],
    ['headings are ATX', '<h1>One</h1><h3>Three</h3>', '# One\n\n### Three'],
    ['bullets with "-" and tight items', '<ul><li><p>a</p></li><li><p>b</p></li></ul>', '- a\n- b'],
    ['numbered list', '<ol><li><p>one</p></li><li><p>two</p></li></ol>', '1. one\n2. two'],
    ['nested list indents under the text', '<ul><li><p>a</p><ul><li><p>b</p></li></ul></li></ul>', '- a\n  - b'],
    ['code block keeps its language', '<pre><code class="language-js">let a = 1\nlet b = 2</code></pre>', '```js\nlet a = 1\nlet b = 2\n```'],
    ['quote', '<blockquote><p>said</p></blockquote>', '> said'],
    ['link', '<p><a href="https://example.com" target="_blank" rel="noopener noreferrer">site</a></p>', '[site](https://example.com)'],
    ['user mention is a token', `<p>hi ${mention(USER, 'Chloé')} </p>`, `hi @[${USER}]`],
    ['broadcast mention', `<p>${mention('here', 'here')} look</p>`, '@here look'],
    ['group mention by handle', `<p>${mention('designers', 'designers', true)}</p>`, '@designers'],
    ['channel mention', `<p>see <span data-type="channelMention" data-id="${CHANNEL}" data-label="general" class="mention mention-channel">#general</span></p>`, `see #[${CHANNEL}]`],
    ['line breaks stay single', '<p><strong>a</strong><br>b</p>', '**a**\nb'],
    ['markdown characters typed as text are escaped', '<p><strong>x</strong> 2*3*4</p>', '**x** 2\\*3\\*4'],
  ])('%s', (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown)
  })

  it.each([
    ['one paragraph with breaks', '<p>```py<br>print(1)<br>```</p><p><em>x</em></p>', '```py\nprint(1)\n```\n\n*x*'],
    ['a run of paragraphs', '<p><strong>a</strong></p><p>```</p><p>x = 1</p><p></p><p>y = 2</p><p>```</p><p>after</p>', '**a**\n\n```\nx = 1\n\ny = 2\n```\n\nafter'],
    ['an opening fence without a close stays text', '<p>```js</p><p><em>x</em></p>', '\\`\\`\\`js\n\n*x*'],
    ['a fence with nothing between stays text', '<p>```<br>```</p><p><em>x</em></p>', '\\`\\`\\`\n\\`\\`\\`\n\n*x*'],
  ])('typed fences are repaired first: %s', (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown)
  })
})

describe('the body to send', () => {
  const content = (html: string, text: string) => ({ html, text, isEmpty: !text })

  it.each([
    ['plain text goes verbatim, spaces kept', content('<p>  hi there  </p>', '  hi there  '), false, { content: '  hi there  ', format: 'plain' }],
    ['several plain lines', content('<p>a</p><p></p><p>b</p>', 'a\n\nb'), false, { content: 'a\n\nb', format: 'plain' }],
    ['one bold word makes it Markdown', content('<p>a <strong>b</strong> </p>', 'a b '), false, { content: 'a **b**', format: 'markdown' }],
    ['a mention makes it Markdown', content(`<p>${mention(USER, 'Ben')}</p>`, '@Ben'), false, { content: `@[${USER}]`, format: 'markdown' }],
    ['empty with files: empty plain', content('<p></p>', ''), true, { content: '', format: 'plain' }],
    ['blank text without files: nothing', content('<p>   </p>', '   '), false, null],
    ['blank text with files: the text as it is', content('<p> </p>', ' '), true, { content: ' ', format: 'plain' }],
    ['formatting with nothing visible: nothing', content('<p><strong> </strong></p>', ' '), false, null],
  ])('%s', (_name, c, files, expected) => {
    expect(toSendBody(c, files)).toEqual(expected)
  })

  it('appends a selected GIF as an image and makes the body Markdown', () => {
    expect(toSendBody(content('<p>look  </p>', 'look  '), false, 'https://gif.test/a.gif'))
      .toEqual({ content: 'look\n\n![GIF](https://gif.test/a.gif)', format: 'markdown' })
    expect(toSendBody(content('<p></p>', ''), false, 'https://gif.test/a.gif'))
      .toEqual({ content: '![GIF](https://gif.test/a.gif)', format: 'markdown' })
  })

  it('knows rich HTML by its tags or mention spans only', () => {
    expect(isRichHtml('<p>a<br>b</p>')).toBe(false)
    expect(isRichHtml('<p>a <span>b</span></p>')).toBe(false)
    expect(isRichHtml('<pre><code>x</code></pre>')).toBe(true)
    expect(isRichHtml(`<p>${mention('all', 'all')}</p>`)).toBe(true)
  })
})

describe('slash commands and links', () => {
  it.each([
    ['/giphy cats', 'giphy'],
    ['/away', 'away'],
    ['//not a command', null],
    ['/ space', null],
    ['a /giphy', null],
    ['/path/to', null],
  ])('%j → %j', (text, word) => {
    expect(slashCommandWord(text)).toBe(word)
  })

  it.each([
    ['example.com', 'https://example.com'],
    ['  http://a.test/x  ', 'http://a.test/x'],
    ['HTTPS://A.TEST', 'HTTPS://A.TEST'],
    ['   ', null],
  ])('link field %j → %j', (typed, href) => {
    expect(linkHref(typed)).toBe(href)
  })
})

describe('a stored body loaded for editing', () => {
  const ctx = {
    memberMap: { [USER]: 'Chloé <b>' },
    channelName: (id: string) => (id.toLowerCase() === CHANNEL ? 'general' : null),
    groupMentions: ['designers'],
  }
  const load = (content: string, html = false) => {
    const div = document.createElement('div')
    div.innerHTML = bodyToEditorHtml(content, html, ctx)
    return div
  }

  it('turns tokens into mention nodes with names, never inside code', () => {
    const unknown = 'abcdef12-0000-4000-8000-000000000000'
    const div = load(`hi @[${USER}] and @\\[${unknown}\\], @here @designers in #[${CHANNEL}] \`@[${USER}]\``)
    const spans = [...div.querySelectorAll('span[data-type]')].map(s => [s.getAttribute('data-type'), s.getAttribute('data-id'), s.getAttribute('data-label'), s.getAttribute('data-mention-type')])
    expect(spans).toEqual([
      ['mention', USER, 'Chloé <b>', null],
      ['mention', unknown, 'abcdef12', null],
      ['mention', 'here', 'here', null],
      ['mention', 'designers', 'designers', 'group'],
      ['channelMention', CHANNEL, 'general', null],
    ])
    expect(div.querySelector('code')?.textContent).toBe(`@[${USER}]`)
    expect(div.querySelector('b')).toBeNull()
  })

  it('round-trips Markdown through the editor form', () => {
    const body = `**bold** and *it*\n\n- one\n- two\n\n\`\`\`js\nlet a = 1\n\`\`\`\n\nhi @[${USER}]`
    expect(htmlToMarkdown(load(body).innerHTML)).toBe(body)
  })

  it('keeps raw HTML in a Markdown body as text and a sent GIF as its Markdown', () => {
    const div = load('<img src=x onerror=alert(1)> ![GIF](https://gif.test/a.gif)')
    expect(div.querySelector('img')).toBeNull()
    expect(div.textContent?.trim()).toBe('<img src=x onerror=alert(1)> ![GIF](https://gif.test/a.gif)')
  })

  it('sanitises HTML bodies and whatever else goes into the editor', () => {
    const div = load('<p onclick="x()">a <a href="javascript:alert(1)">b</a> <script>alert(1)</script><span data-type="evil" class="mention x">c</span></p>', true)
    expect(div.innerHTML).toBe('<p>a <a>b</a> <span class="mention">c</span></p>')
    expect(sanitizeEditorHtml('<p><a href="https://a.test" target="_top">x</a><img src="https://a.test/i.png"></p>'))
      .toBe('<p><a href="https://a.test">x</a></p>')
  })
})
