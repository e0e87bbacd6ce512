// Turns whatever the user typed (a bare host, a web front end, an API address)
// into a validated API base URL.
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

export interface DiscoveryDeps {
  /** Transport of the status probe. */
  fetch?: typeof fetch
  /** The body text of a web page or document, or null; never throws. */
  fetchText?: (url: string) => Promise<string | null>
  /** Stops the whole discovery: every pending step answers "nothing" at once. */
  signal?: AbortSignal
  /** Told which address is being checked, for progress. */
  onProgress?: (step: DiscoveryProgress) => void
}

export type DiscoveryProgress = { step: 'address', url: string } | { step: 'candidate', url: string }

/** What a cancelled discovery answers. */
export class DiscoveryCancelled extends Error {
  constructor() {
    super('discovery cancelled')
    this.name = 'DiscoveryCancelled'
  }
}

/** `promise`, or `fallback` as soon as the time is up or the signal fires. */
function bounded<T>(promise: Promise<T>, ms: number, fallback: T, signal?: AbortSignal): Promise<T> {
  return new Promise<T>((resolve) => {
    const done = (value: T) => {
      clearTimeout(timer)
      signal?.removeEventListener('abort', abort)
      resolve(value)
    }
    const abort = () => done(fallback)
    const timer = setTimeout(abort, ms)
    if (signal?.aborted) return abort()
    signal?.addEventListener('abort', abort, { once: true })
    promise.then(done, () => done(fallback))
  })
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

async function webText(url: string, signal?: AbortSignal): Promise<string | null> {
  const timeout = AbortSignal.timeout(WEB_FETCH_TIMEOUT_MS)
  try {
    const response = await fetch(url, {
      headers: { Accept: 'application/json, text/html;q=0.9, */*;q=0.1' },
      signal: signal ? AbortSignal.any([signal, timeout]) : timeout,
    })
    return response.ok ? await response.text() : null
  }
  catch {
    return null
  }
}

/**
 * Through the host's announcement fetch; outside the host the page's own fetch serves. The host
 * keeps its own 10-second limit; this side stops waiting at the same limit or when cancelled.
 */
export function announcementText(url: string, signal?: AbortSignal): Promise<string | null> {
  const read = (async () => {
    let shell
    try {
      shell = await loadNativeShell()
    }
    catch {
      return webText(url, signal)
    }
    try {
      const text = await shell.fetchAnnouncement(url)
      return typeof text === 'string' && text ? text : null
    }
    catch {
      return null
    }
  })()
  return bounded(read, WEB_FETCH_TIMEOUT_MS, null, signal)
}

/** GET the status document with only an Accept header, 8 s, no retry. */
export async function probeStatus(base: string, deps: DiscoveryDeps = {}): Promise<ProbeResult> {
  const fetchImpl = deps.fetch ?? ((input, init) => globalThis.fetch(input, init))
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), STATUS_PROBE_TIMEOUT_MS)
  const cancel = () => controller.abort()
  deps.signal?.addEventListener('abort', cancel, { once: true })
  if (deps.signal?.aborted) controller.abort()
  let response: Response
  try {
    response = await fetchImpl(base + SYSTEM_STATUS_PATH, {
      headers: { Accept: 'application/json' },
      signal: controller.signal,
    })
  }
  catch {
    clearTimeout(timer)
    deps.signal?.removeEventListener('abort', cancel)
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
    deps.signal?.removeEventListener('abort', cancel)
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

/**
 * Resolves one normalised address; within it no base is probed twice. Every step that does not
 * depend on another starts at once (the address's own probe, both discovery documents and its
 * page; each candidate's probe as soon as the candidate is known), but the answer is the one the
 * steps would give one after another: the address itself first, then the candidates in order.
 */
export async function resolveAddress(address: string, deps: DiscoveryDeps = {}): Promise<Resolution> {
  const read = deps.fetchText ?? (url => announcementText(url, deps.signal))
  const fetchText = (url: string) => bounded(read(url), WEB_FETCH_TIMEOUT_MS, null, deps.signal)
  const probes = new Map<string, Promise<ProbeResult>>()
  const probe = (base: string) => {
    let result = probes.get(base)
    if (!result) {
      deps.onProgress?.({ step: base === address ? 'address' : 'candidate', url: base })
      probes.set(base, (result = probeStatus(base, deps)))
    }
    return result
  }

  const own = probe(address)
  const page = fetchText(address).catch(() => null)
  const sources: Promise<string[]>[] = [
    ...DISCOVERY_DOCUMENT_PATHS.map(path => readDiscoveryDocument(address, path, fetchText).then(c => (c ? [c] : []))),
    page.then(text => (text ? candidatesFromPage(text, address) : [])),
  ]
  // Candidates are probed as soon as they are known.
  for (const source of sources) void source.then(found => found.forEach(probe))

  const ownResult = await own
  if (ownResult.found) return { found: true, apiUrl: address, status: ownResult.status }

  const candidates: string[] = []
  for (const found of await Promise.all(sources)) {
    for (const candidate of found) if (!candidates.includes(candidate)) candidates.push(candidate)
  }

  let blockedApi: string | null = null
  for (const candidate of candidates) {
    const result = await probe(candidate)
    if (result.found) return { found: true, apiUrl: candidate, status: result.status }
    if (result.offline && !blockedApi) blockedApi = candidate
  }
  return { found: false, blockedApi, offline: candidates.length === 0 && !(await page) && ownResult.offline }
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
 * The whole check behind the add-server page: HTTPS first, plain HTTP only for a bare address
 * whose HTTPS attempts got no HTTP answer at all, then the server's own conditions (maintenance,
 * client version, its API version). For a bare address both schemes are tried together, and the
 * HTTPS answer wins whenever it is an answer. Throws `DiscoveryCancelled` when the signal fires.
 */
export async function discoverServer(input: string, deps: DiscoveryDeps = {}): Promise<DiscoveryOutcome> {
  const none = { server: null, error: null, warning: null }
  const address = normaliseUrl(input)
  if (!address) return none
  const trimmed = input.trim()
  const bare = !trimmed.startsWith('http://') && !trimmed.startsWith('https://')
  const secure = resolveAddress(address, deps)
  const plain = bare ? resolveAddress(`http://${trimmed.replace(/\/+$/, '')}`, deps) : null
  let result = await secure
  if (!result.found && result.offline && plain) result = await plain
  if (deps.signal?.aborted) throw new DiscoveryCancelled()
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
