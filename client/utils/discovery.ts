// Turns whatever the user typed (a bare host, a web front end, an API address)
// into a validated API base URL.
import { ref, type Ref } from 'vue'
import { loadNativeShell } from '../native'
import { SYSTEM_STATUS_PATH, isSystemStatus, type SystemStatus } from '../api/system'
import { allowsCandidate, DEFAULT_WS_PORT, generateSlug, normaliseUrl } from './url'
import { CLIENT_API_VERSION, compareVersions } from './versions'
import type { ValidatedServer } from './servers'

export const STATUS_PROBE_TIMEOUT_MS = 8000
export const DISCOVERY_DOCUMENT_PATHS = ['/info.json', '/.well-known/korvaz'] as const
export const MAX_PAGE_CANDIDATES = 3
const WEB_FETCH_TIMEOUT_MS = 10000

export type Translator = (key: string, params?: Record<string, unknown>) => string

/** English texts, used when no translator is given (background validations). */
export const DISCOVERY_MESSAGES: Readonly<Record<string, string>> = {
  'server.add.error.apiBlocked': 'The server announces its API at {url}, but this app could not reach it. The server’s CORS settings may not allow desktop clients.',
  'server.add.error.unreachable': 'Unable to connect to server. Check the address and try again.',
  'server.add.error.noApi': 'No Korvaz server was found at this address. Check the address and try again.',
  'server.add.error.maintenance': 'This server is currently under maintenance.',
  'server.add.error.incompatible': 'This server requires a newer client version. Please update your app.',
  'server.add.error.incompatibleServer': 'This server is running an older version that may not be fully compatible.',
}

export interface DiscoveryDeps {
  /** Transport of the status probe. */
  fetch?: typeof fetch
  /** The body text of a web page or document, or null; never throws. */
  fetchText?: (url: string) => Promise<string | null>
}

export type ProbeResult = { found: true, status: SystemStatus } | { found: false, offline: boolean }

export type Resolution
  = | { found: true, apiUrl: string, status: SystemStatus }
    | { found: false, offline: boolean, blockedApi: string | null }

export interface DiscoveryMessage {
  key: string
  params?: Record<string, string>
}

export interface DiscoveryOutcome {
  server: ValidatedServer | null
  error: DiscoveryMessage | null
  warning: DiscoveryMessage | null
}

async function webText(url: string): Promise<string | null> {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), WEB_FETCH_TIMEOUT_MS)
  try {
    const response = await fetch(url, {
      headers: { Accept: 'application/json, text/html;q=0.9, */*;q=0.1' },
      signal: controller.signal,
    })
    return response.ok ? await response.text() : null
  }
  catch {
    return null
  }
  finally {
    clearTimeout(timer)
  }
}

/** Through the host's announcement fetch; outside the host the page's own fetch serves. */
export async function announcementText(url: string): Promise<string | null> {
  let shell
  try {
    shell = await loadNativeShell()
  }
  catch {
    return webText(url)
  }
  try {
    const text = await shell.fetchAnnouncement(url)
    return typeof text === 'string' && text ? text : null
  }
  catch {
    return null
  }
}

/** GET the status document with only an Accept header, 8 s, no retry. */
export async function probeStatus(base: string, deps: DiscoveryDeps = {}): Promise<ProbeResult> {
  const fetchImpl = deps.fetch ?? ((input, init) => globalThis.fetch(input, init))
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), STATUS_PROBE_TIMEOUT_MS)
  let response: Response
  try {
    response = await fetchImpl(base + SYSTEM_STATUS_PATH, {
      headers: { Accept: 'application/json' },
      signal: controller.signal,
    })
  }
  catch {
    clearTimeout(timer)
    return { found: false, offline: true }
  }
  try {
    if (!response.ok) return { found: false, offline: false }
    const body: unknown = JSON.parse(await response.text())
    return isSystemStatus(body) ? { found: true, status: body } : { found: false, offline: false }
  }
  catch {
    // A web front end answering with its own HTML page is no API.
    return { found: false, offline: false }
  }
  finally {
    clearTimeout(timer)
  }
}

/** The API address a discovery document names, if the no-downgrade rule allows it. */
export async function readDiscoveryDocument(
  address: string,
  path: string,
  fetchText: (url: string) => Promise<string | null>,
): Promise<string | null> {
  try {
    const text = await fetchText(address + path)
    if (!text) return null
    const doc: unknown = JSON.parse(text)
    if (typeof doc !== 'object' || doc === null) return null
    const { api, apiUrl } = doc as { api?: unknown, apiUrl?: unknown }
    const named = api ?? apiUrl
    if (typeof named !== 'string' || !named.trim()) return null
    const candidate = normaliseUrl(named)
    return allowsCandidate(address, candidate) ? candidate : null
  }
  catch {
    return null
  }
}

const META_TAG = /<meta\b[^>]*>/gi
const ORIGIN = /https?:\/\/[A-Za-z0-9.-]+(?::\d+)?/g

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i').exec(tag)
  return match ? (match[1] ?? match[2] ?? '') : null
}

function hostOf(url: string): string | null {
  try {
    return new URL(url).host || null
  }
  catch {
    return null
  }
}

/** Up to 3 API candidates named by a web page: its meta tag first, then absolute origins. */
export function candidatesFromPage(html: string, typed: string): string[] {
  const candidates: string[] = []
  for (const [tag] of html.matchAll(META_TAG)) {
    if (attribute(tag, 'name')?.toLowerCase() !== 'korvaz-api') continue
    const content = attribute(tag, 'content')?.trim()
    if (content) {
      const candidate = normaliseUrl(content)
      if (allowsCandidate(typed, candidate)) candidates.push(candidate)
    }
    break
  }
  const typedHost = hostOf(typed)
  for (const [origin] of html.matchAll(ORIGIN)) {
    if (candidates.length >= MAX_PAGE_CANDIDATES) break
    const host = hostOf(origin)
    if (!host || host === typedHost || !allowsCandidate(typed, origin) || candidates.includes(origin)) continue
    candidates.push(origin)
  }
  return candidates.slice(0, MAX_PAGE_CANDIDATES)
}

/** Resolves one normalised address; within it no base is probed twice. */
export async function resolveAddress(address: string, deps: DiscoveryDeps = {}): Promise<Resolution> {
  const fetchText = deps.fetchText ?? announcementText
  const probes = new Map<string, Promise<ProbeResult>>()
  const probe = (base: string) => {
    let result = probes.get(base)
    if (!result) probes.set(base, (result = probeStatus(base, deps)))
    return result
  }

  const own = await probe(address)
  if (own.found) return { found: true, apiUrl: address, status: own.status }

  const candidates: string[] = []
  const add = (candidate: string | null) => {
    if (candidate && !candidates.includes(candidate)) candidates.push(candidate)
  }
  for (const path of DISCOVERY_DOCUMENT_PATHS) add(await readDiscoveryDocument(address, path, fetchText))
  const page = await fetchText(address).catch(() => null)
  if (page) candidatesFromPage(page, address).forEach(add)

  let blockedApi: string | null = null
  for (const candidate of candidates) {
    const result = await probe(candidate)
    if (result.found) return { found: true, apiUrl: candidate, status: result.status }
    if (result.offline && !blockedApi) blockedApi = candidate
  }
  return { found: false, blockedApi, offline: candidates.length === 0 && !page && own.offline }
}

function objectOrNull<T>(value: unknown): T | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as T : null
}

function validatedFrom(apiUrl: string, s: SystemStatus): ValidatedServer {
  const url = normaliseUrl(apiUrl)
  const text = (value: unknown) => (typeof value === 'string' ? value : '')
  return {
    url,
    slug: generateSlug(url),
    // A server that announces no name is shown by its host.
    appName: text(s.appName) || hostOf(url) || url,
    appUrl: text(s.frontendUrl) || text(s.appUrl),
    version: text(s.version),
    apiVersion: text(s.apiVersion) || CLIENT_API_VERSION,
    minClientVersion: text(s.minClientVersion) || '1.0.0',
    features: Array.isArray(s.features) ? s.features.filter((f): f is string => typeof f === 'string') : [],
    allowRegistration: s.allowRegistration,
    setupCompleted: s.setupCompleted,
    maintenanceMode: s.maintenanceMode === true,
    maintenanceMessage: typeof s.maintenanceMessage === 'string' ? s.maintenanceMessage : null,
    wsPort: typeof s.wsPort === 'number' && s.wsPort > 0 ? s.wsPort : DEFAULT_WS_PORT,
    wsUrl: typeof s.wsUrl === 'string' && s.wsUrl ? s.wsUrl : null,
    branding: objectOrNull(s.branding),
    defaultAvatar: objectOrNull(s.defaultAvatar),
    channelPattern: objectOrNull(s.channelPattern),
  }
}

/**
 * The whole check behind the add-server page: HTTPS first, plain HTTP only for a
 * bare address whose HTTPS attempts got no HTTP answer at all, then the server's
 * own conditions (maintenance, client version, its API version).
 */
export async function discoverServer(input: string, deps: DiscoveryDeps = {}): Promise<DiscoveryOutcome> {
  const none = { server: null, error: null, warning: null }
  const address = normaliseUrl(input)
  if (!address) return none
  let result = await resolveAddress(address, deps)
  const trimmed = input.trim()
  if (!result.found && result.offline && !trimmed.startsWith('http://') && !trimmed.startsWith('https://')) {
    result = await resolveAddress(`http://${trimmed.replace(/\/+$/, '')}`, deps)
  }
  if (!result.found) {
    const error = result.blockedApi
      ? { key: 'server.add.error.apiBlocked', params: { url: result.blockedApi } }
      : { key: result.offline ? 'server.add.error.unreachable' : 'server.add.error.noApi' }
    return { ...none, error }
  }
  const status = result.status
  if (status.maintenanceMode === true) return { ...none, error: { key: 'server.add.error.maintenance' } }
  if (status.minClientVersion && compareVersions(CLIENT_API_VERSION, status.minClientVersion) < 0) {
    return { ...none, error: { key: 'server.add.error.incompatible' } }
  }
  const warning = status.apiVersion && compareVersions(status.apiVersion, CLIENT_API_VERSION) < 0
    ? { key: 'server.add.error.incompatibleServer' }
    : null
  return { server: validatedFrom(result.apiUrl, status), error: null, warning }
}

export function englishText(message: DiscoveryMessage): string {
  const text = DISCOVERY_MESSAGES[message.key] ?? message.key
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => message.params?.[name] ?? whole)
}

export interface ServerValidator {
  isValidating: Ref<boolean>
  validationError: Ref<string>
  versionWarning: Ref<string>
  validateServer: (input: string, t?: Translator) => Promise<ValidatedServer | null>
}

/** One validation state per use (a page, a background refresh). */
export function createServerValidator(deps: DiscoveryDeps = {}): ServerValidator {
  const isValidating = ref(false)
  const validationError = ref('')
  const versionWarning = ref('')

  async function validateServer(input: string, t?: Translator): Promise<ValidatedServer | null> {
    const say = (message: DiscoveryMessage) => (t ? t(message.key, message.params) : englishText(message))
    isValidating.value = true
    validationError.value = ''
    versionWarning.value = ''
    try {
      const outcome = await discoverServer(input, deps)
      if (outcome.error) validationError.value = say(outcome.error)
      if (outcome.warning) versionWarning.value = say(outcome.warning)
      return outcome.server
    }
    finally {
      isValidating.value = false
    }
  }

  return { isValidating, validationError, versionWarning, validateServer }
}
