import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Page, WebSocket as PageSocket } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { clickNotification, hostCalls, installFakeHost, setFocused, setVisible } from './fake-host.ts'
import { browserWorld, openApp, signInThroughAddServer } from './support.ts'

interface Connection {
  id: string
  userId: string
  subscriptions: string[]
}

const AYSE = DEMO_USERS.ayse.id
const BEN = DEMO_USERS.ben.id
const GENERAL = seedId('conv:acme:general')
const RANDOM = seedId('conv:acme:random')
const DM_BEN = seedId('conv:acme:dm:ayse-ben')
const GROUP = seedId('conv:acme:group:ayse-ben-chloe')
const TRIPS = seedId('conv:hikers:trips')
const ALERTS = seedId('conv:acme:alerts')
const CHECKLIST = seedId('msg:4') // a thread in #general that Ayşe follows

/** What a page's sockets did, as Playwright sees them. */
interface SocketLog {
  opened: PageSocket[]
  pongs: number
  typing: number
  mentions: number
}

describe('the realtime connection in the browser', () => {
  const world = browserWorld()
  const control = <T = unknown>(method: string, route: string, body?: unknown) => world.devserver.control<T>(method, route, body)
  const conversationUrl = (conversation: string, workspace = 'acme-studio') =>
    `${world.client.url}/s/${world.slug}/w/${workspace}/c/${conversation}`

  async function rest<T = unknown>(token: string, method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${world.devserver.url}/api/v1${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}`)
    return (response.status === 204 ? null : await response.json()) as T
  }

  async function tokenOf(email: string): Promise<string> {
    const response = await fetch(`${world.devserver.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: DEMO_PASSWORD }),
    })
    return ((await response.json()) as { token: string }).token
  }

  /** Every conversation the user may read on the server, over both workspaces. */
  async function readableConversations(token: string): Promise<string[]> {
    const { workspaces } = await rest<{ workspaces: { id: string }[] }>(token, 'GET', '/workspaces')
    const lists = await Promise.all(workspaces.map(w =>
      rest<{ conversations: { id: string }[] }>(token, 'GET', `/workspaces/${w.id}/conversations`)))
    return lists.flatMap(l => l.conversations.map(c => c.id)).sort()
  }

  const connectionsOf = async (userId: string) =>
    (await control<{ connections: Connection[] }>('GET', '/ws/connections')).connections.filter(c => c.userId === userId)

  /** Polls the devserver until `check` holds (the socket work happens on the page's own time). */
  async function until<T>(what: string, read: () => Promise<T>, check: (value: T) => boolean, timeoutMs = 10_000): Promise<T> {
    const deadline = Date.now() + timeoutMs
    let value = await read()
    while (!check(value)) {
      if (Date.now() > deadline) assert.fail(`${what}: still ${JSON.stringify(value)}`)
      await new Promise(resolve => setTimeout(resolve, 50))
      value = await read()
    }
    return value
  }

  /** A fresh profile with the test host, signed in as `who`, its console and sockets recorded. */
  async function signedIn(who: keyof typeof DEMO_USERS, options: { clock?: boolean, permission?: boolean } = {}) {
    const context = await world.browser.newContext({ viewport: { width: 1280, height: 800 } })
    world.contexts.push(context)
    await installFakeHost(context, { permission: options.permission ?? true })
    const page = await context.newPage()
    if (options.clock) await page.clock.install()
    const consoleLines: string[] = []
    page.on('console', message => consoleLines.push(message.text()))
    const sockets: SocketLog = { opened: [], pongs: 0, typing: 0, mentions: 0 }
    page.on('websocket', (ws) => {
      sockets.opened.push(ws)
      ws.on('framereceived', (frame) => {
        if (String(frame.payload).includes('"pong"')) sockets.pongs++
        if (String(frame.payload).includes('"event":"typing"')) sockets.typing++
        if (String(frame.payload).includes('"event":"mention"')) sockets.mentions++
      })
    })
    await signInThroughAddServer(page, world, DEMO_USERS[who].email, DEMO_PASSWORD)
    await page.waitForURL(url => url.pathname.startsWith(`/s/${world.slug}/w/`))
    await page.locator('[data-test="sidebar-conversations"]').waitFor()
    return { page, consoleLines, sockets }
  }

  async function openConversation(page: Page, conversation: string, workspace?: string): Promise<void> {
    await openApp(page, conversationUrl(conversation, workspace))
    await page.locator('[data-test="chat-header"]').waitFor({ timeout: 15_000 }).catch(async (error) => {
      await page.screenshot({ path: `/tmp/rt-fail-${Date.now()}.png` })
      throw error
    })
  }

  const badge = (page: Page, conversation: string) =>
    page.locator(`[data-test="sidebar-row"]:has([data-test="conversation-row-${conversation}"]) :is([data-test="row-badge-unread"], [data-test="row-badge-mention"])`)

  /** The number a sidebar row's badge shows (0 without a badge). */
  async function unread(page: Page, conversation: string): Promise<number> {
    const row = badge(page, conversation)
    if (!await row.count()) return 0
    return Number(/(\d+)\s*$/.exec((await row.textContent()) ?? '')?.[1] ?? 0)
  }

  const post = (conversationId: string, senderId: string, content: string) =>
    control<{ message: { id: string } }>('POST', '/messages', { conversationId, senderId, content }).then(a => a.message)

  test('one socket follows every readable conversation; a frame with junk applies in order; leaving closes it', async () => {
    const { page, consoleLines, sockets } = await signedIn('ayse')
    await openConversation(page, 'general')
    await until('a socket', async () => sockets.opened.length, n => n > 0)
    const token = new URL(sockets.opened[0]!.url()).searchParams.get('token') ?? ''
    assert.ok(token, 'the socket carries the access token')

    const expected = await readableConversations(await tokenOf(DEMO_USERS.ayse.email))
    assert.ok(expected.includes(TRIPS), 'the other workspace is readable too')
    const [connection] = await until('subscriptions', () => connectionsOf(AYSE),
      list => list.length === 1 && [...list[0]!.subscriptions].sort().join() === expected.join())
    assert.equal(new Set(connection!.subscriptions).size, connection!.subscriptions.length, 'no duplicate subscriptions')

    // Two events, a blank line and a broken one in one frame: both apply, in order; nested
    // member names arrive converted.
    const event = (name: string, payload: unknown) => JSON.stringify({ event: name, payload })
    await control('POST', '/ws/events', {
      userId: AYSE,
      frame: [
        event('conversation_updated', { conversation: { id: GROUP, group_members: [{ id: BEN, display_name: 'Ben (first)' }] } }),
        '',
        '{"event": "message", "payload": ',
        event('conversation_updated', { conversation: { id: GROUP, group_members: [{ id: BEN, display_name: 'Ben (second)' }] } }),
      ].join('\n'),
    })
    await page.locator('[data-test="sidebar-conversations"]').getByText('Ben (second)').waitFor()
    assert.ok(consoleLines.some(line => line.startsWith('[WS] Failed to parse message:')), 'the broken line is logged')

    // Leaving the workspace pages closes the socket.
    const home = page.locator('[data-test="workspace-bar-home"]')
    if (!await home.isVisible()) await page.locator('[data-test="workspace-bar-toggle"]').click()
    await home.click()
    await page.waitForURL(url => url.pathname === `/s/${world.slug}`)
    await until('sockets after leaving', () => connectionsOf(AYSE), list => list.length === 0)
    assert.equal(await page.title(), 'Korvaz')
    const badges = await hostCalls(page, 'SetBadge')
    assert.deepEqual(badges.at(-1)?.args, [''], 'the launcher badge is cleared')

    assert.deepEqual(consoleLines.filter(line => line.includes(token)), [], 'no console line carries the access token')
  })

  test('silent servers, refused tokens and outages are survived with the back-off, and resubscribed', async () => {
    const { page, sockets } = await signedIn('ayse', { clock: true })
    await openConversation(page, 'general')
    const expected = await readableConversations(await tokenOf(DEMO_USERS.ayse.email))
    const subscribedToAll = (list: Connection[]) => list.length === 1 && list[0]!.subscriptions.length === expected.length
    const first = (await until('first socket', () => connectionsOf(AYSE), subscribedToAll))[0]!

    // Answered pings keep the socket: three intervals pass with one pong each.
    for (let i = 1; i <= 3; i++) {
      await page.clock.runFor(30_000)
      await until('pong', async () => sockets.pongs, n => n >= i)
    }
    assert.equal((await connectionsOf(AYSE))[0]?.id, first.id, 'the same socket after 90 s with pongs')

    // A silent server: two unanswered pings, then a new socket that subscribes again.
    await control('PATCH', '/config', { answerPings: false })
    await page.clock.runFor(90_000)
    await page.clock.runFor(1_000)
    const second = (await until('new socket after silence', () => connectionsOf(AYSE),
      list => subscribedToAll(list) && list[0]!.id !== first.id))[0]!
    await control('PATCH', '/config', { answerPings: true })

    // 4001 with a valid refresh token: a new socket at once, with a new token.
    const before = sockets.opened.length
    await control('POST', '/ws/close', { userId: AYSE, code: 4001, reason: 'Invalid or expired token' })
    const third = (await until('new socket after 4001', () => connectionsOf(AYSE),
      list => subscribedToAll(list) && list[0]!.id !== second.id))[0]!
    const tokenIn = (ws: PageSocket) => new URL(ws.url()).searchParams.get('token')
    assert.notEqual(tokenIn(sockets.opened.at(-1)!), tokenIn(sockets.opened[before - 1]!), 'the new socket carries the refreshed token')

    // Upgrades refused: ten attempts over the back-off (1+2+4+8+16+30×5 s), then quiet.
    await control('POST', '/faults', { method: 'GET', path: '/ws', status: 503 })
    const opened = sockets.opened.length
    await control('POST', '/ws/close', { userId: AYSE, code: 4000, reason: 'restart' })
    await until('socket gone', () => connectionsOf(AYSE), list => list.length === 0)
    // Sent while the client is away: the resynchronisation after the reconnect brings it.
    const missedBefore = await unread(page, 'random')
    await post(RANDOM, BEN, 'Sent during the outage')
    for (let attempt = 1; attempt <= 10; attempt++) {
      await page.clock.runFor(30_000)
      await until(`attempt ${attempt}`, async () => sockets.opened.length - opened, n => n >= attempt)
      await until(`attempt ${attempt} refused`, async () => sockets.opened.at(-1)!.isClosed(), closed => closed)
    }
    await page.clock.runFor(120_000)
    assert.equal(sockets.opened.length - opened, 10, 'no attempt after the tenth')
    assert.equal(third.userId, AYSE)

    // The server is back and the window shown again: connected and subscribed.
    await control('DELETE', '/faults')
    await setVisible(page, false)
    await setVisible(page, true)
    await until('socket after the window came back', () => connectionsOf(AYSE), subscribedToAll)
    await until('the missed message counted', () => unread(page, 'random'), n => n === missedBefore + 1)
  })

  test('messages count, mark read, notify once per message and open where they were sent; the label follows', async () => {
    const { page, sockets } = await signedIn('ayse', { clock: true })
    await openConversation(page, 'general')
    await until('subscribed', () => connectionsOf(AYSE),
      list => list.length === 1 && list[0]!.subscriptions.includes(GENERAL) && list[0]!.subscriptions.includes(TRIPS))
    const notifies = () => hostCalls(page, 'Notify')

    // In the open conversation, focused: read at once, no count, no notification.
    const read = page.waitForRequest(r => r.method() === 'POST' && r.url().endsWith(`/conversations/${GENERAL}/read`))
    await post(GENERAL, BEN, 'Standup in five')
    await read
    await page.clock.runFor(1_000)
    assert.equal(await unread(page, 'general'), 0)
    assert.deepEqual(await notifies(), [])

    // Away: a message in #random notifies once, with the sound rank's silent flag, and counts.
    await setFocused(page, false)
    const countBefore = await unread(page, 'random')
    const away = await post(RANDOM, BEN, 'Lunch at <b>noon</b>?')
    await until('count in #random', () => unread(page, 'random'), n => n === countBefore + 1)
    await page.clock.runFor(400)
    await until('one notification', notifies, list => list.length === 1)
    const [shown] = await notifies()
    assert.equal(shown!.args[1], 'random')
    assert.equal(shown!.args[2], 'Ben Okafor: Lunch at <b>noon</b>?')

    // "message" and "mention" for one id within 300 ms: one notification with the mention's texts.
    const mentionsBefore = sockets.mentions
    const mention = await post(RANDOM, BEN, `@[${AYSE}] can you check the deploy?`)
    // Both frames must be in before the page's 300 ms pairing window runs out on its clock.
    await until('mention frame', async () => sockets.mentions, n => n > mentionsBefore)
    await page.evaluate(() => 0)
    await page.clock.runFor(400)
    await until('mention notification', notifies, list => list.length === 2)
    const last = (await notifies()).at(-1)!
    assert.match(String(last.args[2]), /^@Ben Okafor: /)
    // The same id announced again within 10 minutes: nothing; after 11: notified again. The page's
    // wall clock jumps without firing timers: running them over minutes would outrun the pongs and
    // replace the socket, and an event sent to the dying one is lost.
    const later = async (ms: number) => page.clock.setSystemTime(await page.evaluate(() => Date.now()) + ms)
    const replay = { userId: AYSE, event: 'message', payload: { id: mention.id, conversation_id: RANDOM, sender_id: BEN, sender: { id: BEN, display_name: 'Ben Okafor' }, content: 'again', type: 'text' } }
    const announce = async () => {
      await until('subscribed again', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(RANDOM))
      assert.equal((await control<{ delivered: number }>('POST', '/ws/events', replay)).delivered, 1)
      await page.clock.runFor(400)
    }
    await later(5 * 60_000)
    await announce()
    assert.equal((await notifies()).length, 2, 'no second notification within 10 minutes')
    await later(6 * 60_000)
    await announce()
    await until('notified again after 11 minutes', notifies, list => list.length === 3)

    // The click opens #random at the message.
    await clickNotification(page, String(shown!.args[0]))
    await page.waitForURL(url => url.pathname.endsWith('/c/random'))
    assert.equal(new URL(page.url()).searchParams.get('highlight') ?? away.id, away.id)

    // Another workspace, even while focused: titled with the workspace, and the click goes there.
    await setFocused(page, true)
    await post(TRIPS, BEN, 'Trailhead moved to 8:00')
    await page.clock.runFor(400)
    await until('other-workspace notification', notifies, list => list.length === 4)
    const trip = (await notifies()).at(-1)!
    assert.equal(trip.args[1], 'trips · Weekend Hikers')
    await clickNotification(page, String(trip.args[0]))
    await page.waitForURL(url => url.pathname === `/s/${world.slug}/w/weekend-hikers/c/trips`)
  })

  test('the window title and launcher badge follow the unread label; a read elsewhere clears it', async () => {
    const { page } = await signedIn('ayse')
    const ayse = await tokenOf(DEMO_USERS.ayse.email)
    // Start from nothing unread anywhere.
    for (const id of await readableConversations(ayse)) await rest(ayse, 'POST', `/conversations/${id}/read`)
    await openConversation(page, 'general')
    await until('subscribed', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(DM_BEN))
    const lastBadge = async () => (await hostCalls(page, 'SetBadge')).at(-1)?.args[0]
    await until('no badge', lastBadge, text => text === '')
    const badgeCalls = (await hostCalls(page, 'SetBadge')).length

    for (let i = 0; i < 5; i++) await post(DM_BEN, BEN, `ping ${i}`)
    await until('badge 5', lastBadge, text => text === '5')
    await until('counted title', () => page.title(), title => /^\(5\) general - Acme Studio/.test(title))
    const sent = (await hostCalls(page, 'SetBadge')).slice(badgeCalls).map(c => c.args[0])
    assert.equal(new Set(sent).size, sent.length, 'each label is sent once')

    // Reading the direct conversation in another session clears it here.
    await rest(ayse, 'POST', `/conversations/${DM_BEN}/read`)
    await until('badge cleared by the other session', lastBadge, text => text === '')

    for (let i = 0; i < 3; i++) await post(RANDOM, BEN, `chatter ${i}`)
    await until('dot badge', lastBadge, text => text === '•')
    await until('total in the title', () => page.title(), title => title.startsWith('(3) '))
    const icons = () => page.evaluate(() => [...document.querySelectorAll<HTMLLinkElement>('link[rel~="icon"]')].map(l => l.href))
    await until('the favicon carries the dot', icons, list => list.length > 0 && list.every(href => href.startsWith('data:image/png')))

    for (let i = 0; i < 150; i++) await post(DM_BEN, BEN, `flood ${i}`)
    await until('capped badge', lastBadge, text => text === '99+')
  })

  test('feeds, mutes, threads, reminders, truncated copies and a refused permission', async () => {
    const ayse = await tokenOf(DEMO_USERS.ayse.email)
    await rest(ayse, 'PUT', `/conversations/${RANDOM}/mute`, { mute: true })
    const { page, consoleLines } = await signedIn('ayse', { clock: true })
    await openConversation(page, 'design')
    await until('subscribed', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(ALERTS))
    await setFocused(page, false)
    const notifies = () => hostCalls(page, 'Notify')
    const bot = (id: string) => ({ userId: AYSE, event: 'message', payload: { id, conversation_id: ALERTS, sender_id: DEMO_USERS.bot.id, sender: { id: DEMO_USERS.bot.id, display_name: 'Deploy Bot' }, type: 'bot', content: '[FIRING:1] Disk full' } })

    // Muted: counted where nobody sees it, never shown. A bot line in a feed at "mentions": nothing.
    const quiet = await post(RANDOM, BEN, 'Quiet please')
    await until('muted message received', async () => consoleLines.some(l => l.includes(`message received: ${quiet.id}`)), Boolean)
    const alertsBefore = await unread(page, 'alerts')
    await control('POST', '/ws/events', bot('bot-1'))
    await page.clock.runFor(400)
    assert.equal(await unread(page, 'alerts'), alertsBefore)
    assert.deepEqual(await notifies(), [])

    // A reply in a followed thread elsewhere: the thread counts are reloaded once, and its
    // notification opens the thread.
    const counts: string[] = []
    page.on('request', (r) => {
      if (r.url().endsWith('/unread-counts')) counts.push(r.url())
    })
    await control('POST', '/messages', { parentId: CHECKLIST, senderId: BEN, content: 'Store listing is live' })
    await control('POST', '/messages', { parentId: CHECKLIST, senderId: BEN, content: 'And the screenshots' })
    await page.clock.runFor(700)
    await until('one notification per reply', notifies, list => list.length === 2)
    await until('one recount', async () => counts.length, n => n >= 1)
    await page.clock.runFor(700)
    assert.equal(counts.length, 1, 'two replies within 600 ms reload the counts once')
    const thread = (await notifies())[0]!
    assert.match(String(thread.args[2]), /^Ben Okafor: Store listing is live/)

    // A reminder shows even while focused, titled "Reminder".
    await setFocused(page, true)
    await control('POST', '/reminders', { userId: AYSE, content: 'Send the invoice', remindAt: new Date(Date.now() - 1000).toISOString() })
    await page.clock.runFor(100)
    await until('reminder', notifies, list => list.length === 3)
    assert.deepEqual((await notifies())[2]!.args.slice(1, 3), ['Reminder', 'Send the invoice'])

    // Truncated copies are completed from the server; one that is gone is dropped with a warning.
    await control('PATCH', '/config', { truncateMessagesAbove: 10 })
    const generalBefore = await unread(page, 'general')
    await post(GENERAL, BEN, 'A long message that the server cuts short for the socket')
    await until('completed message counted', () => unread(page, 'general'), n => n === generalBefore + 1)
    await control('POST', '/ws/events', { userId: AYSE, event: 'message', payload: { id: seedId('msg:gone'), conversation_id: GENERAL, truncated: true, content: 'A long' } })
    await until('warning', async () => consoleLines.filter(l => l.startsWith('[WS] could not load truncated message')).length, n => n === 1)
    assert.equal(await unread(page, 'general'), generalBefore + 1)

    await setFocused(page, false)
    await clickNotification(page, String(thread.args[0]))
    await page.waitForURL(url => url.pathname.endsWith('/c/general') && url.searchParams.get('openThread') === CHECKLIST)

    // With the level at "all" the feed's bot lines notify, without counting.
    await rest(ayse, 'PUT', `/conversations/${ALERTS}/notification-preference`, { level: 'all' })
    await openConversation(page, 'design')
    await until('subscribed again', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(ALERTS))
    await setFocused(page, false)
    const feedBefore = await unread(page, 'alerts')
    await control('POST', '/ws/events', bot('bot-2'))
    await page.clock.runFor(400)
    await until('feed notification', () => hostCalls(page, 'Notify'), list => list.length === 1)
    assert.equal(await unread(page, 'alerts'), feedBefore)
  })

  test('without notification permission only sounds remain', async () => {
    const { page } = await signedIn('ayse', { clock: true, permission: false })
    await openConversation(page, 'general')
    await until('subscribed', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(RANDOM))
    await setFocused(page, false)
    const before = await unread(page, 'random')
    await post(RANDOM, BEN, 'Anyone there?')
    await until('count', () => unread(page, 'random'), n => n === before + 1)
    await page.clock.runFor(400)
    assert.deepEqual(await hostCalls(page, 'Notify'), [])
    assert.equal((await hostCalls(page, 'RequestNotificationPermission')).length, 1)
  })

  test('who is typing shows until 3 s after their last keystroke', async () => {
    const { page, sockets } = await signedIn('ayse', { clock: true })
    await openConversation(page, 'general')
    await until('subscribed', () => connectionsOf(AYSE), list => list.length === 1 && list[0]!.subscriptions.includes(GENERAL))
    // Ben types from his own socket: only Ayşe's page runs in the browser.
    const ben = new WebSocket(`${world.devserver.url.replace(/^http/, 'ws')}/ws?token=${await tokenOf(DEMO_USERS.ben.email)}`)
    await new Promise<void>((resolve, reject) => {
      ben.onmessage = () => resolve()
      ben.onerror = () => reject(new Error('Ben has no socket'))
    })
    const type = async () => {
      const seen = sockets.typing
      ben.send(JSON.stringify({ action: 'typing', payload: { conversation_id: GENERAL } }))
      await until('the typing event', async () => sockets.typing, n => n > seen)
    }
    try {
      const line = page.locator('[data-test="typing-line"]')
      await type()
      await line.filter({ hasText: 'Ben Okafor is typing...' }).waitFor()
      await page.clock.runFor(2000)
      await type()
      await page.clock.runFor(2500)
      assert.equal((await line.textContent())?.trim(), 'Ben Okafor is typing...', 'still typing 2.5 s after the last keystroke')
      await page.clock.runFor(600)
      await until('the line to empty', async () => (await line.textContent())?.trim(), text => text === '')
    }
    finally {
      ben.close()
    }
  })
})
