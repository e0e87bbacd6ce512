import { describe, expect, it } from 'vitest'
import type { Message, ReadReceipt } from '../../api/messages'
import { buildTimeline, directSeenId, seenByFor, selectionText, unreadDividerId, unreadDotIds, type Translate } from '../../utils/timeline'

// Local times so the day rules do not depend on the machine's zone.
const at = (day: number, minute: number) => new Date(2026, 4, day, 10, minute).toISOString()
const NOW = new Date(2026, 4, 20, 18, 0)

let seq = 0
function msg(sender: string, createdAt: string, extra: Partial<Message> = {}): Message {
  seq++
  return {
    id: `m${seq}`, conversationId: 'c', senderId: sender, sender: { id: sender, displayName: sender },
    content: `text ${seq}`, format: 'markdown', type: 'text', metadata: null, replyToId: null,
    quotedMessageId: null, quotedMessage: null, replyCount: 0, isEdited: false, editedAt: null,
    createdAt, reactions: null, myReactions: null, mentions: null, specialMentions: null,
    groupMentions: null, attachments: [], ...extra,
  }
}
const joined = (name: string, createdAt: string) =>
  msg('sys', createdAt, { type: 'system', metadata: { system_action: 'member_joined', systemParams: { actorName: name } } })
const bot = (name: string, createdAt: string) => msg('hook', createdAt, { type: 'bot', metadata: { botUsername: name } })

// Echoes the key and its parameters so the tests see which entry and form were chosen.
const t: Translate = (key, params, plural) => `${key}${params ? JSON.stringify(params) : ''}${plural === undefined ? '' : `#${plural}`}`
const build = (list: Message[]) => buildTimeline(list, { t, locale: 'en-US', now: NOW })

describe('timeline rows', () => {
  it('places day separators: today, yesterday, and older days as long dates', () => {
    const rows = build([msg('a', at(3, 0)), msg('a', at(3, 1)), msg('a', at(19, 0)), msg('a', at(20, 0))]).rows
    expect(rows.map(r => r.day)).toEqual(['May 3, 2026', null, 'workspace.chat.yesterday', 'workspace.chat.today'])
  })

  it.each([
    ['same sender within 300 s', [msg('a', at(20, 0)), msg('a', at(20, 5))], false],
    ['same sender after more than 300 s', [msg('a', at(20, 0)), msg('a', at(20, 6))], true],
    ['another sender', [msg('a', at(20, 0)), msg('b', at(20, 1))], true],
    ['after a system line', [msg('a', at(20, 0)), joined('Z', at(20, 1)), msg('a', at(20, 2))], true],
    ['bots of the same hook with different names', [bot('deploy', at(20, 0)), bot('alerts', at(20, 1))], true],
    ['bots of the same hook with the same name', [bot('deploy', at(20, 0)), bot('deploy', at(20, 1))], false],
  ])('sender header: %s', (_name, list, header) => {
    const rows = build(list).rows
    expect(rows[0]!.showHeader).toBe(true)
    expect(rows[rows.length - 1]!.showHeader).toBe(header)
    // The row before a new group ends its group.
    expect(rows[rows.length - 2]!.lastOfGroup).toBe(header)
  })

  it('folds same-day join runs into their head row and keeps other days apart', () => {
    const list = [
      msg('a', at(19, 0)),
      joined('Ann', at(19, 1)), joined('Bo', at(19, 2)), joined('Ann', at(19, 3)), joined('Cy', at(19, 4)), joined('Di', at(19, 5)),
      joined('Ed', at(20, 1)), joined('Fay', at(20, 2)),
      msg('b', at(20, 4)),
      joined('Hal', at(20, 5)),
    ]
    const { rows, shownAs } = build(list)
    expect(rows.map(r => r.systemText)).toEqual([
      null,
      // Four distinct names: first two, then the other two counted with the plural form.
      'workspace.chat.system.member_joined_many{"first":"Ann","second":"Bo","count":2}#2',
      'workspace.chat.system.member_joined_two{"first":"Ed","second":"Fay"}',
      null,
      // A lone join is an ordinary system row.
      null,
    ])
    expect(rows.map(r => r.effectiveIndex)).toEqual([0, 5, 7, 8, 9])
    expect(shownAs.get(list[4]!.id)).toBe(list[1]!.id)
    expect(shownAs.get(list[0]!.id)).toBe(list[0]!.id)
  })

  it('puts the unread divider where the unread range starts, counting a run at its last message', () => {
    const list = [msg('a', at(20, 0)), joined('A', at(20, 1)), joined('B', at(20, 2)), msg('b', at(20, 3)), msg('me', at(20, 4))]
    const { rows } = build(list)
    const cases: Array<[string, number, boolean, string | null]> = [
      ['two unread', 2, false, list[3]!.id],
      // The run's last message is unread, so the divider stands above the run's head.
      ['three unread', 3, false, list[1]!.id],
      ['the run half unread still moves above its head', 4, false, list[1]!.id],
      ['every loaded message unread', 5, false, null],
      ['more unread than loaded', 9, false, null],
      ['nothing unread', 0, false, null],
      ['detached window', 2, true, null],
    ]
    for (const [name, unread, detached, expected] of cases) {
      expect(unreadDividerId(rows, list.length, unread, detached), name).toBe(expected)
    }
    // Dots mark unread rows except the user's own, even when there is no divider.
    expect([...unreadDotIds(rows, list.length, 9, false, 'me')]).toEqual([list[0]!.id, list[1]!.id, list[3]!.id])
    expect(unreadDotIds(rows, list.length, 2, true, 'me').size).toBe(0)
  })

  it('lists readers other than sender and user, and says "Seen" on a direct conversation\'s last row', () => {
    const list = [msg('me', at(20, 0)), msg('me', at(20, 5))]
    const { rows } = build(list)
    const receipt = (userId: string, minute: number | null): ReadReceipt =>
      ({ userId, displayName: userId, lastReadAt: minute === null ? null : at(20, minute) })
    const receipts = [receipt('me', 9), receipt('ben', 5), receipt('cem', 2), receipt('dan', null)]
    expect(seenByFor(rows[0]!, receipts, 'me').map(r => r.userId)).toEqual(['ben', 'cem'])
    // Read exactly at the message's time counts as seen.
    expect(seenByFor(rows[1]!, receipts, 'me').map(r => r.userId)).toEqual(['ben'])
    expect(directSeenId(rows, receipts, 'me', false)).toBe(list[1]!.id)
    expect(directSeenId(rows, receipts, 'me', true)).toBeNull()
    expect(directSeenId(rows, [receipt('me', 9), receipt('ben', 4)], 'me', false)).toBeNull()
  })
})

describe('selection copy', () => {
  it('writes one line per selected message in list order, naming files only beside text', () => {
    const file = { id: 'f', filename: 'a.png', mimeType: 'image/png', sizeBytes: 1, downloadUrl: '/f' }
    const list = [
      msg('Ann', at(20, 0), { content: '**hi** there' }),
      msg('Bo', at(20, 1), { content: 'skipped' }),
      msg('Cy', at(20, 2), { content: 'see', attachments: [file, file] }),
      msg('Di', at(20, 3), { content: '', attachments: [file] }),
    ]
    const text = selectionText(list, new Set([list[3]!.id, list[0]!.id, list[2]!.id]), {
      plain: m => m.content.replace(/\*/g, ''),
      dateTime: iso => iso.slice(11, 16),
      files: n => `${n} file(s)`,
    })
    const hm = (minute: number) => at(20, minute).slice(11, 16)
    expect(text.split('\n')).toEqual([`Ann, ${hm(0)}: hi there`, `Cy, ${hm(2)}: see [2 file(s)]`, `Di, ${hm(3)}: 1 file(s)`])
  })
})
