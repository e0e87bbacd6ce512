import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createNotificationPolicy, type NotificationRequest } from '../../realtime/notifications'

function setup(options: { focused?: boolean, permission?: boolean, audible?: boolean, notifyFails?: boolean, dnd?: boolean } = {}) {
  let focused = options.focused ?? false
  const shown: { id: string, title: string, body: string, silent: boolean }[] = []
  const sounds: string[] = []
  let clicked: ((id: string) => void) | null = null
  let n = 0
  const host = {
    requestNotificationPermission: vi.fn(async () => options.permission ?? true),
    notify: vi.fn(async (id: string, title: string, body: string, silent: boolean) => {
      if (options.notifyFails) throw new Error('refused')
      shown.push({ id, title, body, silent })
    }),
    onNotificationClicked: vi.fn((cb: (id: string) => void) => {
      clicked = cb
      return () => {}
    }),
  }
  const policy = createNotificationPolicy({
    host: () => host,
    playMentionSound: () => {
      sounds.push('mention')
      return options.audible ?? true
    },
    playMessageSound: () => {
      sounds.push('message')
      return options.audible ?? true
    },
    isFocused: () => focused,
    doNotDisturb: () => options.dnd ?? false,
    uuid: () => `n${++n}`,
  })
  return {
    policy, host, shown, sounds,
    click: (id: string) => clicked?.(id),
    focus: (value: boolean) => {
      focused = value
    },
  }
}

const message = (id: string, extra: Partial<NotificationRequest> = {}): NotificationRequest =>
  ({ messageId: id, kind: 'message', sound: 'message', notify: 'whenAway', title: 'random', body: 'Ben Okafor: hi', ...extra })
const mention = (id: string): NotificationRequest =>
  ({ messageId: id, kind: 'mention', sound: 'mention', notify: 'whenAway', title: 'random', body: '@Ben Okafor: hi @Ayşe' })

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('notification policy', () => {
  it('merges a message and a mention for one id into one notification with the mention texts and sound', async () => {
    const t = setup()
    await t.policy.requestPermission()
    t.policy.notify(message('m1'))
    await vi.advanceTimersByTimeAsync(200)
    t.policy.notify(mention('m1'))
    await vi.advanceTimersByTimeAsync(100)
    expect(t.shown).toEqual([{ id: 'n1', title: 'random', body: '@Ben Okafor: hi @Ayşe', silent: true }])
    expect(t.sounds).toEqual(['mention'])
  })

  it('remembers a delivered id for ten minutes', async () => {
    const t = setup()
    await t.policy.requestPermission()
    t.policy.notify(message('m1'))
    await vi.advanceTimersByTimeAsync(300)
    await vi.advanceTimersByTimeAsync(5 * 60_000)
    t.policy.notify(message('m1'))
    await vi.advanceTimersByTimeAsync(300)
    expect(t.shown).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(6 * 60_000)
    t.policy.notify(message('m1'))
    await vi.advanceTimersByTimeAsync(300)
    expect(t.shown).toHaveLength(2)
  })

  it.each([
    ['focused, whenAway: sound only', { focused: true }, message('m'), ['message'], 0],
    ['focused, always: shown', { focused: true }, message('m', { notify: 'always' }), ['message'], 1],
    ['away, no permission: sound only', { permission: false }, message('m'), ['message'], 0],
    ['no sound, never: dropped', {}, message('m', { sound: null, notify: 'never' }), [], 0],
    ['no key: delivered at once', {}, message('', { messageId: null, notify: 'always', sound: 'mention' }), ['mention'], 1],
  ])('%s', async (_name, options, request, sounds, shown) => {
    const t = setup(options)
    await t.policy.requestPermission()
    t.policy.notify(request)
    await vi.advanceTimersByTimeAsync(300)
    expect(t.sounds).toEqual(sounds)
    expect(t.shown).toHaveLength(shown)
  })

  it('a silent delivery (sound not audible) asks the host for a notification with sound', async () => {
    const t = setup({ audible: false })
    await t.policy.requestPermission()
    t.policy.notify(message('m1'))
    await vi.advanceTimersByTimeAsync(300)
    expect(t.shown[0]!.silent).toBe(false)
  })

  it('runs a click action once, and only for the latest 50', async () => {
    const t = setup()
    await t.policy.requestPermission()
    const opened: string[] = []
    for (let i = 0; i < 61; i++) t.policy.notify(message(`m${i}`, { onClick: () => opened.push(`m${i}`) }))
    await vi.advanceTimersByTimeAsync(300)
    expect(t.shown).toHaveLength(61)
    t.click('n1')
    t.click('n61')
    t.click('n61')
    t.click('unknown')
    expect(opened).toEqual(['m60'])
    expect(t.policy.sizes().clickActions).toBe(49)
  })

  it('a refused notification forgets its click action; teardown cancels what is pending', async () => {
    const t = setup({ notifyFails: true })
    await t.policy.requestPermission()
    t.policy.notify(message('m1', { onClick: () => {} }))
    await vi.advanceTimersByTimeAsync(300)
    expect(t.policy.sizes().clickActions).toBe(0)
    t.policy.notify(message('m2'))
    t.policy.cancelPending()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.sounds).toEqual(['message'])
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('do not disturb', () => {
  it('silences sounds and notifications, except what the user asked to be told', async () => {
    const { policy, shown, sounds } = setup({ dnd: true })
    await policy.requestPermission()
    policy.notify(mention('m1'))
    policy.notify({ kind: 'mention', sound: 'mention', notify: 'always', title: 'Reminder', body: 'Send the invoice', requested: true })
    await vi.advanceTimersByTimeAsync(400)
    expect(shown.map(s => s.title)).toEqual(['Reminder'])
    expect(sounds).toEqual(['mention'])
  })
})
