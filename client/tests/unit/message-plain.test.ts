import { describe, expect, it } from 'vitest'
import { toPlain } from '../../utils/message-plain'

const names = {
  channelName: (id: string) => (id === '11111111-2222-3333-4444-555555555555' ? 'design' : null),
  memberName: (id: string) => (id === 'abc123' ? 'Ben' : null),
  unknownChannel: 'private-channel',
  unknownUser: 'someone',
}

describe('toPlain', () => {
  it.each([
    ['**bold** and *it* and ~~gone~~ `code`', 'bold and it and gone code'],
    ['# Title\n> quoted\n- item\n2. second', 'Title quoted item second'],
    ['see [the docs](https://x.test/a) ![pic](https://x.test/p.png) <https://x.test>', 'see the docs pic https://x.test'],
    ['```ts\nconst a = 1\n```', 'const a = 1'],
    ['keep snake_case_names and _emph_', 'keep snake_case_names and emph'],
    ['a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;&nbsp;e', 'a <b> & "c" \'d\' e'],
  ])('markdown %j', (input, expected) => {
    expect(toPlain(input, { markdown: true })).toBe(expected)
  })

  it('replaces tags by spaces and leaves markdown syntax alone for html sources', () => {
    expect(toPlain('<p>one</p><p>two *x*</p>')).toBe('one two *x*')
  })

  it('resolves mention tokens to names with fallbacks', () => {
    expect(toPlain('hi @[abc123] and @[ffff] in #[11111111-2222-3333-4444-555555555555] #[99999999-2222-3333-4444-555555555555]', { markdown: true, names }))
      .toBe('hi @Ben and @someone in #design #private-channel')
  })
})
