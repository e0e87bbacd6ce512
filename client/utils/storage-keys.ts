// Every local- and session-storage name the client uses, in one place.

// The server URL with each character outside A-Z, a-z and 0-9 replaced by
// "-", without collapsing runs (older per-server keys are spelt this way).
export function uncollapsedSuffix(serverUrl: string): string {
  return serverUrl.replace(/[^A-Za-z0-9]/g, '-')
}

export const StorageKeys = {
  servers: 'korvaz-servers',
  lastActiveServer: 'korvaz-last-active-server',
  serverTokens: 'korvaz-server-tokens',
  preferences: 'korvaz-preferences',
  themeMode: 'korvaz-theme-mode',
  themeName: 'korvaz-theme-name',
  customThemes: 'korvaz-custom-themes',
  chatFont: 'korvaz-chat-font',
  chatFontSize: 'korvaz-chat-font-size',
  lastWorkspace: 'korvaz:last-workspace',
  workspaceBar: (serverKey: string) => `korvaz-workspace-bar-${serverKey}`,
  lastConversation: 'korvaz:last-conversation',
  sidebarWidth: 'korvaz-sidebar-width',
  sidebarCollapse: (serverSlug: string | null | undefined, workspaceId: string) =>
    `korvaz-sidebar-collapse-${serverSlug || 'default'}-${workspaceId}`,
  productIntroSeen: (serverUrl: string) => `korvaz:productIntroSeen:${serverUrl}`,
  recentStatuses: (serverUrl: string) => `korvaz-recent-statuses-${uncollapsedSuffix(serverUrl)}`,
  recentStatusesLegacy: 'korvaz-recent-statuses',
  autoAway: (serverUrl: string) => `korvaz.autoAway.${serverUrl}`,
  lastActivity: (serverUrl: string) => `korvaz.lastActivity.${serverUrl}`,
  drafts: (serverUrl: string) => `korvaz-drafts-${uncollapsedSuffix(serverUrl)}`,
  outbox: (serverKey: string) => `korvaz-outbox-${serverKey}`,
  gifRecents: (serverUrl: string) => `korvaz.gifRecents.${serverUrl}`,
  emojiUsage: 'korvaz:emoji-usage',
  threadWidth: 'korvaz-thread-width',
  playerVolume: 'korvaz-player-volume',
  playerLoop: 'korvaz-player-loop',
} as const

export const SessionKeys = {
  threadStripDismissed: (conversationId: string) => `korvaz-thread-strip-dismissed:${conversationId}`,
} as const

// Storage reads tolerate missing or malformed values; writes may fail (quota,
// private mode) and are ignored where losing them is harmless.
export function readJson<T>(key: string, fallback: T, storage: Storage | undefined = globalThis.localStorage): T {
  try {
    const raw = storage?.getItem(key)
    if (raw == null) return fallback
    return JSON.parse(raw) as T
  }
  catch {
    return fallback
  }
}

export function writeJson(key: string, value: unknown, storage: Storage | undefined = globalThis.localStorage): boolean {
  try {
    storage?.setItem(key, JSON.stringify(value))
    return true
  }
  catch {
    return false
  }
}
