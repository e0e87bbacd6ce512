import { applyMergePatch, isPlainObject, type JsonObject } from './lib/json.ts'
import type { ServerSettings } from './store/types.ts'

export const SERVER_VERSION = '0.1.0'
export const API_VERSION = '1.0.0'

// Announced feature identifiers. "gifs" switches on the client's GIF picker
// (served by the local fake GIF routes).
export const FEATURES: readonly string[] = [
  'threads', 'reactions', 'pins', 'mentions', 'forwarding', 'read_receipts', 'typing_indicators',
  'message_editing', 'message_deletion', 'reminders', 'file_uploads', 'voice_messages', 'emoji_picker',
  'custom_emojis', 'message_search', 'user_presence', 'channel_management', 'bookmarks', 'drafts',
  'themes', 'plugins', 'invites', 'guest_access', 'admin_settings', 'branding', 'default_channels',
  'notification_preferences', 'markdown_formatting', 'webhooks', 'scheduled_messages', 'gifs',
]

export interface StatusInputs {
  settings: ServerSettings
  apiUrl: string
  apiPort: number
  webUrl: string | null
}

// The document as the server's own state makes it, before test overrides.
export function baseStatus({ settings, apiUrl, apiPort, webUrl }: StatusInputs): JsonObject {
  return {
    apiVersion: API_VERSION,
    appName: settings.appName,
    version: SERVER_VERSION,
    minClientVersion: '1.0.0',
    appUrl: settings.appUrl || apiUrl,
    frontendUrl: settings.frontendUrl || webUrl || '',
    features: [...FEATURES],
    allowRegistration: settings.allowRegistration,
    setupCompleted: true,
    maintenanceMode: false,
    maintenanceMessage: null,
    // The socket shares the HTTP port; clients on plain HTTP derive
    // ws://host:wsPort/ws from it when wsUrl is null.
    wsPort: apiPort,
    wsUrl: null,
    branding: {},
    defaultAvatar: {
      mode: settings.defaultAvatarMode,
      style: settings.defaultAvatarStyle,
      initialStyle: settings.defaultAvatarInitialStyle,
    },
    channelPattern: {
      enabled: settings.channelPatternEnabled,
      style: settings.channelPatternStyle,
      initialStyle: settings.channelPatternInitialStyle,
    },
  }
}

// Overrides are kept as a list of merge patches applied in order, so a later
// patch can put back a member an earlier one removed.
export function composeStatus(base: JsonObject, patches: readonly unknown[]): JsonObject {
  const doc = patches.reduce<unknown>((acc, p) => applyMergePatch(acc, p), base)
  return isPlainObject(doc) ? doc : {}
}

export function maintenanceRefusal(status: JsonObject): string | null {
  if (status['maintenanceMode'] !== true) return null
  const message = status['maintenanceMessage']
  return typeof message === 'string' && message !== '' ? message : 'The server is under maintenance.'
}
