import { describe, expect, it } from 'vitest'
import type { Conversation } from '../../api/conversations'
import {
  ACCENT_HUES, DIRECT_HUES, GROUP_HUES, accentColour, channelInitial, conversationDisplayName, conversationHue,
  hashString, isReadOnly, isSilenced, matchesSearch, notificationLevelOf, permissionsOf, readOnlyBanner, toggleDmSelection, canSaveWelcome, aboutChanges, isAcceptableAvatar, memberRowActions, compareMembers,
} from '../../utils/conversations'
import { createNameIndex } from '../../utils/people-filter'

const channel = (extra: Partial<Conversation> = {}): Conversation => ({ id: 'c1', type: 'channel', name: 'general', ...extra })
const direct = (extra: Partial<Conversation> = {}): Conversation =>
  ({ id: 'd1', type: 'direct', memberCount: 2, dmPartner: { id: 'u2', displayName: 'Ben Okafor' }, ...extra })

describe('read-only rule and its banner', () => {
  it.each([
    ['writable channel', channel(), null],
    ['canPost absent, admins_only', channel({ postingPermission: 'admins_only' }), 'workspace.channelSettings.restrictedPosting'],
    ['canPost absent, archived', channel({ isArchived: true }), 'workspace.channelSettings.archivedBanner'],
    ['archived wins over admins_only', channel({ isArchived: true, postingPermission: 'admins_only' }), 'workspace.channelSettings.archivedBanner'],
    ['canPost true beats archived', channel({ isArchived: true, canPost: true, postingPermission: 'admins_only' }), null],
    ['canPost false on a plain channel', channel({ canPost: false }), 'workspace.channelSettings.restrictedPosting'],
    ['closed account first', direct({ canPost: false, isArchived: true, dmPartner: { id: 'u', displayName: 'X', isDeactivated: true, type: 'bot' } }), 'workspace.chat.accountClosedNotice'],
    ['bot before archived', direct({ canPost: false, isArchived: true, dmPartner: { id: 'u', displayName: 'X', type: 'bot' } }), 'workspace.chat.botNoRepliesNotice'],
    ['a writable bot conversation has no banner', direct({ canPost: true, dmPartner: { id: 'u', displayName: 'X', type: 'bot' } }), null],
  ] as const)('%s', (_name, c, banner) => {
    expect(readOnlyBanner(c)).toBe(banner)
    expect(isReadOnly(c)).toBe(banner !== null)
  })

  it('counts permissions the server did not send as refused', () => {
    expect(permissionsOf(undefined).canManage).toBe(false)
    expect(permissionsOf({ canManage: true, canArchive: 'yes' as unknown as boolean })).toMatchObject({ canManage: true, canArchive: false })
  })
})

describe('display name', () => {
  const texts = { you: 'you', untitled: 'Untitled conversation' }
  it.each([
    [direct(), 'Ben Okafor'],
    [direct({ memberCount: 1, dmPartner: { id: 'me', displayName: 'Ayşe Kaya' } }), 'Ayşe Kaya (you)'],
    [channel({ name: 'random' }), 'random'],
    [{ id: 'g', type: 'group', name: '', groupMembers: [{ id: 'a', displayName: 'Ben' }, { id: 'b', displayName: 'Chloé' }] } as Conversation, 'Ben, Chloé'],
    [{ id: 'g', type: 'group', name: 'Trip', groupMembers: [{ id: 'a', displayName: 'Ben' }] } as Conversation, 'Trip'],
    [{ id: 'g', type: 'group', groupMembers: [] } as Conversation, 'Untitled conversation'],
    [direct({ dmPartner: null }), 'Untitled conversation'],
  ])('%#', (c, name) => {
    expect(conversationDisplayName(c, texts)).toBe(name)
  })

  it('leaves the label empty where none is required', () => {
    expect(conversationDisplayName({ id: 'g', type: 'group' }, { you: 'you' })).toBe('')
  })
})

describe('notification level and silence', () => {
  it.each([
    [{ id: 'a', workspaceId: 'w' }, { a: 'mentions' }, 'nothing', 'mentions'],
    [{ id: 'a', workspaceId: 'w' }, {}, 'nothing', 'nothing'],
    [{ id: 'a' }, {}, 'nothing', 'all'],
    [{ id: 'a', workspaceId: 'w' }, { a: 'bogus' }, 'mentions', 'mentions'],
  ] as const)('%o with %o and default %s gives %s', (c, prefs, fallback, level) => {
    expect(notificationLevelOf(c, prefs as never, fallback)).toBe(level)
  })

  it.each([
    [{ isMuted: true }, 'all', true],
    [{ isMuted: false }, 'nothing', true],
    [{}, 'mentions', false],
  ] as const)('%o at %s silenced=%s', (c, level, silenced) => {
    expect(isSilenced(c, level)).toBe(silenced)
  })
})

describe('accent hues', () => {
  it('has the named, group and direct hue tables', () => {
    expect([ACCENT_HUES.length, GROUP_HUES.length, DIRECT_HUES.length]).toEqual([27, 12, 8])
  })

  it('hashes UTF-16 units as a signed 32-bit value, taken absolute', () => {
    expect(hashString('')).toBe(0)
    expect(hashString('a')).toBe(97)
    expect(hashString('ab')).toBe(97 * 31 + 98)
    // Overflows 32 bits: the Java-style string hash of this text is negative before abs.
    expect(hashString('polygenelubricants')).toBe(2147483648)
    expect(hashString('Ayşe')).toBe(Math.abs(((((65 * 31 + 121) * 31 + 351) * 31 + 101) | 0)))
  })

  it('picks hues by type', () => {
    expect(conversationHue(channel())).toBeNull()
    expect(conversationHue(channel({ accent: { hue: 240, source: 'auto' }, accentHue: null }))).toBe(240)
    const group: Conversation = { id: 'ab', type: 'group' }
    expect(conversationHue(group)).toBe(GROUP_HUES[(97 * 31 + 98) % 12])
    expect(conversationHue(direct({ dmPartner: { id: 'x', displayName: 'a' } }))).toBe(DIRECT_HUES[97 % 8])
    expect(conversationHue(direct({ memberCount: 1 }))).toBeNull()
  })

  it('draws the accent per theme', () => {
    expect(accentColour(25, 'dark')).toBe('oklch(0.74 0.12 25)')
    expect(accentColour(25, 'light')).toBe('oklch(0.56 0.13 25)')
  })

  it.each([
    ['general', 'G'], ['  #42-ops', '4'], ['ıstanbul', 'I'], ['🎉', '🎉'], ['', '#'], [null, '#'],
  ])('initial of %s is %s', (name, initial) => {
    expect(channelInitial(name, 'en')).toBe(initial)
  })
})

describe('new conversation selection', () => {
  it.each([
    [[], 'me', ['me']],
    [['ben', 'chloe'], 'me', ['me']],
    [['me'], 'ben', ['ben']],
    [['ben'], 'chloe', ['ben', 'chloe']],
    [['ben', 'chloe'], 'ben', ['chloe']],
    [['me'], 'me', []],
  ])('%o + %s → %o', (selected, pick, after) => {
    expect(toggleDmSelection(selected, pick, 'me')).toEqual(after)
  })

  it('matches in the locale’s lower case', () => {
    expect(matchesSearch('İpek Işık', 'ışı', 'tr')).toBe(true)
    expect(matchesSearch('Ben Okafor', '  oka ')).toBe(true)
    expect(matchesSearch('Ben', 'x')).toBe(false)
  })
})

describe('welcome editor', () => {
  it.each([
    ['Hello', '', true],
    ['  Hello \n', 'Hello', false],
    ['', 'Hello', true],
    ['x'.repeat(4000), '', true],
    ['x'.repeat(4001), '', false],
    ['', null, false],
  ])('%#', (text, saved, ok) => {
    expect(canSaveWelcome(text, saved)).toBe(ok)
  })
})

describe('channel settings About', () => {
  const form = { name: ' launch ', topic: '', description: '  ', isPrivate: true, kind: 'feed', postingPermission: 'admins_only', accentHue: null, iconEmoji: '' }
  it('sends cleared topic and description as empty texts', () => {
    expect(aboutChanges(form, { id: 'c', type: 'channel' })).toEqual({
      name: 'launch', topic: '', description: '', isPrivate: true, kind: 'feed', postingPermission: 'admins_only',
    })
  })

  it('sends kind for channels only and the appearance only when the record has an accent', () => {
    expect(aboutChanges(form, { id: 'g', type: 'group' })).not.toHaveProperty('kind')
    expect(aboutChanges({ ...form, accentHue: 240, iconEmoji: '🚀' }, { id: 'c', type: 'channel', accent: { hue: 10 } }))
      .toMatchObject({ accentHue: 240, iconEmoji: '🚀' })
  })

  it.each([
    [{ type: 'image/png', size: 2 * 1024 * 1024 }, true],
    [{ type: 'image/png', size: 2 * 1024 * 1024 + 1 }, false],
    [{ type: 'image/svg+xml', size: 10 }, false],
  ])('avatar %o acceptable=%s', (file, ok) => {
    expect(isAcceptableAvatar(file)).toBe(ok)
  })
})

describe('channel member row actions', () => {
  const ctx = { canChangeRoles: true, canRemoveMembers: true, selfId: 'me', creatorId: 'cr', isWorkspaceAdmin: false }
  it.each([
    ['a guest is never offered Make admin', { userId: 'g', role: 'member', workspaceRole: 'guest' }, ctx, { makeAdmin: false, remove: true }],
    ['a member can be made admin', { userId: 'b', role: 'member', workspaceRole: 'member' }, ctx, { makeAdmin: true, removeAdmin: false }],
    ['the creator is protected from a channel admin', { userId: 'cr', role: 'admin' }, ctx, { removeAdmin: false, remove: false }],
    ['but not from a workspace admin', { userId: 'cr', role: 'admin' }, { ...ctx, isWorkspaceAdmin: true }, { removeAdmin: true, remove: true }],
    ['the user steps down, never removes themself', { userId: 'me', role: 'admin' }, ctx, { stepDown: true, removeAdmin: false, remove: false }],
    ['nothing without permissions', { userId: 'b', role: 'admin' }, { ...ctx, canChangeRoles: false, canRemoveMembers: false }, { removeAdmin: false, remove: false }],
  ])('%s', (_name, row, context, expected) => {
    expect(memberRowActions(row, context)).toMatchObject(expected)
  })
})

describe('people filter', () => {
  it('matches in order and stops at the limit', () => {
    const people = Array.from({ length: 300 }, (_, i) => ({ name: i % 2 ? `Ben ${i}` : `Ayşe ${i}` }))
    const index = createNameIndex(people, p => p.name, 'tr')
    expect(index.filter('', 100)).toHaveLength(100)
    const bens = index.filter('BEN', 5)
    expect(bens.map(p => p.name)).toEqual(['Ben 1', 'Ben 3', 'Ben 5', 'Ben 7', 'Ben 9'])
    expect(index.filter('AYŞE 29').map(p => p.name)).toEqual(['Ayşe 290', 'Ayşe 292', 'Ayşe 294', 'Ayşe 296', 'Ayşe 298'])
  })
})

describe('member order', () => {
  it('sorts by role rank, then name', () => {
    const list = [
      { role: 'guest', name: 'Deniz' }, { role: 'member', name: 'Chloé' }, { role: 'bot', name: 'Zed' },
      { role: 'owner', name: 'Ayşe' }, { role: 'member', name: 'Amy' }, { role: 'admin', name: 'Ben' },
    ]
    expect(list.sort((a, b) => compareMembers(a, b, 'en')).map(x => x.name)).toEqual(['Ayşe', 'Ben', 'Amy', 'Chloé', 'Deniz', 'Zed'])
  })
})
