// @vitest-environment jsdom
// The sanitiser is checked in a standards-faithful DOM: happy-dom's parser lets it pass markup through.
import { describe, expect, it } from 'vitest'
import { displayUrl, renderMarkdown, safeExternalUrl } from '../../utils/markdown'

// Parsing the output back shows what the page would really get.
function dom(html: string): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

const hostile = [
  '<img src=x onerror="alert(1)">',
  '![x](javascript:alert(1))',
  '![pic](https://example.com/a.png" onerror="alert(1))',
  '[click](javascript:alert(1))',
  '[click](JaVaScRiPt:alert(1))',
  '[data](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '<script>alert(1)</script>',
  '<a href="javascript:alert(1)">x</a>',
  '<iframe src="https://evil.example"></iframe>',
  '<svg><script>alert(1)</script></svg>',
  '[x](vbscript:msgbox(1))',
  '<div style="background:url(javascript:alert(1))">x</div>',
  '**bold** <b onclick="alert(1)">b</b>',
]

describe('renderMarkdown', () => {
  it.each(hostile)('leaves nothing that runs for %s', (source) => {
    const root = dom(renderMarkdown(source))
    for (const el of root.querySelectorAll('*')) {
      expect(['script', 'iframe', 'img', 'svg', 'style', 'object', 'embed']).not.toContain(el.tagName.toLowerCase())
      for (const attr of el.attributes) {
        expect(attr.name.startsWith('on')).toBe(false)
        expect(attr.name).not.toBe('style')
      }
      const href = el.getAttribute('href')
      if (href !== null) expect(href).toMatch(/^https?:\/\//)
    }
  })

  it('keeps formatting and http(s) links, opened outside the app', () => {
    const root = dom(renderMarkdown('**Hi** _there_\n\n- one\n- two\n\n[site](https://example.com/x) and [plain](http://a.test)'))
    expect(root.querySelector('strong')?.textContent).toBe('Hi')
    expect(root.querySelectorAll('li')).toHaveLength(2)
    const links = [...root.querySelectorAll('a')]
    expect(links.map(a => a.getAttribute('href'))).toEqual(['https://example.com/x', 'http://a.test/'])
    expect(links.every(a => a.getAttribute('target') === '_blank' && a.getAttribute('rel')?.includes('noopener'))).toBe(true)
  })

  it('shows raw HTML as text and a refused link as its text', () => {
    const root = dom(renderMarkdown('<b>x</b> [go](javascript:alert(1))'))
    expect(root.textContent).toContain('<b>x</b>')
    expect(root.querySelector('b')).toBeNull()
    const a = root.querySelector('a')
    if (a) expect(a.hasAttribute('href')).toBe(false)
    expect(root.textContent).toContain('go')
  })

  it('gives nothing for nothing', () => {
    expect(renderMarkdown('')).toBe('')
    expect(renderMarkdown(null)).toBe('')
  })
})

describe('external addresses', () => {
  it.each([
    ['https://example.com', 'https://example.com/'],
    ['  http://a.test/x ', 'http://a.test/x'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['//evil.example', null],
    ['ftp://x', null],
    [42, null],
  ])('%s → %s', (value, expected) => {
    expect(safeExternalUrl(value)).toBe(expected)
  })

  it('shows an address without scheme and trailing slash', () => {
    expect(displayUrl('https://example.com/')).toBe('example.com')
    expect(displayUrl('http://a.test/x/')).toBe('a.test/x')
  })
})
