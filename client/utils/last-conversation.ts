// The conversation last opened per server and workspace ("korvaz:last-conversation": a JSON
// object of server URL + "|" + workspace id → conversation id). Unreadable entries count as empty.
import { StorageKeys, readJson, writeJson } from './storage-keys'

const entryKey = (serverUrl: string, workspaceId: string) => `${serverUrl}|${workspaceId}`

function readAll(storage?: Storage): Record<string, string> {
  const value = readJson<unknown>(StorageKeys.lastConversation, {}, storage)
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Record<string, string> : {}
}

export function readLastConversation(serverUrl: string, workspaceId: string, storage?: Storage): string | null {
  const id = readAll(storage)[entryKey(serverUrl, workspaceId)]
  return typeof id === 'string' && id ? id : null
}

/** Written only when it changes; storage failures are ignored. */
export function writeLastConversation(serverUrl: string, workspaceId: string, conversationId: string, storage?: Storage): void {
  const all = readAll(storage)
  const key = entryKey(serverUrl, workspaceId)
  if (all[key] === conversationId) return
  all[key] = conversationId
  writeJson(StorageKeys.lastConversation, all, storage)
}
