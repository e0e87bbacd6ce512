// The user's most used emoji, for the picker's "Frequently used" row: emoji (or ":name:") →
// count and last use, at most 100 entries, the most used (then most recent) kept.
import { StorageKeys, readJson, writeJson } from './storage-keys'

export interface EmojiUse { count: number, lastUsedAt: number }

const MAX_ENTRIES = 100

function readUsage(storage?: Storage): Record<string, EmojiUse> {
  const raw = readJson<unknown>(StorageKeys.emojiUsage, {}, storage)
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return {}
  const usage: Record<string, EmojiUse> = {}
  for (const [emoji, value] of Object.entries(raw as Record<string, unknown>)) {
    const use = value as Partial<EmojiUse> | null
    if (use && Number.isFinite(use.count) && Number.isFinite(use.lastUsedAt)) usage[emoji] = { count: use.count!, lastUsedAt: use.lastUsedAt! }
  }
  return usage
}

const byUse = ([, a]: [string, EmojiUse], [, b]: [string, EmojiUse]) => b.count - a.count || b.lastUsedAt - a.lastUsedAt

export function recordEmojiUse(emoji: string, now = Date.now(), storage?: Storage): void {
  const usage = readUsage(storage)
  const previous = usage[emoji]
  usage[emoji] = { count: (previous?.count ?? 0) + 1, lastUsedAt: now }
  const kept = Object.entries(usage).sort(byUse).slice(0, MAX_ENTRIES)
  writeJson(StorageKeys.emojiUsage, Object.fromEntries(kept), storage)
}

/** The most used emoji first. */
export function frequentEmoji(limit = 24, storage?: Storage): string[] {
  return Object.entries(readUsage(storage)).sort(byUse).slice(0, limit).map(([emoji]) => emoji)
}
