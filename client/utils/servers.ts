// Server records: their shape, the merge on re-registration, the start-up choice
// and branding. The store (stores/servers.ts) holds the list; these rules are pure.
import { generateSlug } from './url'
import { repairContrast } from '../theme/contrast'
import { isHexColor, mixColors } from './color'

export interface Branding {
  primaryColor?: string
  sidebarBgColor?: string
  sidebarTextColor?: string
  accentColor?: string
  logoUrl?: string
  faviconUrl?: string
}

export interface DefaultAvatar {
  mode: string
  style: string
  initialStyle: string
}

export interface ChannelPattern {
  enabled: boolean
  style: string
  initialStyle?: string
}

export interface ServerRecord {
  url: string
  slug: string
  appName: string
  appUrl: string
  addedAt: string
  apiVersion: string
  features: string[]
  wsPort: number
  branding: Branding | null
  defaultAvatar: DefaultAvatar | null
  channelPattern: ChannelPattern | null
}

/** What validation answers: a record less `addedAt`, plus what only the add-server page shows. */
export interface ValidatedServer extends Omit<ServerRecord, 'addedAt'> {
  version: string
  minClientVersion: string
  allowRegistration?: boolean
  setupCompleted?: boolean
  maintenanceMode: boolean
  maintenanceMessage: string | null
  wsUrl: string | null
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The stored list; anything unusable gives an empty list, and entries without an address are dropped. */
export function parseServerList(value: unknown): ServerRecord[] {
  if (!Array.isArray(value)) return []
  return value
    .filter((entry): entry is ServerRecord => isObject(entry) && typeof entry.url === 'string' && entry.url !== '')
    .map(entry => ({
      ...entry,
      slug: typeof entry.slug === 'string' && entry.slug ? entry.slug : generateSlug(entry.url),
      features: Array.isArray(entry.features) ? entry.features : [],
    }))
}

/** Re-registering a known address refreshes what the server announces; slug and addedAt stay. */
export function mergeServerRecord(existing: ServerRecord, incoming: ServerRecord): ServerRecord {
  return {
    ...existing,
    appName: incoming.appName,
    appUrl: incoming.appUrl || existing.appUrl,
    apiVersion: incoming.apiVersion,
    features: incoming.features,
    wsPort: incoming.wsPort,
    branding: incoming.branding,
    defaultAvatar: incoming.defaultAvatar ?? existing.defaultAvatar ?? null,
    channelPattern: incoming.channelPattern ?? existing.channelPattern ?? null,
  }
}

export function recordFromValidated(server: ValidatedServer, now: Date = new Date()): ServerRecord {
  return {
    url: server.url,
    slug: server.slug,
    appName: server.appName,
    appUrl: server.appUrl,
    addedAt: now.toISOString(),
    apiVersion: server.apiVersion,
    features: server.features,
    wsPort: server.wsPort,
    branding: server.branding ?? null,
    defaultAvatar: server.defaultAvatar ?? null,
    channelPattern: server.channelPattern ?? null,
  }
}

/**
 * The server to open at start: the last active one when accepted, else the first
 * accepted, else the last active one anyway, else the first.
 */
export function chooseStartupServer(
  servers: readonly ServerRecord[],
  lastActiveUrl: string | null,
  accept: (url: string) => boolean,
): ServerRecord | undefined {
  const lastActive = lastActiveUrl ? servers.find(s => s.url === lastActiveUrl) : undefined
  if (lastActive && accept(lastActive.url)) return lastActive
  return servers.find(s => accept(s.url)) ?? lastActive ?? servers[0]
}

// Applied in this order, so accentColor wins over primaryColor.
const BRANDING_VARIABLES: ReadonlyArray<[keyof Branding, string]> = [
  ['primaryColor', '--color-accent-primary'],
  ['sidebarBgColor', '--color-sidebar-bg'],
  ['sidebarTextColor', '--color-sidebar-text'],
  ['accentColor', '--color-accent-primary'],
]

/** Sets the style variables of the non-empty branding fields; answers the names set. */
export function setBrandingVariables(root: HTMLElement, branding: Branding): string[] {
  const set: string[] = []
  for (const [field, variable] of BRANDING_VARIABLES) {
    const value = branding[field]
    if (typeof value !== 'string' || !value) continue
    root.style.setProperty(variable, value)
    if (!set.includes(variable)) set.push(variable)
  }
  // A server's accent comes with the text that reads on it, and a hover shade of its own;
  // the theme's would clash (white on amber is unreadable).
  const accent = branding.accentColor || branding.primaryColor
  if (isHexColor(accent)) {
    const onAccent = repairContrast({ '--color-accent-primary': accent })
    const text = onAccent['--color-accent-primary-text']!
    const derived: Record<string, string> = {
      ...onAccent,
      '--color-accent-primary-hover': mixColors(accent, text, 0.15),
    }
    for (const [variable, value] of Object.entries(derived)) {
      root.style.setProperty(variable, value)
      if (!set.includes(variable)) set.push(variable)
    }
  }
  return set
}

export function clearBrandingVariables(root: HTMLElement, names: readonly string[]): void {
  for (const name of names) root.style.removeProperty(name)
}
