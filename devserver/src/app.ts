import { Clock } from './clock.ts'
import type { JsonObject } from './lib/json.ts'
import { baseStatus, composeStatus } from './status.ts'
import { canReadConversation } from './store/access.ts'
import { seedWorld, type SeedName } from './store/seed.ts'
import type { Store } from './store/store.ts'
import { FaultRegistry } from './testctl/faults.ts'
import { EventHub } from './ws/hub.ts'
import { StatusExpiryTimer } from './ws/presence.ts'
import { ReminderTimer } from './ws/reminders.ts'
import { ScheduledMessageTimer } from './ws/scheduled.ts'

// What a web front end announces and how; each source can be switched off so
// that tests can make discovery fall through to the next one.
export interface DiscoveryConfig {
  infoJson: boolean // "/info.json"
  wellKnown: boolean // "/.well-known/korvaz"
  metaTag: boolean // "korvaz-api" meta element in the page
  pageLink: boolean // the API address as a plain link in the page text
  member: 'api' | 'apiUrl' // member name used in both documents
  apiUrl: string | null // announce this instead of the real API address
}

export interface RuntimeConfig {
  accessTokenTtlSeconds: number
  refreshTokenTtlSeconds: number
  discovery: DiscoveryConfig
  // Off makes every socket a black hole for keep-alive: pings go unanswered.
  answerPings: boolean
  // Realtime copies of messages longer than this many characters carry the start of the
  // text and `truncated: true` (clients fetch the whole message); null sends them whole.
  truncateMessagesAbove: number | null
  // The largest file a chunked upload may declare.
  uploadMaxBytes: number
  // Which GIF service the fake GIF routes pretend to be (the client shows its attribution).
  gifProvider: GifProvider
}

export type GifProvider = 'tenor' | 'giphy'
export const GIF_PROVIDERS: readonly GifProvider[] = ['tenor', 'giphy']
export const UPLOAD_MAX_BYTES = 1024 * 1024 * 1024

export interface AppOptions {
  testMode?: boolean
  seed?: SeedName
  // A merge patch over the status document, kept across resets.
  status?: JsonObject
  accessTokenTtlSeconds?: number
  refreshTokenTtlSeconds?: number
  discovery?: Partial<DiscoveryConfig>
  gifProvider?: GifProvider
}

export interface Urls {
  api: string // API base URL, no trailing "/"
  apiPort: number
  ws: string
  web: string | null
}

function initialConfig(options: AppOptions): RuntimeConfig {
  return {
    accessTokenTtlSeconds: options.accessTokenTtlSeconds ?? 3600,
    refreshTokenTtlSeconds: options.refreshTokenTtlSeconds ?? 30 * 24 * 3600,
    answerPings: true,
    truncateMessagesAbove: null,
    uploadMaxBytes: UPLOAD_MAX_BYTES,
    gifProvider: options.gifProvider ?? 'tenor',
    discovery: {
      infoJson: true, wellKnown: true, metaTag: true, pageLink: true, member: 'api', apiUrl: null,
      ...options.discovery,
    },
  }
}

// Everything a request handler may reach. Handlers read `store` afresh on
// every request: a reset swaps it.
export class App {
  readonly testMode: boolean
  readonly clock = new Clock()
  // Injected failures; only the test-control API adds any.
  readonly faults = new FaultRegistry()
  readonly hub = new EventHub((userId, conversationId) => {
    const conversation = this.store.conversations.get(conversationId)
    return conversation !== undefined && canReadConversation(this.store, userId, conversation)
  })

  readonly reminderTimer: ReminderTimer = new ReminderTimer(this)
  readonly scheduledTimer: ScheduledMessageTimer = new ScheduledMessageTimer(this)
  readonly statusTimer: StatusExpiryTimer = new StatusExpiryTimer(this)

  store: Store
  config: RuntimeConfig
  statusPatches: unknown[]
  urls: Urls = { api: '', apiPort: 0, ws: '', web: null }
  private readonly options: AppOptions

  constructor(options: AppOptions = {}) {
    this.options = options
    this.testMode = options.testMode ?? false
    this.config = initialConfig(options)
    this.statusPatches = this.initialPatches()
    this.store = seedWorld(options.seed ?? 'demo', this.clock.now())
  }

  status(): JsonObject {
    const base = baseStatus({
      settings: this.store.settings, apiUrl: this.urls.api, apiPort: this.urls.apiPort, webUrl: this.urls.web,
    })
    return composeStatus(base, this.statusPatches)
  }

  // Whatever fell due (after the clock moved or records changed) happens now.
  checkTimers(): void {
    this.reminderTimer.check()
    this.scheduledTimer.check()
    this.statusTimer.check()
  }

  stopTimers(): void {
    this.reminderTimer.stop()
    this.scheduledTimer.stop()
    this.statusTimer.stop()
  }

  resetStatus(): void {
    this.statusPatches = this.initialPatches()
  }

  // Back to the state of a fresh start (optionally with another seed).
  // Open sockets belong to the old world, so they are closed.
  reset(seed: SeedName = this.options.seed ?? 'demo'): void {
    this.hub.close(this.hub.list(), 1012, 'Server reset')
    this.faults.clear()
    this.clock.offsetMs = 0
    this.config = initialConfig(this.options)
    this.resetStatus()
    this.store = seedWorld(seed, this.clock.now())
    this.checkTimers()
  }

  private initialPatches(): unknown[] {
    return this.options.status ? [this.options.status] : []
  }
}
