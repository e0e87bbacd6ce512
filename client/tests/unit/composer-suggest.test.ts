import { describe, expect, it } from 'vitest'
import {
  channelItems, commandItems, commandQuery, EMOTICON_RULE, emojiItems, findTrigger, isUnknownCommand, memberRank, mentionItems,
  mergeChannels,
} from '../../utils/composer-suggest'
import { searchEmoji } from '../../utils/emoji'

describe('triggers before the caret', () => {
  it.each([
    ['@', { kind: 'mention', query: '', start: 0 }],
    ['hi @chl', { kind: 'mention', query: 'chl', start: 3 }],
    ['mail me@host', null],
    ['see #gen', { kind: 'channel', query: 'gen', start: 4 }],
    ['issue#4', null],
    [':sm', { kind: 'emoji', query: 'sm', start: 0 }],
    ['ok :s', null],
    ['time 10:30', null],
    ['(:+1', { kind: 'emoji', query: '+1', start: 1 }],
    ['hi @ben ', null],
  ])('%j', (before, trigger) => {
    expect(findTrigger(before)).toEqual(trigger)
  })

  it('looks for emoji only in the last 50 characters', () => {
    expect(findTrigger(`:smile${'x'.repeat(60)}`)).toBeNull()
  })

  it.each([
    ['/', ''],
    ['/gi', 'gi'],
    ['/giphy cats', null],
    ['/a\nb', null],
    ['x /a', null],
  ])('command query of %j is %j', (text, query) => {
    expect(commandQuery(text)).toBe(query)
  })
})

describe('mention items', () => {
  const members = [
    { id: '1', displayName: 'Ben Charles', username: 'ben' },
    { id: '2', displayName: 'Ada Chlo-Kim', username: 'ada' },
    { id: '3', displayName: 'Chloé Martin', username: 'chloe' },
    { id: '4', displayName: 'Rachel Roe', username: 'rr' },
    { id: '5', displayName: 'Zed', username: 'chz' },
  ]

  it.each([
    [members[2], 'chl', 0],
    [members[4], 'ch', 0],
    [members[1], 'chl', 1],
    [members[0], 'char', 1],
    [members[3], 'ch', 2],
    [members[0], 'xyz', null],
  ])('rank of %o for %j is %j', (member, query, rank) => {
    expect(memberRank(member!, query)).toBe(rank)
  })

  it('ranks, keeps server order within a rank, then adds broadcasts and groups, 8 at most', () => {
    const groups = [{ handle: 'chefs', name: 'Kitchen', memberCount: 3 }, { handle: 'ops', name: 'Operations', memberCount: 2 }]
    expect(mentionItems('ch', members, groups).map(i => `${i.kind}:${i.id}`)).toEqual([
      'user:3', 'user:5', 'user:1', 'user:2', 'user:4', 'broadcast:channel', 'group:chefs',
    ])
    expect(mentionItems('', members, groups).map(i => i.id)).toEqual(['1', '2', '3', '4', '5', 'channel', 'here', 'all'])
    expect(mentionItems('Oper', [], groups).map(i => i.id)).toEqual(['ops'])
  })
})

describe('channel items', () => {
  it('merges the user\'s channels with the directory, drops others\' private ones, joined first then by name', () => {
    const channels = mergeChannels(
      [{ id: 'A', name: 'zeta', isPrivate: true }, { id: 'b', name: 'general' }],
      [{ id: 'a', name: 'zeta', isMember: true }, { id: 'c', name: 'design', isMember: false }, { id: 'd', name: 'random', isMember: false }],
    )
    expect(channelItems('', channels).map(c => [c.name, c.isMember, c.isPrivate])).toEqual([
      ['general', true, false], ['zeta', true, true], ['design', false, false], ['random', false, false],
    ])
    expect(channelItems('E', channels).map(c => c.name)).toEqual(['general', 'zeta', 'design'])
    expect(channelItems('', [{ id: 'x', name: 'secret', isMember: false, isPrivate: true }])).toEqual([])
  })
})

describe('commands', () => {
  const commands = [{ name: 'giphy', description: 'Post a GIF' }, { name: '/away', description: 'Set yourself away' }]

  it('filters by name or description', () => {
    expect(commandItems('gif', commands).map(c => c.name)).toEqual(['giphy'])
    expect(commandItems('YOURSELF', commands).map(c => c.name)).toEqual(['/away'])
    expect(commandItems('', commands)).toHaveLength(2)
  })

  it.each([
    ['nosuch', commands, true],
    ['AWAY', commands, false],
    ['giphy', commands, false],
    ['nosuch', [], false],
    ['nosuch', null, false],
  ])('%j unknown in %j: %s', (word, list, unknown) => {
    expect(isUnknownCommand(word, list)).toBe(unknown)
  })
})

describe('emoji items', () => {
  it('puts at most 4 custom emoji first and 8 in all', () => {
    const custom = Array.from({ length: 6 }, (_, i) => ({ name: `smile_${i}`, imageUrl: `https://e.test/${i}.png` }))
    const items = emojiItems('smile', custom, searchEmoji)
    expect(items).toHaveLength(8)
    expect(items.slice(0, 4).map(i => i.kind)).toEqual(['custom', 'custom', 'custom', 'custom'])
    expect(items[4]).toEqual({ kind: 'standard', char: '😄', name: 'smile' })
  })
})

describe('emoticons', () => {
  it.each([
    [':) ', ':)'],
    ['ok :-) ', ':-)'],
    [':-D ', ':-D'],
    ['<3 ', '<3'],
    [':’( ', ':’('],
    ['x:) ', null],
    [':)', null],
    [':-P ', ':-P'],
  ])('%j → %j', (text, emoticon) => {
    expect(EMOTICON_RULE.exec(text)?.[1] ?? null).toBe(emoticon)
  })
})
