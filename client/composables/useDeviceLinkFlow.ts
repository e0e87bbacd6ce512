// The desktop side of connecting a phone: create a code, show it, count down, watch for a claim, decide.
import { ref } from 'vue'
import type { ApiClient } from '../api/client'
import { createDeviceLink, decideDeviceLink, deviceLinkStatus, deviceLinkText, secondsUntil } from '../api/device-link'

export type DeviceLinkPhase = 'idle' | 'waiting' | 'claimed' | 'approved' | 'rejected' | 'expired' | 'error'

export const COUNTDOWN_TICK_MS = 1000
export const STATUS_POLL_MS = 2000

export interface DeviceLinkFlowDeps {
  api: ApiClient
  serverUrl: string
  /** This client's own origin. */
  origin: string
  /** Renders the link text as an image URL. */
  renderQr: (text: string) => Promise<string>
}

/** A QR code image 320 pixels wide with a quiet zone of one module, as an SVG data URL. */
export async function renderQrSvg(text: string): Promise<string> {
  const { toString } = await import('qrcode')
  const svg = await toString(text, { type: 'svg', width: 320, margin: 1 })
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`
}

export function createDeviceLinkFlow(deps: DeviceLinkFlowDeps) {
  const phase = ref<DeviceLinkPhase>('idle')
  const qrImage = ref('')
  const secondsLeft = ref(0)
  const deviceName = ref('')
  const deciding = ref(false)

  let linkId: string | null = null
  let countdown: ReturnType<typeof setInterval> | null = null
  let poll: ReturnType<typeof setInterval> | null = null
  let polling = false
  // Bumped by every start and stop, so answers that arrive later are dropped.
  let generation = 0

  function stopTimers(): void {
    if (countdown) clearInterval(countdown)
    if (poll) clearInterval(poll)
    countdown = null
    poll = null
  }

  async function pollOnce(current: number): Promise<void> {
    if (polling || !linkId) return
    polling = true
    try {
      const answer = await deviceLinkStatus(deps.api, linkId)
      if (current !== generation || phase.value !== 'waiting') return
      if (answer?.status === 'claimed') {
        deviceName.value = answer.deviceName ?? ''
        phase.value = 'claimed'
        stopTimers()
      }
      else if (answer?.status === 'expired') {
        phase.value = 'expired'
        stopTimers()
      }
    }
    catch {
      // Keep waiting: the countdown still ends it.
    }
    finally {
      polling = false
    }
  }

  async function start(): Promise<void> {
    stopTimers()
    const current = ++generation
    phase.value = 'waiting'
    qrImage.value = ''
    deviceName.value = ''
    linkId = null
    try {
      const link = await createDeviceLink(deps.api)
      if (current !== generation) return
      const image = await deps.renderQr(deviceLinkText(deps.origin, deps.serverUrl, link.code))
      if (current !== generation) return
      linkId = link.id
      qrImage.value = image
      secondsLeft.value = secondsUntil(link.expiresAt)
    }
    catch {
      if (current === generation) phase.value = 'error'
      return
    }
    countdown = setInterval(() => {
      secondsLeft.value = Math.max(0, secondsLeft.value - 1)
      if (secondsLeft.value === 0 && phase.value === 'waiting') {
        phase.value = 'expired'
        stopTimers()
      }
    }, COUNTDOWN_TICK_MS)
    poll = setInterval(() => void pollOnce(current), STATUS_POLL_MS)
  }

  async function decide(decision: 'approve' | 'reject'): Promise<void> {
    if (!linkId || phase.value !== 'claimed' || deciding.value) return
    stopTimers()
    const current = generation
    deciding.value = true
    try {
      await decideDeviceLink(deps.api, linkId, decision)
      if (current === generation) phase.value = decision === 'approve' ? 'approved' : 'rejected'
    }
    catch {
      if (current === generation) phase.value = 'error'
    }
    finally {
      deciding.value = false
    }
  }

  /** Leaving the panel: no timer and no late answer outlives it. */
  function stop(): void {
    generation++
    stopTimers()
  }

  return {
    phase,
    qrImage,
    secondsLeft,
    deviceName,
    deciding,
    start,
    approve: () => decide('approve'),
    reject: () => decide('reject'),
    stop,
  }
}
