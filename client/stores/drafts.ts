// Unsent drafts, one book per server in local storage (one JSON object keyed by conversation id,
// or "thread:" + parent id for thread replies), so a draft survives a switch and a restart.
// Saving waits for a pause in typing and always lands under the conversation that was edited.
import { shallowRef } from 'vue'
import { StorageKeys, readJson, writeJson } from '../utils/storage-keys'
import type { DraftAttachment } from '../composables/useComposerUploads'
import { defineServerStore } from './server-store'

export const DRAFT_SAVE_DELAY_MS = 1000
const THREAD_PREFIX = 'thread:'

export interface Draft {
  content: string
  plainText: string
  updatedAt: number
  conversationId?: string
  parentMessageId?: string
  attachments?: DraftAttachment[]
}

export interface DraftInput {
  content: string
  plainText: string
  attachments?: readonly DraftAttachment[]
  /** Thread drafts name their conversation (the key names only the parent). */
  conversationId?: string
}

export const threadDraftKey = (parentMessageId: string) => `${THREAD_PREFIX}${parentMessageId}`

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

function validAttachment(a: unknown): a is DraftAttachment {
  return isObject(a) && typeof a.attachmentId === 'string' && typeof a.name === 'string'
    && typeof a.size === 'number' && typeof a.mimeType === 'string'
}

/** The stored book; anything unreadable counts as no draft rather than an error. */
export function readDraftBook(storageKey: string, storage: Storage | undefined = globalThis.localStorage): Record<string, Draft> {
  const raw = readJson<unknown>(storageKey, null, storage)
  if (!isObject(raw)) return {}
  const book: Record<string, Draft> = {}
  for (const [key, value] of Object.entries(raw)) {
    if (!isObject(value) || typeof value.content !== 'string') continue
    const draft: Draft = {
      content: value.content,
      plainText: typeof value.plainText === 'string' ? value.plainText : '',
      updatedAt: typeof value.updatedAt === 'number' ? value.updatedAt : 0,
    }
    if (typeof value.conversationId === 'string') draft.conversationId = value.conversationId
    if (typeof value.parentMessageId === 'string') draft.parentMessageId = value.parentMessageId
    if (Array.isArray(value.attachments)) {
      const attachments = value.attachments.filter(validAttachment)
      if (attachments.length) draft.attachments = attachments
    }
    book[key] = draft
  }
  return book
}

/** The conversation a draft belongs to: its key, or the conversation a thread draft names. */
export function draftConversation(key: string, draft: Draft): string | null {
  if (!key.startsWith(THREAD_PREFIX)) return key
  return draft.conversationId ?? null
}

/** Drafts shown in the sidebar's count: those of conversations the user is in. */
export function countDrafts(book: Record<string, Draft>, conversationIds: Iterable<string>): number {
  const mine = new Set(conversationIds)
  let count = 0
  for (const [key, draft] of Object.entries(book)) {
    const conversation = draftConversation(key, draft)
    if (conversation && mine.has(conversation)) count++
  }
  return count
}

export function createDraftBook(storageKey: string, storage: Storage | undefined = globalThis.localStorage, now: () => number = Date.now) {
  const entries = shallowRef<Record<string, Draft>>(readDraftBook(storageKey, storage))

  function write(next: Record<string, Draft>) {
    entries.value = next
    writeJson(storageKey, next, storage)
  }

  /** Stores the draft, or deletes the entry when it holds no text and no attachments. */
  function save(key: string, input: DraftInput): void {
    const attachments = input.attachments?.length ? input.attachments.map(a => ({ ...a })) : undefined
    if (!input.plainText.trim() && !attachments) {
      remove(key)
      return
    }
    const draft: Draft = { content: input.content, plainText: input.plainText, updatedAt: now() }
    if (key.startsWith(THREAD_PREFIX)) {
      if (input.conversationId) draft.conversationId = input.conversationId
      draft.parentMessageId = key.slice(THREAD_PREFIX.length)
    }
    if (attachments) draft.attachments = attachments
    write({ ...entries.value, [key]: draft })
  }

  function remove(key: string): void {
    if (!(key in entries.value)) return
    const { [key]: _, ...rest } = entries.value
    write(rest)
  }

  return {
    entries,
    get: (key: string): Draft | null => entries.value[key] ?? null,
    save,
    remove,
    count: (conversationIds: Iterable<string>) => countDrafts(entries.value, conversationIds),
  }
}

export type DraftBook = ReturnType<typeof createDraftBook>

/**
 * Saves a pause after the last change, under the key of that change: switching to another
 * conversation meanwhile does not move the text there. A change for another key, `flush` and
 * page unload save what is waiting at once.
 */
export function createDraftSaver(save: (key: string, input: DraftInput) => void, delayMs = DRAFT_SAVE_DELAY_MS) {
  let waiting: { key: string, input: DraftInput } | null = null
  let timer: ReturnType<typeof setTimeout> | undefined

  function flush() {
    clearTimeout(timer)
    timer = undefined
    const job = waiting
    waiting = null
    if (job) save(job.key, job.input)
  }

  function change(key: string, input: DraftInput) {
    if (waiting && waiting.key !== key) flush()
    waiting = { key, input }
    clearTimeout(timer)
    timer = setTimeout(flush, delayMs)
  }

  function cancel() {
    clearTimeout(timer)
    timer = undefined
    waiting = null
  }

  return { change, flush, cancel, pending: () => waiting?.key ?? null }
}

export const useDraftsStore = defineServerStore('drafts', ctx => createDraftBook(StorageKeys.drafts(ctx.serverUrl)))
