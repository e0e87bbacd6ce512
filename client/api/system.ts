// The system status family: the unauthenticated document every server serves.
import type { ApiClient } from './client'
import type { Branding, ChannelPattern, DefaultAvatar } from '../utils/servers'

export const SYSTEM_STATUS_PATH = '/api/v1/system/status'

/** The members the client reads; a string `apiVersion` marks a reachable API. */
export interface SystemStatus {
  apiVersion: string
  appName?: string
  frontendUrl?: string
  appUrl?: string
  version?: string
  minClientVersion?: string
  features?: string[]
  allowRegistration?: boolean
  setupCompleted?: boolean
  maintenanceMode?: boolean
  maintenanceMessage?: string | null
  wsPort?: number
  wsUrl?: string | null
  branding?: Branding | null
  defaultAvatar?: DefaultAvatar | null
  channelPattern?: ChannelPattern | null
}

export function isSystemStatus(value: unknown): value is SystemStatus {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    && typeof (value as { apiVersion?: unknown }).apiVersion === 'string'
}

/** The status document through a server's API client (sign-in and registration pages read it on every visit). */
export function fetchSystemStatus(client: ApiClient): Promise<SystemStatus> {
  return client.get<SystemStatus>(SYSTEM_STATUS_PATH)
}
