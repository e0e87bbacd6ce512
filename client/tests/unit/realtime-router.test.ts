import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createEventRouter, normaliseMessage, type RoutedConversation, type RouterDeps } from '../../realtime/router'
import type { NotificationRequest } from '../../realtime/notifications'
import { cutText, previewText, systemText } from '../../realtime/text'

const ME = 'u-ayse'
const BEN = 'u-ben'

function setup(extra: Partial<RouterDeps> = {}) {
  const conversations: RoutedConversation[] = [
    { id: 'c-general', type: 'channel', slug: 'general', name: 'general', workspaceId: 'acme' },
    { id: 'c-random', type: 'channel', slug: 'random', name: 'random', workspaceId: 'acme' },
    { id: 'c-alerts', type: 'channel', slug: 'alerts', name: 'alerts', workspaceId: 'acme', kind: 'feed' },
  ]
  const levels: Record<string, string> = {}
  const muted = new Set<string>()
  const store = {
    workspace: { id: 'acme', name: 'Acme Studio', slug: 'acme' },
    allWorkspaces: [{ id: 'acme', name: 'Acme Studio', slug: 'acme' }, { id: 'hikers', name: 'Weekend Hikers', slug: 'hikers' }],
    conversations,
    unreadCounts: {} as Record<string, number>,
    mentionCounts: {} as Record<string, number>,
    workspaceUnreadTotals: {} as Record<string, number>,
    getNotificationLevel: (id: string) => levels[id] ?? 'all',
    isMuted: (id: string) => muted.has(id),
    updateUnreadCount: vi.fn((id: string, n: number) => {
      store.unreadCounts[id] = n
    }),
    incrementMentionCount: vi.fn((id: string) => {
      store.mentionCounts[id] = (store.mentionCounts[id] ?? 0) + 1
    }),
    clearMentionCount: vi.fn(),
    noteLastMessage: vi.fn(),
    setUnreadThreadConversation: vi.fn(),
    fetchUnreadCounts: vi.fn(async () => {}),
    fetchWorkspaceUnreadSummary: vi.fn(async () => {}),
    updateMemberPresence: vi.fn(),
    updateMemberAvatar: vi.fn(),
    updateWorkspaceAvatar: vi.fn(),
    updateConversationAvatar: vi.fn(),
    bumpChannelSheet: vi.fn(),
    applyConversationUpdate: vi.fn(),
  }
  const messages = {
    receiveLiveMessage: vi.fn(),
    removeMessage: vi.fn(),
    getHasNewer: vi.fn(() => false),
    markAsRead: vi.fn(async () => {}),
    markThreadAsUnread: vi.fn(),
    updateSenderStatus: vi.fn(),
  }
  const profiles = { patch: vi.fn() }
  const others = new Map<string, { conversation: RoutedConversation, workspaceId: string }>([
    ['c-trips', { conversation: { id: 'c-trips', type: 'channel', slug: 'trips', name: 'trips', workspaceId: 'hikers' }, workspaceId: 'hikers' }],
  ])
  let resyncAdds: RoutedConversation[] = []
  const manager = {
    state: { isConnected: true, activeConversationId: null as string | null, activeThreadId: null as string | null, navigation: { serverSlug: 'local', workspaceSlug: 'acme' } },
    resynchronise: vi.fn(async () => {
      await Promise.resolve() // the list request
      conversations.push(...resyncAdds)
      resyncAdds = []
    }),
    subscriptions: () => new Set<string>(),
    otherConversations: () => others,
    otherDefaultLevel: () => null,
    typing: { addTypingUser: vi.fn() },
  }
  const notified: NotificationRequest[] = []
  const navigated: string[] = []
  const api = { get: vi.fn(async (_path: string): Promise<unknown> => ({})), post: vi.fn(async () => ({})) }
  const auth = { user: { id: ME, displayName: 'Ayşe Kaya', status: 'dnd' }, updateStatus: vi.fn(), updateAvatar: vi.fn() }
  const logger = { log: vi.fn(), warn: vi.fn() }
  let focused = false
  const router = createEventRouter({
    manager,
    notify: r => notified.push(r),
    auth: () => auth,
    workspace: () => store,
    messages: () => messages,
    profiles: () => profiles,
    api: () => api as unknown as ReturnType<RouterDeps['api']>,
    isVisibleAndFocused: () => focused,
    isFocused: () => focused,
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key === 'workspace.mention.unknownUser' ? 'someone' : key),
    conversationTitle: c => String(c.name ?? ''),
    channelName: id => (id === '11111111-2222-3333-4444-555555555555' ? 'design' : null),
    memberName: id => (id === 'abc-123' ? 'Chloé' : null),
    navigate: path => navigated.push(path),
    conversationPath: (s, w, c, q) => `/s/${s}/w/${w}/c/${c}${q ? `?${new URLSearchParams(q)}` : ''}`,
    logger,
    ...extra,
  })
  return {
    router, store, messages, profiles, manager, notified, navigated, api, auth, logger, levels, muted, others,
    focus: (v: boolean) => {
      focused = v
    },
    addOnResync: (c: RoutedConversation) => {
      resyncAdds.push(c)
    },
  }
}

const msg = (id: string, conversationId: string, extra: Record<string, unknown> = {}) =>
  ({ id, conversationId, sender: { id: BEN, displayName: 'Ben Okafor' }, content: 'hello there', type: 'text', createdAt: '2026-12-15T10:00:00Z', ...extra })

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('new messages', () => {
  it('in the conversation on screen: marks read without counting; detached: counts and notifies silently', () => {
    const t = setup()
    t.focus(true)
    t.manager.state.activeConversationId = 'c-general'
    t.router.route('message', msg('m1', 'c-general'))
    expect(t.messages.markAsRead).toHaveBeenCalledWith('c-general')
    expect(t.store.updateUnreadCount).not.toHaveBeenCalled()
    expect(t.notified).toEqual([])
    t.messages.getHasNewer.mockReturnValue(true)
    t.router.route('message', msg('m2', 'c-general'))
    expect(t.store.unreadCounts['c-general']).toBe(1)
    expect(t.notified[0]).toMatchObject({ messageId: 'm2', sound: null, notify: 'whenAway' })
  })

  it('elsewhere: counts, notes the last message and notifies with the conversation, sender and a resolved preview', () => {
    const t = setup()
    t.router.route('message', msg('m1', 'c-random', { content: 'ask @[abc-123] in #[11111111-2222-3333-4444-555555555555] or @[fff-000]' }))
    expect(t.store.unreadCounts['c-random']).toBe(1)
    expect(t.store.noteLastMessage).toHaveBeenCalledWith('c-random', expect.objectContaining({ id: 'm1', senderId: BEN, senderName: 'Ben Okafor' }))
    expect(t.notified[0]).toMatchObject({ title: 'random', body: 'Ben Okafor: ask @Chloé in #design or @someone', sound: 'message', kind: 'message' })
    t.notified[0]!.onClick!()
    expect(t.navigated).toEqual(['/s/local/w/acme/c/random?highlight=m1'])
  })

  it.each([
    // name, conversation, level, muted, message extra, counted, notified
    ['own message', 'c-random', 'all', false, { sender: { id: ME } }, false, false],
    ['muted', 'c-random', 'all', true, {}, true, false],
    ['level mentions, not mentioned', 'c-random', 'mentions', false, {}, true, false],
    ['level mentions, @here', 'c-random', 'mentions', false, { specialMentions: ['here'] }, true, true],
    ['feed bot message, level mentions', 'c-alerts', 'mentions', false, { type: 'bot' }, false, false],
    ['feed bot message, level all', 'c-alerts', 'all', false, { type: 'bot' }, false, true],
    ['feed person message, level mentions', 'c-alerts', 'mentions', false, {}, true, false],
    ['feed bot message mentioning me', 'c-alerts', 'mentions', false, { type: 'bot', mentions: [ME] }, true, true],
    ['thread reply (not broadcast) counts but is no last message', 'c-random', 'all', false, { replyToId: 'p1' }, true, true],
  ])('%s', (_name, conversation, level, muted, extra, counted, notified) => {
    const t = setup()
    t.levels[conversation] = level
    if (muted) t.muted.add(conversation)
    t.router.route('message', msg('m1', conversation, extra))
    expect(t.store.updateUnreadCount).toHaveBeenCalledTimes(counted ? 1 : 0)
    expect(t.notified).toHaveLength(notified ? 1 : 0)
  })

  it('in another workspace: raises its total and notifies even when focused, titled with the workspace', () => {
    const t = setup()
    t.focus(true)
    t.router.route('message', msg('m1', 'c-trips'))
    expect(t.store.workspaceUnreadTotals).toEqual({ hikers: 1 })
    expect(t.notified[0]).toMatchObject({ title: 'trips · Weekend Hikers', notify: 'always' })
    t.notified[0]!.onClick!()
    expect(t.navigated).toEqual(['/s/local/w/hikers/c/trips?highlight=m1'])
  })

  it('in an unknown conversation: one list reload, then the event is replayed; still unknown, it is ignored until added', async () => {
    const t = setup()
    t.addOnResync({ id: 'c-new', type: 'channel', slug: 'new', name: 'new', workspaceId: 'acme' })
    t.router.route('message', msg('m1', 'c-new'))
    t.router.route('message', msg('m2', 'c-new'))
    await vi.advanceTimersByTimeAsync(0)
    expect(t.manager.resynchronise).toHaveBeenCalledTimes(1)
    expect(t.store.unreadCounts['c-new']).toBe(1)

    t.router.route('message', msg('m3', 'c-ghost'))
    await vi.advanceTimersByTimeAsync(0)
    t.router.route('message', msg('m4', 'c-ghost'))
    await vi.advanceTimersByTimeAsync(0)
    expect(t.manager.resynchronise).toHaveBeenCalledTimes(2)
    expect(t.router.waitingConversations()).toEqual(new Set(['c-ghost']))
    t.router.route('conversation_added', { conversationId: 'c-ghost' })
    expect(t.router.waitingConversations().size).toBe(0)
  })
})

describe('truncated events', () => {
  it('are completed from the server, dropped with a warning when that fails, and lose to a deletion that overtakes them', async () => {
    const t = setup()
    let release!: (v: unknown) => void
    t.api.get.mockImplementation(async (path: string) => {
      if (path.endsWith('/m-full')) return { message: msg('m-full', 'c-random', { content: 'the whole text' }) }
      if (path.endsWith('/m-slow')) return new Promise((r) => {
        release = r
      })
      throw Object.assign(new Error('Not found'), { status: 404 })
    })
    t.router.route('message', { id: 'm-full', conversationId: 'c-random', truncated: true, isBroadcast: true })
    t.router.route('message', { id: 'm-gone', conversationId: 'c-random', truncated: true })
    t.router.route('message', { id: 'm-slow', conversationId: 'c-random', truncated: true })
    t.router.route('message_deleted', { id: 'm-slow', conversationId: 'c-random' })
    release({ message: msg('m-slow', 'c-random') })
    await vi.advanceTimersByTimeAsync(0)
    expect(t.messages.receiveLiveMessage).toHaveBeenCalledTimes(1)
    expect(t.messages.receiveLiveMessage.mock.calls[0]![0]).toMatchObject({ id: 'm-full', content: 'the whole text', isBroadcast: true })
    expect(t.logger.warn.mock.calls.map(c => c[0])).toEqual(['[WS] could not load truncated message'])
  })
})

describe('other events', () => {
  it('a connected event without a status keeps the user\'s own; with one it is applied', () => {
    const t = setup()
    t.router.route('connected', null)
    expect(t.auth.updateStatus).not.toHaveBeenCalled()
    t.router.route('connected', { status: 'away' })
    expect(t.auth.updateStatus).toHaveBeenCalledWith({ status: 'away' })
    expect(t.store.updateMemberPresence).toHaveBeenCalledWith(ME, { status: 'away' })
  })

  it('presence changes the status only; a status update replaces all four everywhere, absent as null', () => {
    const t = setup()
    t.router.route('presence', { userId: 'ben', status: 'away' })
    for (const fn of [t.store.updateMemberPresence, t.messages.updateSenderStatus, t.profiles.patch]) expect(fn).toHaveBeenLastCalledWith('ben', { status: 'away' })
    t.router.route('user_status_update', { userId: 'ben', status: 'busy', statusEmoji: '🗓' })
    const all = { status: 'busy', statusEmoji: '🗓', statusText: null, statusExpiresAt: null }
    for (const fn of [t.store.updateMemberPresence, t.messages.updateSenderStatus, t.profiles.patch]) expect(fn).toHaveBeenLastCalledWith('ben', all)
    expect(t.auth.updateStatus).not.toHaveBeenCalled()
    t.router.route('user_status_update', { userId: ME, status: 'dnd' })
    expect(t.auth.updateStatus).toHaveBeenCalledWith({ status: 'dnd', statusEmoji: null, statusText: null, statusExpiresAt: null })
  })

  it('mentions count unless on screen and notify with the mention texts', () => {
    const t = setup()
    t.router.route('mention', { conversationId: 'c-random', messageId: 'm1', sender: { displayName: 'Ben Okafor' }, contentPreview: 'hi @[abc-123]' })
    expect(t.store.mentionCounts['c-random']).toBe(1)
    expect(t.notified[0]).toMatchObject({ kind: 'mention', sound: 'mention', body: '@Ben Okafor: hi @Chloé' })
    t.focus(true)
    t.manager.state.activeConversationId = 'c-random'
    t.router.route('mention', { conversationId: 'c-random', messageId: 'm2', senderName: 'Ben Okafor', contentPreview: '' })
    expect(t.store.mentionCounts['c-random']).toBe(1)
    t.levels['c-random'] = 'nothing'
    t.router.route('mention', { conversationId: 'c-random', messageId: 'm3' })
    expect(t.notified).toHaveLength(2)
  })

  it('a burst of followed-thread replies marks the thread unread and recounts once, 600 ms after the last', async () => {
    const t = setup()
    for (let i = 0; i < 50; i++) {
      t.router.route('thread_reply_notification', { parentId: 'p1', conversationId: 'c-random', messageId: `r${i}`, senderName: 'Ben Okafor', contentPreview: 'x' })
      await vi.advanceTimersByTimeAsync(10)
    }
    expect(t.store.fetchUnreadCounts).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(600)
    expect(t.store.fetchUnreadCounts).toHaveBeenCalledTimes(1)
    expect(t.store.setUnreadThreadConversation).toHaveBeenCalledWith('c-random', true)
    t.notified.at(-1)!.onClick!()
    expect(t.navigated).toEqual(['/s/local/w/acme/c/random?openThread=p1'])
  })

  it('own read receipts clear the counters; typing of others reaches the tracker; unknown events change nothing', () => {
    const t = setup()
    t.router.route('read_receipt', { conversationId: 'c-random', user: { id: ME }, lastReadAt: 'x' })
    t.router.route('read_receipt', { conversationId: 'c-general', user: { id: BEN }, lastReadAt: 'x' })
    expect(t.store.updateUnreadCount.mock.calls).toEqual([['c-random', 0]])
    expect(t.store.clearMentionCount.mock.calls).toEqual([['c-random']])
    t.router.route('typing', { userId: BEN, conversationId: 'c-random', displayName: 'Ben Okafor' })
    t.router.route('typing', { userId: ME, conversationId: 'c-random', displayName: 'Ayşe' })
    expect(t.manager.typing.addTypingUser.mock.calls).toEqual([['c-random', BEN, 'Ben Okafor', null]])
    t.router.route('no_such_event', { id: 1 })
    t.router.route('conversation_updated', { conversation: {} })
    expect(t.store.applyConversationUpdate).not.toHaveBeenCalled()
  })
})

describe('message texts', () => {
  it('normalises realtime reactions into counts and the user\'s own', () => {
    const m = normaliseMessage({ id: 'm', conversationId: 'c', reactions: { ':party_parrot:': [ME, BEN], '👍': [BEN] } }, 'message', ME)
    expect(m).toMatchObject({ reactions: { ':party_parrot:': 2, '👍': 1 }, myReactions: [':party_parrot:'], isEdited: false, isBroadcast: false })
  })

  it('cuts previews by characters, never inside a surrogate pair', () => {
    const text = `${'a'.repeat(99)}😀😀`
    expect(cutText(text, 100)).toBe(`${'a'.repeat(99)}😀`)
    const preview = previewText(text, { channelName: () => null, memberName: () => null, unknownChannel: '', unknownUser: '' })
    expect(preview).toBe(`${'a'.repeat(99)}😀`)
    expect(() => encodeURIComponent(preview)).not.toThrow()
  })

  it.each([
    ['a channel cut by the server', 'in #[12851b4e-515d-5b26-bc75-8c44…', 'in #…'],
    ['a person cut here', `hi @[${'a'.repeat(8)}`, 'hi @…'],
    ['whole references', 'ask @[b1] in #[12851b4e-515d-5b26-bc75-8c4400000000]', 'ask @Ben in #general'],
  ])('names references in previews: %s', (_, text, expected) => {
    const names = { channelName: () => 'general', memberName: (id: string) => (id === 'b1' ? 'Ben' : null), unknownChannel: '?', unknownUser: '?' }
    expect(previewText(text, names)).toBe(expected)
  })

  it.each([
    ['member_joined', {}, 'Ben joined the channel'],
    ['member_removed', { targetName: 'Deniz' }, 'Deniz was removed'],
    ['member_role_changed', { self: '1' }, 'A member stepped down as a channel admin'],
    ['member_role_changed', { role: 'admin', actorName: 'Ayşe', targetName: 'Chloé' }, 'Ayşe made Chloé a channel admin'],
    ['member_role_changed', { role: 'member' }, 'Ben removed a member as a channel admin'],
    ['something_new', {}, null],
  ])('system text %s %j', (action, params, expected) => {
    expect(systemText({ metadata: { systemAction: action, systemParams: params } }, 'Ben')).toBe(expected)
  })
})
