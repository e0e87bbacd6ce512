// What the client remembers between visits: the last workspace per server and the last
// conversation per workspace. Unreadable values count as empty; failed writes are ignored.
import { StorageKeys, readJson, writeJson } from './storage-keys'

type StringMap = Record<string, string>

function readMap(key: string): StringMap {
  const value = readJson<unknown>(key, {})
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {}
  const out: StringMap = {}
  for (const [k, v] of Object.entries(value)) if (typeof v === 'string') out[k] = v
  return out
}

function writeEntry(key: string, name: string, value: string): void {
  const map = readMap(key)
  if (map[name] === value) return
  map[name] = value
  writeJson(key, map)
}

export function lastWorkspaceSlug(serverUrl: string): string | null {
  return readMap(StorageKeys.lastWorkspace)[serverUrl] ?? null
}

export function rememberWorkspace(serverUrl: string, workspaceSlug: string): void {
  writeEntry(StorageKeys.lastWorkspace, serverUrl, workspaceSlug)
}

const conversationEntry = (serverUrl: string, workspaceId: string) => `${serverUrl}|${workspaceId}`

export function lastConversationId(serverUrl: string, workspaceId: string): string | null {
  return readMap(StorageKeys.lastConversation)[conversationEntry(serverUrl, workspaceId)] ?? null
}

export function rememberConversation(serverUrl: string, workspaceId: string, conversationId: string): void {
  writeEntry(StorageKeys.lastConversation, conversationEntry(serverUrl, workspaceId), conversationId)
}

interface ConversationLike {
  id: string
  type: string
  name?: string | null
  slug?: string | null
}

const byName = (a: ConversationLike, b: ConversationLike) => (a.name ?? '').localeCompare(b.name ?? '')

/**
 * The conversation to open for a workspace: the remembered one if it is still listed, else the
 * first channel by name, else the first group of the list, else the first conversation, else none.
 */
export function pickConversation<T extends ConversationLike>(conversations: readonly T[], rememberedId: string | null): T | null {
  if (rememberedId) {
    const remembered = conversations.find(c => c.id === rememberedId)
    if (remembered) return remembered
  }
  const firstChannel = conversations.filter(c => c.type === 'channel').sort(byName)[0]
  // Only channels are sorted: groups and the rest keep the list's order.
  return firstChannel ?? conversations.find(c => c.type === 'group') ?? conversations[0] ?? null
}

/** The URL segment of a conversation: its slug, else its id. */
export const conversationSegment = (c: ConversationLike) => c.slug || c.id
