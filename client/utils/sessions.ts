// How a signed-in session is described in the sessions list.
import type { SessionRecord } from '../api/sessions'

export type SessionIcon = 'browser' | 'desktop' | 'phone' | 'unknown'

export interface CatalogText {
  key: string
  params?: Record<string, string | number>
}

/** "0.2.26+abc" reads "0.2.26 (abc)"; a version without a build tag stays as it is. */
export function formatSessionVersion(version: string): string {
  const plus = version.indexOf('+')
  if (plus < 0) return version
  const base = version.slice(0, plus)
  const tag = version.slice(plus + 1)
  return tag ? `${base} (${tag})` : base
}

const known = (value: string | null | undefined): value is string => typeof value === 'string' && value.trim() !== ''

export function sessionIcon(session: SessionRecord): SessionIcon {
  if (session.client === 'web') return 'browser'
  if (session.client === 'desktop') return 'desktop'
  if (session.client === 'mobile') return 'phone'
  return 'unknown'
}

export function sessionLabel(session: SessionRecord): CatalogText {
  switch (session.client) {
    case 'web':
      return known(session.browser)
        ? { key: 'sessions.client.webBrowser', params: { browser: session.browser } }
        : { key: 'sessions.client.web' }
    case 'desktop':
    case 'mobile': {
      const kind = session.client
      return known(session.version)
        ? { key: `sessions.client.${kind}Version`, params: { version: formatSessionVersion(session.version) } }
        : { key: `sessions.client.${kind}` }
    }
    default:
      return { key: 'sessions.client.unknown' }
  }
}

/** Apps old enough not to report their version say so. */
export function lacksVersion(session: SessionRecord): boolean {
  return (session.client === 'desktop' || session.client === 'mobile') && !known(session.version)
}

/** "OS · device", leaving out what is unknown. */
export function sessionPlace(session: SessionRecord): string {
  return [session.os, session.device].filter(known).join(' · ')
}
