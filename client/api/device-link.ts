// Letting a phone sign in by scanning a code shown on this device.
import type { ApiClient } from './client'

export interface DeviceLink {
  id: string
  code: string
  /** ISO 8601. */
  expiresAt: string
}

export interface DeviceLinkStatus {
  /** "claimed", "expired", or another value while nobody has claimed it. */
  status: string
  deviceName?: string | null
}

const DEVICE_LINK_PATH = '/api/v1/auth/device-link'

export function createDeviceLink(api: ApiClient): Promise<DeviceLink> {
  return api.post<DeviceLink>(DEVICE_LINK_PATH)
}

export function deviceLinkStatus(api: ApiClient, id: string): Promise<DeviceLinkStatus> {
  return api.get<DeviceLinkStatus>(`${DEVICE_LINK_PATH}/${encodeURIComponent(id)}`)
}

export function decideDeviceLink(api: ApiClient, id: string, decision: 'approve' | 'reject'): Promise<unknown> {
  return api.post(`${DEVICE_LINK_PATH}/${encodeURIComponent(id)}/${decision}`)
}

/** What the phone scans: this client's origin, "/link", and the server and code in the fragment. */
export function deviceLinkText(origin: string, serverUrl: string, code: string): string {
  return `${origin}/link#api=${encodeURIComponent(serverUrl)}&c=${encodeURIComponent(code)}`
}

/** Whole seconds until `expiresAt`, never below 0. */
export function secondsUntil(expiresAt: string, now: number = Date.now()): number {
  const end = Date.parse(expiresAt)
  if (Number.isNaN(end)) return 0
  return Math.max(0, Math.floor((end - now) / 1000))
}
