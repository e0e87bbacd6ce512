// @vitest-environment jsdom
// The sanitiser is checked in a standards-faithful DOM: happy-dom's parser lets markup through.
import { describe, expect, it } from 'vitest'
import { isHtmlBody, plainBodyHtml, renderBody, renderBodyFully, type BodyContext } from '../../utils/message-body/render'
import { jumboEmoji } from '../../utils/message-body/jumbo'
import { parseFeedCard } from '../../utils/message-body/feed'
import { forwardChain } from '../../utils/message-body/forward'
import { systemLine } from '../../utils/message-body/system'
import { attachmentUrl, downloadUrl, fileKind, formatSize } from '../../utils/message-body/attachments'
import { embedFor, imagePlacement, playingSrc } from '../../utils/message-body/link-preview'
import { animationUrl, usablePacks } from '../../utils/message-body/emoji-packs'

const ME = 'aa11bb22-0000-4000-8000-000000000001'
const CHANNEL = '0f0e0d0c-1111-4222-8333-444455556666'
const SHORTCODES: Record<string, string> = { wave: '👋', thumbsup: '👍', tada: '🎉' }

const ctx: BodyContext = {
  memberMap: { [ME]: 'Ayşe Kaya', bb22: '<img src=x onerror=alert(1)>"Bob' },
  currentUserId: ME.toUpperCase(),
  groupMentions: ['design-team'],
  channels: new Map([[CHANNEL, { name: 'general', slug: 'general' }]]),
  customEmoji: new Map([['party', 'https://chat.example.com/emoji/party.png']]),
  shortcode: name => SHORTCODES[name],
  unknownChannelText: 'private-channel',
}

function render(text: string, options: { html?: boolean } = {}, context: BodyContext = ctx) {
  const { html, unknownChannelIds } = renderBody(text, { html: options.html ?? false }, context)
  const div = document.createElement('div')
  div.innerHTML = html
  return { div, html, unknownChannelIds }
}

// Filter-evasion payloads, each tried as an integration's HTML and as a person's Markdown.
const hostile = [
  '<script>alert(1)</script>',
  '<img src=x onerror="alert(1)">',
  '<svg onload=alert(1)><animate attributeName=href to="javascript:alert(1)"/></svg>',
  '<a href="javascript:alert(1)">a</a>',
  '<a href="JaVaScRiPt:alert(1)">a</a>',
  '<a href="  javascript:alert(1)">a</a>',
  '<a href="jav&#x09;ascript:alert(1)">a</a>',
  '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">a</a>',
  '<a xlink:href="javascript:alert(1)">a</a>',
  '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  '<style>body{display:none}</style>',
  '<base href="https://evil.example/">',
  '<meta http-equiv="refresh" content="0;url=https://evil.example">',
  '<form action="https://evil.example"><input name=x></form>',
  '<iframe src="https://evil.example"></iframe>',
  '<p style="position:fixed;inset:0">cover</p>',
  '<<script>script>alert(1)<</script>/script>',
  '<p class="mention mention-user" data-user-id="x" role="button">fake</p>',
  '[x](javascript:alert(1))',
  '[x](data:text/html,<script>alert(1)</script>)',
  '![x](https://tracker.example/pixel.png)',
]

describe('sanitising message bodies', () => {
  it.each(hostile.flatMap(p => [[p, true], [p, false]] as const))('%s (html: %s) leaves nothing that runs or restyles', (payload, html) => {
    const { div } = render(payload, { html: html as boolean })
    expect(div.querySelector('script, style, iframe, object, embed, form, input, base, meta, svg, math, img')).toBeNull()
    for (const element of Array.from(div.querySelectorAll('*'))) {
      for (const attr of Array.from(element.attributes)) {
        expect(attr.name).not.toMatch(/^on|^style$|^xlink/)
        if (attr.name === 'href') expect(attr.value).toMatch(/^https?:\/\//)
      }
      if (element.getAttribute('class')) expect(element.getAttribute('class')).not.toContain('mention')
    }
    for (const link of Array.from(div.querySelectorAll('a[href]'))) {
      expect(link.getAttribute('target')).toBe('_blank')
      expect(link.getAttribute('rel')).toContain('noopener')
    }
  })

  it('keeps an integration\'s formatting and links', () => {
    const { div } = render('<p><strong>Deploy</strong> done: <a href="https://ci.example/run/1" onclick="x()">run</a></p>', { html: true })
    expect(div.querySelector('strong')?.textContent).toBe('Deploy')
    expect(div.querySelector('a')?.outerHTML).toBe('<a href="https://ci.example/run/1" target="_blank" rel="noopener noreferrer nofollow">run</a>')
  })
})

describe('choosing HTML or Markdown', () => {
  it.each([
    ['<p>hi</p>', 'bot', true],
    ['<p>hi</p>', 'text', false],
    ['use `<br>` for breaks', 'bot', false],
    ['```\n<p>quoted</p>\n```', 'bot', false],
    ['a <span>span</span>', 'bot', false],
  ])('%s from a %s message → HTML %s', (text, type, expected) => {
    expect(isHtmlBody(text, type)).toBe(expected)
  })
})

describe('the Markdown path', () => {
  it.each([
    ['a *word* here', 'em', 'word'],
    ['**bold** <b>x</b>', 'strong', 'bold'],
    ['run ```npm test``` now', 'pre code', 'npm test'],
  ])('%s renders %s', (text, selector, content) => {
    expect(render(text).div.querySelector(selector)?.textContent?.trim()).toBe(content)
  })

  it('shows tags written in Markdown as text', () => {
    const { div } = render('this is <b>bold</b>')
    expect(div.querySelector('b')).toBeNull()
    expect(div.textContent).toContain('<b>bold</b>')
  })

  it('turns a slash command in code into a chip, other code not', () => {
    const { div } = render('try `/remind me "soon"` or `npm i`')
    const chips = div.querySelectorAll('code.cmd-chip')
    expect(chips).toHaveLength(1)
    expect(chips[0]!.getAttribute('data-command')).toBe('/remind me "soon"')
    expect(chips[0]!.getAttribute('role')).toBe('button')
    expect(chips[0]!.getAttribute('tabindex')).toBe('0')
  })

  // Bodies with nothing to parse skip the pipeline: they must come out exactly as it makes them,
  // and anything it would change must take the long way.
  it.each([
    ['Plain words, nothing else.', true],
    ["it's \"quoted\" (aside); done… 🎉👍🏽", true],
    ['two lines\nand a paragraph\n\n\nafter blank lines', true],
    ['Çok güzel, değil mi?', true],
    ['a  double space', true],
    ['- a list', false],
    ['intro\n2) second', false],
    ['trailing space \nbreak', false],
    ['    indented code', false],
    ['mail me at example.org', false],
    ['a *word*', false],
    ['wave :wave:', false],
    ['hi @here', false],
    ['Title\n===', false],
    ['a <b> tag', false],
    ['\nleading line', false],
  ])('%j takes the short way: %s', (text, short) => {
    const fast = plainBodyHtml(text)
    expect(fast !== null).toBe(short)
    if (fast !== null) expect(fast).toBe(renderBodyFully(text, { html: false }, ctx).html)
    expect(renderBody(text, { html: false }, ctx).html).toBe(renderBodyFully(text, { html: false }, ctx).html)
  })

  it.each([
    ['see example.org/path today', 'https://example.org/path'],
    ['(docs.example.com).', 'https://docs.example.com/'],
    ['open notes.md please', null],
    ['run script.py', null],
    ['a.b.md is a host', 'https://a.b.md/'],
    ['key=example.org', null],
    ['`example.org` in code', null],
  ])('bare domain in %s → %s', (text, href) => {
    const links = Array.from(render(text).div.querySelectorAll('a')).map(a => a.getAttribute('href'))
    expect(links).toEqual(href ? [href] : [])
  })
})

describe('emoji and mentions', () => {
  it('replaces custom emoji and shortcodes outside code, unknown ones stay', () => {
    const { div } = render(':party: :WAVE: :nope: `:wave:`')
    const img = div.querySelector('img.custom-emoji')!
    expect(img.getAttribute('src')).toBe('https://chat.example.com/emoji/party.png')
    expect(img.getAttribute('alt')).toBe(':party:')
    expect(img.getAttribute('draggable')).toBe('false')
    expect(div.textContent).toContain('👋 :nope:')
    expect(div.querySelector('code')?.textContent).toBe(':wave:')
  })

  it('draws user mentions with names as text, self marked, unknown ids shortened', () => {
    const { div } = render(`@[${ME}] and @[bb22] and @[cc33dd44ee55]`)
    const spans = Array.from(div.querySelectorAll('.mention-user'))
    expect(spans.map(s => s.textContent)).toEqual(['@Ayşe Kaya', '@<img src=x onerror=alert(1)>"Bob', '@cc33dd44'])
    expect(spans[0]!.classList.contains('mention-self')).toBe(true)
    expect(spans[1]!.classList.contains('mention-self')).toBe(false)
    expect(div.querySelector('img')).toBeNull()
    expect(spans[2]!.getAttribute('data-user-id')).toBe('cc33dd44ee55')
  })

  it('does not break out of a link title holding a mention token', () => {
    const { div } = render(`[site](https://example.com "@[${ME}]") #[${CHANNEL}]`)
    expect(div.querySelector('a')?.getAttribute('title')).toBe(`@[${ME}]`)
    expect(div.querySelectorAll('.mention')).toHaveLength(1)
  })

  it('draws special, group and channel mentions', () => {
    const unknown = '99999999-1111-4222-8333-444455556666'
    const { div, unknownChannelIds } = render(`@here @design-team @channelx #[${CHANNEL}] #[${unknown}]`)
    expect(Array.from(div.querySelectorAll('.mention')).map(s => [s.className, s.textContent])).toEqual([
      ['mention mention-special', '@here'],
      ['mention mention-group', '@design-team'],
      ['mention mention-channel', '#general'],
      ['mention mention-channel mention-channel-unknown', '#private-channel'],
    ])
    expect(div.querySelector('.mention-channel')?.getAttribute('data-channel-slug')).toBe('general')
    expect(unknownChannelIds).toEqual([unknown])
  })

  it('keeps channel mentions without a member map or groups', () => {
    const { div } = render(`@[${ME}] #[${CHANNEL}]`, {}, { ...ctx, memberMap: null, groupMentions: null })
    expect(div.querySelector('.mention-user')).toBeNull()
    expect(div.querySelector('.mention-channel')?.textContent).toBe('#general')
  })
})

describe('jumbo emoji', () => {
  const lookups = { isCustom: (n: string) => n === 'party', shortcode: (n: string) => SHORTCODES[n] }
  it.each([
    ['👍', 1],
    ['😀'.repeat(10), 10],
    ['😀'.repeat(11), null],
    ['👨‍👩‍👧 🇹🇷 1️⃣', 3],
    [':party: :wave:', 2],
    [':nope: 😀', null],
    ['hi 😀', null],
    ['', null],
  ])('%s → %s', (text, count) => {
    expect(jumboEmoji(text, lookups)?.length ?? null).toBe(count)
  })
})

describe('feed cards', () => {
  it('reads status, title, summary as body and fields with labels', () => {
    const card = parseFeedCard('@here [FIRING:2] High error rate\n**service:** api\n---\n**Summary:** 5xx above 2%\n**labels:** `a` `b` `c`\nplain line')
    expect(card).toEqual({
      broadcast: 'here',
      status: 'firing',
      title: 'High error rate',
      lines: ['5xx above 2%', 'plain line'],
      fields: [{ key: 'service', value: 'api', labels: null }, { key: 'labels', value: '`a` `b` `c`', labels: ['a', 'b', 'c'] }],
    })
  })

  it.each([
    ['**[RESOLVED]** Back', 'resolved', 'Back'],
    ['[alerting] Disk', 'firing', 'Disk'],
    ['No tag', null, 'No tag'],
  ])('%s → %s', (body, status, title) => {
    expect(parseFeedCard(body)).toMatchObject({ status, title })
  })

  it('takes a title in field form as the first field', () => {
    expect(parseFeedCard('**host:** db1')).toMatchObject({ title: '', fields: [{ key: 'host', value: 'db1' }] })
  })
})

describe('forwarded chains', () => {
  it('splits comments layer by layer', () => {
    const chain = forwardChain({
      content: 'Look\n\n---\nSee this\n\n---\nOriginal text',
      metadata: {
        has_comment: true,
        forwarded_from: { conversation_name: 'design', message_id: 'm2', has_comment: true, forwardedFrom: { conversationName: 'general', messageId: 'm1' } },
      },
    })
    expect(chain).toEqual({
      comment: 'Look',
      layers: [
        expect.objectContaining({ text: 'See this', source: expect.objectContaining({ conversationName: 'design', messageId: 'm2' }) }),
        expect.objectContaining({ text: 'Original text', source: expect.objectContaining({ conversationName: 'general', messageId: 'm1' }) }),
      ],
    })
  })

  it('has no comment without has_comment', () => {
    expect(forwardChain({ content: 'a\n\n---\nb', metadata: { forwarded_from: {} } })).toMatchObject({ comment: null, layers: [{ text: 'a\n\n---\nb' }] })
    expect(forwardChain({ content: 'x', metadata: null })).toBeNull()
  })
})

describe('system lines', () => {
  it.each([
    [{ system_action: 'member_role_changed', system_params: { self: '1' } }, 'workspace.chat.system.member_role_stepped_down'],
    [{ systemAction: 'member_role_changed', systemParams: { role: 'admin' } }, 'workspace.chat.system.member_role_promoted'],
    [{ system_action: 'member_role_changed', system_params: { role: 'member' } }, 'workspace.chat.system.member_role_demoted'],
    [{ system_action: 'topic_changed' }, 'workspace.chat.system.topic_changed'],
    [{}, null],
  ])('%j → %s', (metadata, key) => {
    expect(systemLine({ metadata, content: 'body' })).toMatchObject({ key, fallback: 'body' })
  })
})

describe('attachments', () => {
  it.each([
    [1023, '1023 B'], [1024, '1.0 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB'], [5 * 1048576 + 104858, '5.1 MB'],
  ])('%d bytes → %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))

  it('resolves and marks downloads', () => {
    expect(attachmentUrl('/files/a.pdf', 'https://chat.example.com/')).toBe('https://chat.example.com/files/a.pdf')
    expect(downloadUrl('https://x/a?s=1')).toBe('https://x/a?s=1&download=1')
    expect(downloadUrl('https://x/a')).toBe('https://x/a?download=1')
    expect(downloadUrl('blob:abc')).toBe('blob:abc')
  })

  it.each([
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'spreadsheet'],
    ['text/csv', 'spreadsheet'],
    ['application/msword', 'document'],
    ['application/x-7z-compressed', 'archive'],
    ['application/octet-stream', 'file'],
  ])('%s → %s', (mimeType, kind) => expect(fileKind({ mimeType, filename: 'f' })).toBe(kind))
})

describe('link previews', () => {
  it.each([
    ['https://youtu.be/dQw4w9WgXcQ', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=3', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://www.youtube.com/shorts/dQw4w9WgXcQ', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ'],
    ['https://vimeo.com/channels/staff/123456', 'https://player.vimeo.com/video/123456'],
    ['https://open.spotify.com/intl-de/album/abc123', 'https://open.spotify.com/embed/album/abc123'],
    ['https://soundcloud.com/artist/track', expect.stringContaining('https://w.soundcloud.com/player/?url=https%3A%2F%2Fsoundcloud.com%2Fartist%2Ftrack')],
    ['https://soundcloud.com/artist', null],
    ['https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ', null],
    ['https://example.com/a', null],
  ])('%s → %s', (url, src) => {
    expect(embedFor({ id: 'p', url })?.src ?? null).toEqual(src)
  })

  it('plays with autoplay and uses the YouTube thumbnail as poster', () => {
    const embed = embedFor({ id: 'p', url: 'https://youtu.be/dQw4w9WgXcQ' })!
    expect(embed.poster).toBe('https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg')
    expect(playingSrc(embed)).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1')
    expect(embedFor({ id: 'p', url: 'https://open.spotify.com/track/x1' })!.height).toBe(152)
  })

  it('ignores an embed address on a foreign host', () => {
    expect(embedFor({ id: 'p', url: 'https://example.com', embedUrl: 'https://evil.example/embed' })).toBeNull()
  })

  it.each([[299, 100, false], [300, 100, true], [600, 500, false], [1200, 100, true]])('image %d×%d below: %s', (w, h, below) => {
    const placed = imagePlacement(w, h)
    expect(placed.below).toBe(below)
    if (below) expect(placed.ratio).toBeLessThanOrEqual(3)
  })
})

describe('animated emoji packs', () => {
  const packs = usablePacks([
    { type: 'lottie', baseUrl: 'https://cdn.jsdelivr.net/a/', emojis: { '👍': 'thumbs.json', '❤️': 'heart.json' } },
    { type: 'lottie', baseUrl: 'https://unpkg.com', emojis: { '👍': '/b/thumbs-b.json', '😀': '@evil.example/x.json' } },
    { type: 'lottie', baseUrl: 'https://evil.example/', emojis: { '🎉': 'tada.json' } },
    { type: 'lottie', baseUrl: 'https://cdn.jsdelivr.net:8443/', emojis: {} },
    { type: 'lottie', baseUrl: 'https://user@unpkg.com/', emojis: {} },
    { type: 'gif', baseUrl: 'https://unpkg.com/', emojis: {} },
  ])

  it('keeps allowed lottie packs and lets the last one win', () => {
    expect(packs.map(p => p.baseUrl)).toEqual(['https://cdn.jsdelivr.net/a/', 'https://unpkg.com'])
    expect(animationUrl(packs, '👍')).toBe('https://unpkg.com/b/thumbs-b.json')
    expect(animationUrl(packs, '❤')).toBeNull()
    expect(animationUrl(packs, '❤️')).toBe('https://cdn.jsdelivr.net/a/heart.json')
    expect(animationUrl(packs, '🎉')).toBeNull()
  })

  it('refuses a path that leads to another host', () => {
    expect(animationUrl(packs, '😀')).toBeNull()
  })
})
