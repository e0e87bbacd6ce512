import { hashPasswordSync } from '../auth/passwords.ts'
import { badgePng, gradientPng, type Rgba } from '../lib/png.ts'
import { activitiesFor } from './activities.ts'
import {
  addActivity, addAttachment, addConversation, addCustomEmoji, addInvite, addMentionGroup, addMessage, addReminder, addScheduledMessage, addUser,
  addWorkspace, joinWorkspace, type NewMessage,
} from './builders.ts'
import { SHOWCASE_PLUGIN } from './channel-types.ts'
import { seedId } from './ids.ts'
import { pairKey, Store } from './store.ts'
import { followOf } from './threads.ts'
import type { ChannelBookmark, Id, Message, Millis } from './types.ts'

export type SeedName = 'demo' | 'empty'
export const SEED_NAMES: readonly SeedName[] = ['demo', 'empty']

export const DEMO_PASSWORD = 'korvaz-demo'

// Stable, documented accounts of the demo world (README lists them).
export const DEMO_USERS = {
  ayse: { id: seedId('user:ayse'), email: 'ayse@korvaz.test' },
  ben: { id: seedId('user:ben'), email: 'ben@korvaz.test' },
  chloe: { id: seedId('user:chloe'), email: 'chloe@korvaz.test' },
  deniz: { id: seedId('user:deniz'), email: 'deniz@korvaz.test' },
  emre: { id: seedId('user:emre'), email: 'emre@korvaz.test' },
  bot: { id: seedId('user:deploy-bot'), email: 'deploy-bot@korvaz.test' },
} as const

export const DEMO_WORKSPACES = {
  acme: seedId('workspace:acme'),
  hikers: seedId('workspace:hikers'),
} as const

// A standing invite link to Acme Studio (unlimited, no expiry) for demos of
// registration by invite: /s/<server>/register?invite=<token>.
export const DEMO_INVITE_TOKEN = 'acme-studio-welcome'

// Hashing is deliberately slow; resets reuse one hash per password.
const hashCache = new Map<string, string>()
export function demoHash(password: string): string {
  let hash = hashCache.get(password)
  if (!hash) {
    hash = hashPasswordSync(password)
    hashCache.set(password, hash)
  }
  return hash
}

export function seedWorld(name: SeedName, now: Millis): Store {
  const store = new Store()
  if (name === 'demo') seedDemo(store, now)
  return store
}

// A 1×1 PNG, enough for an image attachment to show.
const TINY_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

function seedDemo(store: Store, now: Millis): void {
  const U = DEMO_USERS
  const pw = demoHash(DEMO_PASSWORD)
  const since = now - 30 * DAY

  addUser(store, now, {
    id: U.ayse.id, email: U.ayse.email, passwordHash: pw, displayName: 'Ayşe Kaya', username: 'ayse',
    roles: ['ROLE_USER', 'ROLE_ADMIN'], title: 'Engineering Lead', timezone: 'Europe/Istanbul', createdAt: since, presenceHeld: true,
  })
  addUser(store, now, {
    id: U.ben.id, email: U.ben.email, passwordHash: pw, displayName: 'Ben Okafor', username: 'ben',
    title: 'Product Designer', timezone: 'Europe/London', createdAt: since, presenceHeld: true,
  })
  addUser(store, now, {
    id: U.chloe.id, email: U.chloe.email, passwordHash: pw, displayName: 'Chloé Martin', username: 'chloe',
    availability: 'busy', statusEmoji: '🎧', statusText: 'Focus time', timezone: 'Europe/Paris', createdAt: since, presenceHeld: true,
  })
  addUser(store, now, {
    id: U.deniz.id, email: U.deniz.email, passwordHash: pw, displayName: 'Deniz Arslan', username: 'deniz',
    emailVerified: false, timezone: 'Europe/Istanbul', createdAt: now - 2 * DAY, lastSeenAt: now - 3 * HOUR,
  })
  addUser(store, now, {
    id: U.emre.id, email: U.emre.email, passwordHash: pw, displayName: 'Emre Şahin', username: 'emre',
    deactivated: true, createdAt: since,
  })
  addUser(store, now, {
    id: U.bot.id, email: U.bot.email, passwordHash: null, displayName: 'Deploy Bot', username: 'deploy-bot',
    isBot: true, createdAt: since, presenceHeld: true,
  })

  // ---- Acme Studio ----
  const acme = addWorkspace(store, since, { id: DEMO_WORKSPACES.acme, name: 'Acme Studio', ownerId: U.ayse.id })
  acme.settings['welcomeMessage'] = 'Welcome to {workspace}, {name}! Say hello in #general.'
  joinWorkspace(store, since, acme.id, U.ben.id, 'admin')
  joinWorkspace(store, since, acme.id, U.chloe.id, 'member')
  joinWorkspace(store, now - 2 * DAY, acme.id, U.deniz.id, 'guest')
  joinWorkspace(store, since, acme.id, U.emre.id, 'member')
  joinWorkspace(store, since, acme.id, U.bot.id, 'member')

  const staff = [U.ayse.id, U.ben.id, U.chloe.id, U.emre.id]
  const channel = (key: string, name: string, extra: Partial<Parameters<typeof addConversation>[2]> = {}) =>
    addConversation(store, since, {
      id: seedId(`conv:acme:${key}`), workspaceId: acme.id, type: 'channel', name, createdById: U.ayse.id,
      memberIds: staff, createdAt: since, ...extra,
    })
  const general = channel('general', 'general', {
    topic: 'Company-wide announcements and chatter', memberIds: [...staff, U.deniz.id],
  })
  const random = channel('random', 'random', { topic: 'Off-topic', iconEmoji: '🎲' })
  random.accentHue = 145
  const design = channel('design', 'design', { isPrivate: true, memberIds: [U.ayse.id, U.ben.id, U.chloe.id] })
  const announcements = channel('announcements', 'announcements', { postingPermission: 'admins_only' })
  const alerts = channel('alerts', 'alerts', { kind: 'feed', iconEmoji: '🚨', memberIds: [...staff, U.bot.id] })
  const oldSite = channel('old-website', 'old-website', {
    topic: 'The 2024 site, kept for reference', memberIds: [U.ayse.id, U.ben.id, U.chloe.id], createdAt: since,
  })
  oldSite.archivedAt = now - 7 * DAY
  // A channel whose welcome text Ben has read and Ayşe and Chloé have not.
  const handbook = channel('handbook', 'handbook', {
    topic: 'How we work', description: 'Processes, tools and who to ask.', createdById: U.ben.id,
  })
  handbook.welcomeMessage = 'Welcome to **#handbook**! Start with the pinned onboarding checklist, then ask anything here.'
  // A product channel with a filled-in sheet from the showcase plugin.
  store.plugins.set(seedId('plugin:acme:showcase'), {
    id: seedId('plugin:acme:showcase'), workspaceId: acme.id, pluginId: SHOWCASE_PLUGIN, name: 'Showcase', version: '1.2.0',
    enabled: true, status: 'active', settings: {}, statusPriority: null, installedAt: since,
  })
  const desktop = channel('korvaz-desktop', 'korvaz-desktop', {
    topic: 'The desktop app: releases, feedback, launch', createdById: U.ben.id, iconEmoji: '🖥️',
  })
  desktop.accentHue = 240
  desktop.ownerId = U.ben.id
  desktop.pluginType = {
    pluginId: SHOWCASE_PLUGIN, typeKey: 'product', values: {
      tagline: 'Team chat that lives on your desktop',
      stage: 'beta',
      overview: 'A small native window around the chat client, with **notifications**, a tray icon and an unread badge.\n\n- Works on Linux and Windows\n- Updates itself',
      website: 'https://korvaz.test/desktop',
      docs: ['https://korvaz.test/docs/desktop', 'https://korvaz.test/docs/desktop/faq'],
      price: { amount: 4, currency: 'EUR' },
      seats: 120,
      platforms: ['linux', 'windows'],
      tags: ['desktop', 'chat'],
      openSource: false,
      launchDate: '2026-09-01',
      coupons: [
        { _id: seedId('coupon:early'), title: 'Early bird', code: 'EARLY-25', expires: '2026-12-31', internalNote: 'Marketing only', active: true },
        { _id: seedId('coupon:team'), title: 'Team of ten', code: 'TEAM10', link: 'https://korvaz.test/team', active: true },
      ],
    },
  }
  acme.defaultChannelIds = [general.id, random.id]
  addInvite(store, since, { id: seedId('invite:acme'), workspaceId: acme.id, createdById: U.ayse.id, token: DEMO_INVITE_TOKEN })

  const dm = addConversation(store, since, {
    id: seedId('conv:acme:dm:ayse-ben'), workspaceId: acme.id, type: 'direct', createdById: U.ayse.id,
    memberIds: [U.ben.id], createdAt: since,
  })
  const notes = addConversation(store, since, {
    id: seedId('conv:acme:dm:ayse'), workspaceId: acme.id, type: 'direct', createdById: U.ayse.id, memberIds: [], createdAt: since,
  })
  const group = addConversation(store, since, {
    id: seedId('conv:acme:group:ayse-ben-chloe'), workspaceId: acme.id, type: 'group', createdById: U.ben.id,
    memberIds: [U.ayse.id, U.chloe.id], createdAt: since,
  })

  let seq = 0
  const post = (conversationId: Id, senderId: Id, agoMs: number, content: string, extra: Partial<NewMessage> = {}) =>
    addMessage(store, {
      id: seedId(`msg:${++seq}`), conversationId, senderId, content, createdAt: now - agoMs, ...extra,
    })

  const welcome = post(general.id, U.ayse.id, 3 * DAY, 'Welcome to **Acme Studio**! This is where the whole team hangs out. :wave:', {
    reactions: [{ emoji: '👍', userId: U.ben.id }, { emoji: '👍', userId: U.chloe.id }, { emoji: '🎉', userId: U.ben.id }],
  })
  welcome.pinnedAt = now - 3 * DAY + MINUTE
  welcome.pinnedById = U.ayse.id
  post(general.id, U.deniz.id, 2 * DAY, '', {
    type: 'system',
    metadata: { system_action: 'member_joined', system_params: { actorName: 'Deniz Arslan' } },
  })
  post(general.id, U.ben.id, 26 * HOUR, 'Morning all 👋 Coffee machine is fixed.')
  const checklist = post(general.id, U.ben.id, 25 * HOUR, 'Release checklist for **0.3**:\n\n- [ ] changelog\n- [ ] screenshots\n- [ ] store listing')
  post(general.id, U.ayse.id, 24 * HOUR, 'Changelog is done.', { replyToId: checklist.id })
  post(general.id, U.chloe.id, 23 * HOUR, 'Screenshots tomorrow morning.', { replyToId: checklist.id })
  const ask = post(general.id, U.chloe.id, 3 * HOUR, `@[${U.ayse.id}] could you review the new landing page copy?`)
  post(general.id, U.ayse.id, 2 * HOUR, 'On it after lunch.', { quotedMessageId: ask.id })
  for (const userId of [U.ben.id, U.ayse.id, U.chloe.id]) {
    store.threadFollows.set(pairKey(checklist.id, userId), {
      parentMessageId: checklist.id, userId, following: true, lastReadAt: now - 23 * HOUR,
    })
  }

  post(random.id, U.chloe.id, 20 * HOUR, 'Anyone up for lunch at the new place around the corner?')
  post(random.id, U.ben.id, 19 * HOUR, 'Count me in 🍜', { reactions: [{ emoji: '🍜', userId: U.chloe.id }] })
  post(random.id, U.emre.id, 10 * DAY, 'Last day today. Thanks, everyone!')
  post(random.id, U.chloe.id, 30 * MINUTE, 'Friday playlist thread, drop your songs here 🎶')

  post(design.id, U.ben.id, 5 * HOUR, 'New icon set is in the shared drive. Feedback welcome.')
  post(design.id, U.chloe.id, 4 * HOUR, 'Love the rounded corners. The toolbar icons feel a bit heavy though.')
  const iconShot = post(design.id, U.ben.id, 3 * HOUR, 'Toolbar icons, lighter version. Reference: https://korvaz.test/design/icons (v2)', {
    metadata: {
      link_previews: [{
        id: seedId('preview:icons'), url: 'https://korvaz.test/design/icons', title: 'Toolbar icons v2', description: 'The lighter icon set for the desktop toolbar.',
        siteName: 'Acme Design', imageUrl: null, embedUrl: null, embedProvider: null,
      }],
    },
  })
  iconShot.attachmentIds.push(addAttachment(store, {
    id: seedId('attachment:icons'), uploaderId: U.ben.id, filename: 'toolbar-icons.png', mimeType: 'image/png',
    data: TINY_PNG, createdAt: iconShot.createdAt, conversationId: design.id, messageId: iconShot.id,
  }).id)
  const notesFile = post(general.id, U.ben.id, 22 * HOUR, 'Release notes draft attached; the store listing lives at https://korvaz.test/store.')
  notesFile.attachmentIds.push(addAttachment(store, {
    id: seedId('attachment:release-notes'), uploaderId: U.ben.id, filename: 'release-notes-0.3.md', mimeType: 'text/markdown',
    data: Buffer.from('# 0.3\n\n- Channel settings\n- Faster start\n'), createdAt: notesFile.createdAt,
    conversationId: general.id, messageId: notesFile.id,
  }).id)

  post(oldSite.id, U.chloe.id, 8 * DAY, 'Final copy of the old pages is at https://korvaz.test/archive/2024.')
  const onboarding = post(handbook.id, U.ben.id, 4 * DAY, 'Onboarding checklist: accounts, laptop, the [team calendar](https://korvaz.test/calendar).')
  post(desktop.id, U.ben.id, 6 * HOUR, 'Beta 3 is out for testers. Feedback here, please 🙏')
  post(desktop.id, U.ayse.id, 5 * HOUR, 'Installed on two machines, tray icon looks great.')
  post(notes.id, U.ayse.id, 2 * DAY, 'Notes to self: renew the domain before March.')

  post(announcements.id, U.ayse.id, 2 * DAY, '@channel The office is closed on Friday. Enjoy the long weekend!')

  post(alerts.id, U.bot.id, 6 * HOUR, '[FIRING:1] High error rate\n**service:** api\n**severity:** warning\n**summary:** 5xx responses above 2% for 10 minutes', {
    type: 'bot', metadata: { bot_username: 'Deploy Bot' },
  })
  post(alerts.id, U.bot.id, 5 * HOUR, '[RESOLVED] High error rate\n**service:** api\n**summary:** Error rate back to normal', {
    type: 'bot', metadata: { bot_username: 'Deploy Bot' },
  })

  // Mention groups for "@design" and "@backend" (Emre's entry stays, but a
  // deactivated account is not counted or called on).
  addMentionGroup(store, {
    id: seedId('group:acme:design'), workspaceId: acme.id, handle: 'design', name: 'Design team',
    description: 'Icons, layouts and the style guide', memberIds: [U.ben.id, U.chloe.id], createdAt: since,
  })
  addMentionGroup(store, {
    id: seedId('group:acme:backend'), workspaceId: acme.id, handle: 'backend', name: 'Backend team',
    description: 'API, servers and the release pipeline', memberIds: [U.ayse.id, U.ben.id, U.emre.id], createdAt: since,
  })
  // Ayşe's message for tomorrow morning, waiting to be delivered.
  addScheduledMessage(store, {
    id: seedId('scheduled:acme:beta-4'), conversationId: desktop.id, userId: U.ayse.id, format: 'markdown',
    content: 'Good morning! **Beta 4** goes out to testers today, please update and report anything odd here.',
    scheduledAt: now + DAY, createdAt: now - HOUR,
  })

  post(dm.id, U.ben.id, 90 * MINUTE, 'Got a minute to go over the onboarding flow?')
  post(dm.id, U.ayse.id, 80 * MINUTE, 'Sure, call at 3?')
  post(group.id, U.ben.id, 50 * MINUTE, 'Team dinner next Thursday? 🍕')

  // Ben's sidebar shows the arranging features: a folder, a star and the
  // section order (Ayşe's stays untouched for the demo of making them).
  const designWork = seedId('folder:ben:design-work')
  store.sidebarFolders.set(designWork, { id: designWork, workspaceId: acme.id, userId: U.ben.id, name: 'Design work', sortOrder: 0 })
  const place = (conversationId: Id, section: string | null, sortOrder: number, isStarred = false) =>
    store.sidebarPreferences.set(pairKey(conversationId, U.ben.id), {
      conversationId, userId: U.ben.id, sidebarSection: section, sortOrder, isStarred, hiddenAt: null,
    })
  place(design.id, `folder:${designWork}`, 0)
  place(desktop.id, `folder:${designWork}`, 1)
  place(dm.id, null, 0, true)
  store.users.get(U.ben.id)!.preferences['sidebarSectionOrder'] = ['starred', `folder:${designWork}`, 'channels', 'dms', 'groups']

  // ---- Weekend Hikers ----
  const hikers = addWorkspace(store, since, { id: DEMO_WORKSPACES.hikers, name: 'Weekend Hikers', ownerId: U.ben.id })
  joinWorkspace(store, since, hikers.id, U.ayse.id, 'member')
  joinWorkspace(store, now - 2 * DAY, hikers.id, U.deniz.id, 'member')
  const crew = [U.ben.id, U.ayse.id, U.deniz.id]
  const hGeneral = addConversation(store, since, {
    id: seedId('conv:hikers:general'), workspaceId: hikers.id, type: 'channel', name: 'general', createdById: U.ben.id,
    memberIds: crew, createdAt: since,
  })
  const trips = addConversation(store, since, {
    id: seedId('conv:hikers:trips'), workspaceId: hikers.id, type: 'channel', name: 'trips', createdById: U.ben.id,
    memberIds: crew, topic: 'Plans, routes and car pools', iconEmoji: '🥾', createdAt: since,
  })
  const gear = addConversation(store, since, {
    id: seedId('conv:hikers:gear'), workspaceId: hikers.id, type: 'channel', name: 'gear', createdById: U.ben.id,
    memberIds: [U.ben.id, U.ayse.id], topic: 'Boots, packs, swaps', createdAt: since,
  })
  hikers.defaultChannelIds = [hGeneral.id]
  post(hGeneral.id, U.ben.id, 2 * DAY, 'Next hike: forest loop, Saturday 9:00 at the north gate.')
  post(hGeneral.id, U.deniz.id, 40 * HOUR, 'I can bring snacks 🥨')
  post(trips.id, U.ayse.id, 20 * MINUTE, 'Two free seats in my car for Saturday.')
  post(trips.id, U.ben.id, 10 * MINUTE, `@[${U.ayse.id}] could you bring the paper map too?`)
  post(gear.id, U.ben.id, 3 * DAY, 'Swapping my old 40 l pack for a tent, anyone?')

  // ---- Acme rich bodies (posted last so the ids above stay as they were) ----
  for (const [name, alias, fill, ring] of [
    ['party_parrot', 'parrot', [46, 204, 113, 255], [231, 76, 60, 255]],
    ['shipit', null, [52, 152, 219, 255], [241, 196, 15, 255]],
  ] as const) {
    addCustomEmoji(store, {
      id: seedId(`emoji:acme:${name}`), pictureId: seedId(`picture:emoji:${name}`), workspaceId: acme.id, name, alias,
      image: { mimeType: 'image/png', data: badgePng(32, fill, ring) }, createdById: U.ben.id, createdAt: since,
    })
  }
  const firstRich = seq + 1
  const fix = post(desktop.id, U.ben.id, 4 * HOUR + 30 * MINUTE, [
    'Fix for the badge overflow in `tray.ts`:', '',
    '```ts', 'export function badgeText(count: number): string {', '  return count > 99 ? \'99+\' : String(count)', '}', '```',
  ].join('\n'))
  post(desktop.id, U.chloe.id, 4 * HOUR, `@[${U.ayse.id}] the release notes draft is in #[${general.id}]. :shipit: once you are happy :party_parrot: :tada:`)
  post(desktop.id, U.ayse.id, 3 * HOUR + 30 * MINUTE, 'Looks right to me, merging after the beta.', { quotedMessageId: fix.id })
  // Forwarded twice: Chloé passed the welcome on from #general to #design with
  // a comment, and Ben forwarded that here with his own.
  // Each forwarder's comment is split from what it forwarded by "\n\n---\n".
  post(desktop.id, U.ben.id, 3 * HOUR, `For the launch post: the tone we want.\n\n---\nThe welcome text from #general, nice and short.\n\n---\n${welcome.content}`, {
    metadata: {
      has_comment: true,
      forwarded_from: {
        conversation_id: design.id, conversation_name: 'design', original_sender_id: U.chloe.id,
        original_created_at: new Date(now - 2 * DAY).toISOString(), has_comment: true,
        forwarded_from: {
          conversation_id: general.id, conversation_name: 'general', message_id: welcome.id, original_sender_id: U.ayse.id,
          original_created_at: new Date(welcome.createdAt).toISOString(),
        },
      },
    },
  })
  const shots = post(desktop.id, U.chloe.id, 2 * HOUR + 30 * MINUTE, 'Launch screenshots, first round.')
  const SHOT_COLOURS: Array<[Rgba, Rgba]> = [
    [[52, 152, 219, 255], [155, 89, 182, 255]], [[46, 204, 113, 255], [26, 188, 156, 255]], [[241, 196, 15, 255], [230, 126, 34, 255]],
    [[231, 76, 60, 255], [192, 57, 43, 255]], [[149, 165, 166, 255], [44, 62, 80, 255]],
  ]
  SHOT_COLOURS.forEach(([from, to], i) => {
    shots.attachmentIds.push(addAttachment(store, {
      id: seedId(`attachment:screenshot:${i + 1}`), uploaderId: U.chloe.id, filename: `screenshot-${i + 1}.png`, mimeType: 'image/png',
      data: gradientPng(160, 100, from, to), createdAt: shots.createdAt, conversationId: desktop.id, messageId: shots.id,
    }).id)
  })
  const richIds = new Set(Array.from({ length: seq - firstRich + 1 }, (_, i) => seedId(`msg:${firstRich + i}`)))

  seedHistory(store, general.id, now, [
    { id: U.ayse.id, until: now }, { id: U.ben.id, until: now }, { id: U.chloe.id, until: now },
    { id: U.emre.id, until: now - 10 * DAY },
  ])

  // Everything read, except a few conversations left unread for Ayşe so that
  // badges show up at her first sign-in.
  for (const m of store.conversationMembers.values()) {
    m.lastReadAt = now - MINUTE
    m.welcomeSeenAt = m.conversationId === handbook.id && m.userId !== U.ben.id ? null : since
  }
  store.conversationMember(general.id, U.chloe.id)!.isMuted = true
  store.conversationMember(alerts.id, U.ayse.id)!.notificationLevel = 'mentions'
  store.conversationMember(dm.id, U.ayse.id)!.isUrgent = true
  for (const [conversationId, readAt] of [[random.id, now - 21 * HOUR], [group.id, now - 2 * HOUR], [hGeneral.id, now - 3 * DAY], [trips.id, now - 15 * MINUTE]] as const) {
    const m = store.conversationMember(conversationId, U.ayse.id)
    if (m) m.lastReadAt = readAt
  }

  // The activities those messages gave, read where the recipients' read
  // marks (of the conversation, or of the thread) say so.
  let activitySeq = 0
  // Only mentions, quotes and replies give activities (the generated history has none).
  const concerning = [...store.messages.values()]
    .filter(m => m.mentions.length + m.specialMentions.length + m.groupMentions.length > 0 || m.quotedMessageId !== null || m.replyToId !== null)
  // The rich bodies were added to the demo later: their activities come last
  // so that the earlier activity ids stay.
  const late = (m: { id: Id }) => (richIds.has(m.id) ? 1 : 0)
  for (const message of concerning.sort((a, b) => late(a) - late(b) || a.createdAt - b.createdAt)) {
    const conversation = store.conversations.get(message.conversationId)!
    const parent = message.replyToId === null ? undefined : store.messages.get(message.replyToId)
    for (const input of activitiesFor(store, conversation, message, parent)) {
      const activity = addActivity(store, { ...input, id: seedId(`activity:${++activitySeq}`) })
      const readAt = parent
        ? followOf(store, parent.id, input.userId)?.lastReadAt
        : store.conversationMember(conversation.id, input.userId)?.lastReadAt
      activity.isRead = message.createdAt <= (readAt ?? -Infinity)
    }
  }

  // Ayşe's bookmarks: enough to page through the Bookmarks panel (20 a page).
  const history = store.timeline(general.id).filter(m => m.createdAt < now - 3 * DAY - HOUR && m.replyToId === null)
  for (let i = 0; i < 45; i++) {
    const message = history[history.length - 1 - i * 7]!
    const id = seedId(`bookmark:${i + 1}`)
    store.messageBookmarks.set(id, { id, userId: U.ayse.id, messageId: message.id, createdAt: now - DAY - i * HOUR })
  }

  seedThreads(store, now, { general: general.id, gear: gear.id, trips: trips.id })
  seedMessageTools(store, now, { general: general.id, checklist, onboarding, notesFile, ask })
}

// Pins, the #general bookmark bar and a reminder, added last so that every
// earlier id stays. Pins are the pinners' own messages: no activities, so
// the seeded activity counts are unchanged.
function seedMessageTools(store: Store, now: Millis, seeded: { general: Id, checklist: Message, onboarding: Message, notesFile: Message, ask: Message }): void {
  const U = DEMO_USERS
  for (const [message, ago] of [[seeded.checklist, 25 * HOUR - MINUTE], [seeded.onboarding, 4 * DAY - MINUTE]] as const) {
    message.pinnedAt = now - ago
    message.pinnedById = message.senderId
  }
  const bar: Array<Omit<ChannelBookmark, 'id' | 'conversationId' | 'sortOrder' | 'createdAt'> & { key: string }> = [
    { key: 'handbook', title: 'Team handbook', url: 'https://korvaz.test/handbook', emoji: '📘', type: 'link', createdById: U.ayse.id },
    { key: 'release-notes', title: 'release-notes-0.3.md', url: `/api/v1/attachments/${seeded.notesFile.attachmentIds[0]}`, emoji: null, type: 'file', createdById: U.ben.id },
    { key: 'store', title: 'Store listing', url: 'https://korvaz.test/store', emoji: null, type: 'link', createdById: U.ben.id },
  ]
  bar.forEach(({ key, ...b }, i) => {
    const id = seedId(`channel-bookmark:general:${key}`)
    store.channelBookmarks.set(id, { ...b, id, conversationId: seeded.general, sortOrder: i, createdAt: now - 2 * DAY + i * MINUTE })
  })
  // Ayşe means to get back to Chloé's request in a few days.
  addReminder(store, {
    id: seedId('reminder:ayse:landing-page'), userId: U.ayse.id, content: 'could you review the new landing page copy?',
    remindAt: now + 3 * DAY, messageId: seeded.ask.id, conversationId: seeded.general, createdAt: now - HOUR,
  })
}

// Threads for the thread and side panels, added after everything else so
// that earlier seeded ids stay. In Acme: 35 read followed threads in the old
// #general history (enough to page the Threads panel) that leave Ayşe's
// badges where she works alone. In Weekend Hikers: a #gear thread longer
// than one page whose last two replies Ayşe has not read (an unread followed
// thread with unread activities), each reply carrying a small file (enough
// to page the Files panel), and Ben's reaction to her #trips message.
function seedThreads(store: Store, now: Millis, ids: { general: Id, gear: Id, trips: Id }): void {
  const U = DEMO_USERS
  const people = [U.ayse.id, U.ben.id, U.chloe.id]
  const old = store.timeline(ids.general).filter(m => m.createdAt < now - 10 * DAY && m.type === 'text').slice(-35 * 9)
  for (let i = 0; i < 35; i++) {
    const parent = old[i * 9]!
    const senderId = people.find(p => p !== parent.senderId && p !== U.ayse.id) ?? U.ben.id
    const reply = addMessage(store, {
      id: seedId(`msg:old-thread:${i + 1}`), conversationId: ids.general, senderId, replyToId: parent.id,
      content: `Following up on this one (${i + 1}).`, createdAt: parent.createdAt + 5 * MINUTE,
    })
    for (const userId of [U.ayse.id, senderId]) {
      store.threadFollows.set(pairKey(parent.id, userId), { parentMessageId: parent.id, userId, following: true, lastReadAt: reply.createdAt })
    }
  }

  const list = addMessage(store, {
    id: seedId('msg:gear-list'), conversationId: ids.gear, senderId: U.ben.id, createdAt: now - 30 * HOUR,
    content: 'Winter trip gear list: one item per reply, please 🧤',
  })
  const ITEMS = ['gloves', 'headlamp', 'thermos', 'crampons', 'gaiters', 'map', 'compass', 'first-aid kit', 'spare socks', 'snacks']
  const replies = Array.from({ length: 60 }, (_, i) => {
    const senderId = i >= 58 || i % 2 === 0 ? U.ben.id : U.ayse.id
    const id = seedId(`msg:gear-list:${i + 1}`)
    const createdAt = list.createdAt + (i + 1) * 28 * MINUTE
    const reply = addMessage(store, {
      id, conversationId: ids.gear, senderId, replyToId: list.id, createdAt,
      content: `${i + 1}. ${ITEMS[i % ITEMS.length]}`,
    })
    reply.attachmentIds.push(addAttachment(store, {
      id: seedId(`attachment:gear-list:${i + 1}`), uploaderId: senderId, filename: `gear-${i + 1}.txt`, mimeType: 'text/plain',
      data: Buffer.from(`${ITEMS[i % ITEMS.length]}\n`), createdAt, conversationId: ids.gear, messageId: id,
    }).id)
    return reply
  })
  const readUpTo = replies[57]!.createdAt
  store.threadFollows.set(pairKey(list.id, U.ayse.id), { parentMessageId: list.id, userId: U.ayse.id, following: true, lastReadAt: readUpTo })
  store.threadFollows.set(pairKey(list.id, U.ben.id), { parentMessageId: list.id, userId: U.ben.id, following: true, lastReadAt: replies.at(-1)!.createdAt })
  const gear = store.conversations.get(ids.gear)!
  let n = 0
  for (const reply of replies) {
    for (const input of activitiesFor(store, gear, reply, list)) {
      const activity = addActivity(store, { ...input, id: seedId(`activity:gear-list:${++n}`) })
      activity.isRead = input.userId !== U.ayse.id || reply.createdAt <= readUpTo
    }
  }

  const seats = store.timeline(ids.trips).find(m => m.senderId === U.ayse.id)!
  seats.reactions.push({ emoji: '👍', userId: U.ben.id, createdAt: now - 12 * MINUTE })
  const trips = store.conversations.get(ids.trips)!
  addActivity(store, {
    id: seedId('activity:trips-reaction'), userId: U.ayse.id, workspaceId: trips.workspaceId, type: 'reaction', actorId: U.ben.id,
    conversationId: trips.id, messageId: seats.id, metadata: { content_preview: seats.content, emoji: '👍' }, createdAt: now - 12 * MINUTE,
  })
}

// A small deterministic generator (mulberry32): the same history on every
// start, without storing it.
function random(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const HISTORY_TOPICS = [
  'the release checklist', 'the onboarding flow', 'the icon set', 'the landing page copy', 'the status dashboard',
  'the billing page', 'the API docs', 'the sprint board', 'the support inbox', 'the mobile layout', 'the search results',
  'the error pages', 'the sign-up form', 'the weekly report', 'the pricing table', 'the tray menu', 'the installer',
]
const HISTORY_LINES = [
  'Pushed a fix for {t}, please have a look.', 'Who owns {t} this week?', 'Quick update: {t} is done.',
  'I left a few comments on {t}.', 'Can we move {t} to tomorrow?', 'Blocked on {t}, waiting for feedback.',
  'Nice work on {t} 👏', 'Reviewing {t} now.', 'Found a small bug in {t}.', '{T} looks good to me.',
  'Let\'s sync on {t} after lunch.', 'Merged. {T} should be live in a few minutes.',
  'Steps to reproduce in {t}:\n\n1. open it\n2. reload\n3. watch it flicker',
  'Morning!', 'Thanks!', 'On it.', 'Sounds good.', 'Back in 10.', 'Lunch?', 'Done ✅', '👍',
]
const HISTORY_REACTIONS = ['👍', '🎉', '👀', '✅', '😄']

// Weeks of everyday chatter before the rest of the seeded messages, so that
// the demo has a history long enough to page through (about 2,900 messages
// between a month and four days ago, in office hours, all read). Senders
// take part until their `until`.
function seedHistory(store: Store, conversationId: Id, now: Millis, senders: Array<{ id: Id, until: Millis }>): void {
  const next = random(20260915)
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!
  let n = 0
  for (let daysAgo = 29; daysAgo >= 4; daysAgo--) {
    const dayStart = Math.floor((now - daysAgo * DAY) / DAY) * DAY
    const count = 100 + Math.floor(next() * 25)
    const times = Array.from({ length: count }, () => dayStart + 8 * HOUR + Math.floor(next() * 10 * HOUR)).sort((a, b) => a - b)
    const active = senders.filter(s => dayStart < s.until)
    for (const at of times) {
      const senderId = pick(active).id
      const topic = pick(HISTORY_TOPICS)
      const content = pick(HISTORY_LINES).replace('{t}', topic).replace('{T}', topic[0]!.toUpperCase() + topic.slice(1))
      const reactions = next() < 0.06
        ? active.filter(s => s.id !== senderId && next() < 0.6).map(s => ({ emoji: pick(HISTORY_REACTIONS), userId: s.id }))
        : []
      addMessage(store, { id: seedId(`msg:history:${++n}`), conversationId, senderId, content, createdAt: at, reactions })
    }
  }
}
