// The user's signed-in sessions on one server.
import type { ApiClient } from './client'

export type SessionClient = 'web' | 'desktop' | 'mobile'

export interface SessionRecord {
  id: string
  /** "web", "desktop" or "mobile"; anything else is an unknown client. */
  client?: string | null
  browser?: string | null
  /** The app version, optionally with "+" and a build tag. */
  version?: string | null
  os?: string | null
  device?: string | null
  current?: boolean
  createdAt?: string | null
  lastSeenAt?: string | null
}

const SESSIONS_PATH = '/api/v1/auth/sessions'

export async function listSessions(api: ApiClient): Promise<SessionRecord[]> {
  const answer = await api.get<{ sessions?: unknown }>(SESSIONS_PATH)
  return Array.isArray(answer?.sessions) ? answer.sessions as SessionRecord[] : []
}

export function endSession(api: ApiClient, id: string): Promise<unknown> {
  return api.delete(`${SESSIONS_PATH}/${encodeURIComponent(id)}`)
}

export function endOtherSessions(api: ApiClient): Promise<unknown> {
  return api.post(`${SESSIONS_PATH}/revoke-others`)
}
