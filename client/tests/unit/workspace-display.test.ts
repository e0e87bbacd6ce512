import { describe, expect, it } from 'vitest'
import { badgeText, workspaceInitials } from '../../utils/workspace-display'
import { inviteLink } from '../../utils/invite-link'
import { decodeBase64Text } from '../../startup/router'
import { pickConversation } from '../../utils/workspace-memory'

describe('badge text', () => {
  it.each([
    [0, false, ''],
    [-3, false, ''],
    [7, false, '7'],
    [99, false, '99'],
    [120, false, '99+'],
    [1, true, '@1'],
    [120, true, '@99+'],
    [0, true, ''],
  ])('%i (mention %s) reads "%s"', (count, mention, text) => {
    expect(badgeText(count, mention)).toBe(text)
  })
})

describe('workspace initials', () => {
  it.each([
    ['Acme Studio', 'AS'],
    ['  weekend   hikers club ', 'WH'],
    ['korvaz', 'KO'],
    ['X', 'X'],
    ['', ''],
    ['ıspanak kulübü', 'IK'],
    ['🎲 Games', '🎲G'],
  ])('"%s" gives "%s"', (name, initials) => {
    expect(workspaceInitials(name)).toBe(initials)
  })
})

describe('invite link', () => {
  it('carries the server address so it reads back exactly, "+" and "/" included', () => {
    // "~" and "?" in the address give "+", "/" and "=" in its Base64 form.
    const url = 'http://k.test/~~~?~'
    const link = inviteLink({ url, slug: 'chat-example-com', appUrl: 'https://app.example.com/' }, 'tok en')
    expect(link.startsWith('https://app.example.com/s/chat-example-com/register?invite=tok%20en&server=')).toBe(true)
    const server = new URL(link).searchParams.get('server')!
    expect([...btoa(url)].filter(ch => '+/='.includes(ch)).join('')).toBe('+/==')
    expect(server).toBe(btoa(url))
    expect(decodeBase64Text(server)).toBe(url)
  })

  it('uses the server address without trailing "/" when no public address is set', () => {
    expect(inviteLink({ url: 'http://127.0.0.1:8480/', slug: 's', appUrl: '' }, 't'))
      .toBe(`http://127.0.0.1:8480/s/s/register?invite=t&server=${encodeURIComponent(btoa('http://127.0.0.1:8480/'))}`)
  })
})

describe('conversation to open', () => {
  const list = [
    { id: 'd', type: 'direct' },
    { id: 'g', type: 'group', name: 'z' },
    { id: 'c2', type: 'channel', name: 'random' },
    { id: 'c1', type: 'channel', name: 'general' },
  ]
  it.each([
    ['the remembered one', list, 'g', 'g'],
    ['the first channel by name when the remembered one is gone', list, 'gone', 'c1'],
    ['the first group without channels', list.filter(c => c.type !== 'channel'), null, 'g'],
    ['the first group of the list, not by name', [{ id: 'g2', type: 'group', name: 'z' }, { id: 'g1', type: 'group', name: 'a' }], null, 'g2'],
    ['the first conversation otherwise', list.slice(0, 1), null, 'd'],
    ['none for an empty list', [], 'g', null],
  ])('is %s', (_, conversations, remembered, expected) => {
    expect(pickConversation(conversations, remembered)?.id ?? null).toBe(expected)
  })
})

describe('local time in a zone', () => {
  it.each([
    ['Europe/Istanbul', '13:05'],
    ['America/New_York', '05:05'],
    ['Asia/Kolkata', '15:35'],
    ['Not/AZone', ''],
    [null, ''],
  ])('%s at 10:05 UTC reads "%s"', async (zone, text) => {
    const { localTimeIn } = await import('../../utils/zone-time')
    expect(localTimeIn(zone, new Date('2026-03-02T10:05:00Z'))).toBe(text)
  })

  it('makes one formatter per zone', async () => {
    const { localTimeIn, zoneFormattersCreated } = await import('../../utils/zone-time')
    const before = zoneFormattersCreated()
    for (let i = 0; i < 50; i++) localTimeIn(i % 2 ? 'Pacific/Auckland' : 'Africa/Lagos')
    expect(zoneFormattersCreated() - before).toBe(2)
  })
})

describe('custom status expiry', () => {
  // Local times: the rule speaks of the user's own calendar days.
  const now = new Date(2026, 2, 2, 22, 0)
  it.each([
    ['absent', null, null],
    ['unreadable', 'soon', null],
    ['past', new Date(2026, 2, 2, 21, 59).toISOString(), null],
    ['later today', new Date(2026, 2, 2, 23, 30).toISOString(), 'today'],
    ['tomorrow', new Date(2026, 2, 3, 0, 30).toISOString(), 'tomorrow'],
    ['the day after', new Date(2026, 2, 4, 0, 30).toISOString(), 'later'],
  ])('%s', async (_, expiresAt, kind) => {
    const { statusExpiry } = await import('../../utils/status-expiry')
    expect(statusExpiry(expiresAt, now)?.kind ?? null).toBe(kind)
  })
})
