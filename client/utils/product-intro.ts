// Channels whose type introduction the user has seen ("korvaz:productIntroSeen:" + server URL),
// newest last, at most 500.
import { StorageKeys, readJson, writeJson } from './storage-keys'

export const PRODUCT_INTRO_LIMIT = 500

export function readIntroSeen(serverUrl: string, storage?: Storage): string[] {
  const value = readJson<unknown>(StorageKeys.productIntroSeen(serverUrl), [], storage)
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : []
}

export function markIntroSeen(serverUrl: string, conversationId: string, storage?: Storage): void {
  const list = readIntroSeen(serverUrl, storage).filter(id => id !== conversationId)
  list.push(conversationId)
  writeJson(StorageKeys.productIntroSeen(serverUrl), list.slice(-PRODUCT_INTRO_LIMIT), storage)
}

export interface IntroVisit {
  /** The channel has a plugin type. */
  typed: boolean
  ownedByUser: boolean
  /** The visit came from a link to a message or thread. */
  fromMessageLink: boolean
  windowWidth: number
  seen: boolean
}

/** Whether to open the information panel at the sheet, and whether to remember the visit. */
export function introDecision(v: IntroVisit): { open: boolean, record: boolean } {
  if (!v.typed || v.seen) return { open: false, record: false }
  if (v.ownedByUser) return { open: false, record: true }
  if (v.fromMessageLink || v.windowWidth < 1100) return { open: false, record: false }
  return { open: true, record: true }
}
