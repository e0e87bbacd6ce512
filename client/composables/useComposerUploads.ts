// The composer's pending files: each uploads as soon as it is added (several at once), small
// ones in one request, big ones in ordered chunks read slice by slice, so a file is never read
// whole. Every start of an upload is an attempt; an answer that belongs to an attempt that was
// retried or removed meanwhile changes nothing.
import { computed, effectScope, reactive, type EffectScope } from 'vue'
import type { ApiClient } from '../api/client'
import { isApiError } from '../api/errors'
import { uploadsApi } from '../api/uploads'
import type { ComposerUploads, PendingFile, UploadErrorKind } from '../utils/composer-types'

/** Simple-upload threshold and chunk size. */
export const CHUNK_SIZE = 2 * 1024 * 1024
/** Bytes looked at to decide whether a script-like file is text. */
export const SNIFF_BYTES = 8192

// Types a server would likely refuse although the file is only text.
const TEXT_LIKE_TYPES = new Set([
  '', 'application/octet-stream', 'application/x-sh', 'application/x-shellscript', 'application/sql',
  'application/x-sql', 'application/javascript', 'application/x-javascript', 'application/x-httpd-php',
  'application/toml', 'application/x-perl', 'application/x-ruby',
])

export const UPLOAD_FAILED = 'Upload failed'

/** An attachment a draft remembers. */
export interface DraftAttachment {
  attachmentId: string
  name: string
  size: number
  mimeType: string
}

export interface ComposerUploadsDeps {
  api: () => ApiClient | null
  conversationId: () => string | null
  /** Where a restored image is shown from. */
  attachmentPreview?: (attachmentId: string) => string
  createObjectUrl?: (file: File) => string
  revokeObjectUrl?: (url: string) => void
  uuid?: () => string
}

export interface ComposerUploadsState extends ComposerUploads {
  /** Answers the new files' ids. */
  add(files: File[]): string[]
  retry(id: string): void
  remove(id: string): void
  /** Drops every file (after a successful send). */
  clear(): void
  /** Lists a draft's attachments as completed files. */
  restore(attachments: readonly DraftAttachment[]): void
  /** Attachment ids of the completed files, in list order. */
  readonly completedIds: string[]
  readonly completedAttachments: DraftAttachment[]
  /** Cancels what is in flight and releases previews (the composer goes away). */
  dispose(): void
}

export function classifyUploadError(text: string | null): UploadErrorKind {
  const lower = (text ?? '').toLowerCase()
  if (lower.includes('not allowed')) return 'type'
  if (lower.includes('exceeds') || lower.includes('too large')) return 'size'
  return 'other'
}

export function uploadErrorText(error: unknown): string {
  if (isApiError(error)) return error.error || error.message || UPLOAD_FAILED
  if (error instanceof Error && error.message) return error.message
  return UPLOAD_FAILED
}

const hasPreview = (mimeType: string) => mimeType.startsWith('image/') || mimeType.startsWith('video/')

/**
 * The type a chunked upload declares: script-like types (or none) become "text/plain" when the
 * start of the file is text, so the server takes them as such.
 */
export async function declaredType(file: Blob, mimeType: string): Promise<string> {
  if (!TEXT_LIKE_TYPES.has(file.type)) return mimeType
  const bytes = new Uint8Array(await file.slice(0, SNIFF_BYTES).arrayBuffer())
  if (bytes.includes(0)) return mimeType
  try {
    // Streaming: a character cut in two at the end of the sample is no decoding error.
    new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: true })
    return 'text/plain'
  }
  catch {
    return mimeType
  }
}

class Orphaned extends Error {}

export function useComposerUploads(deps: ComposerUploadsDeps): ComposerUploadsState {
  const createUrl = deps.createObjectUrl ?? (f => URL.createObjectURL(f))
  const revokeUrl = deps.revokeObjectUrl ?? (u => URL.revokeObjectURL(u))
  const uuid = deps.uuid ?? (() => crypto.randomUUID())
  const files = reactive<PendingFile[]>([])
  // The current attempt of each file, and how to cancel its request.
  const attempts = new Map<string, { token: symbol, abort: AbortController }>()
  const ownUrls = new Set<string>()

  const find = (id: string) => files.find(f => f.id === id)

  function release(f: PendingFile) {
    attempts.get(f.id)?.abort.abort()
    attempts.delete(f.id)
    if (f.previewUrl && ownUrls.delete(f.previewUrl)) revokeUrl(f.previewUrl)
  }

  async function run(id: string) {
    const f = find(id)
    if (!f?.file) return
    attempts.get(id)?.abort.abort()
    const token = Symbol(id)
    const abort = new AbortController()
    attempts.set(id, { token, abort })
    // Changes only while this attempt is still the file's current one.
    const update = (changes: Partial<PendingFile>) => {
      if (attempts.get(id)?.token !== token) throw new Orphaned()
      const current = find(id)
      if (!current) throw new Orphaned()
      Object.assign(current, changes)
    }
    update({ status: 'uploading', progress: 0, error: null, errorKind: null, attachmentId: null })
    const file = f.file
    try {
      const api = deps.api()
      if (!api) throw new Error('No API client')
      const conversationId = deps.conversationId()
      if (!conversationId) throw new Error('No conversation')
      let attachmentId: string
      if (file.size < CHUNK_SIZE) {
        update({ progress: 10 })
        attachmentId = await uploadsApi.simple(api, conversationId, file, { signal: abort.signal })
      }
      else {
        const totalChunks = Math.ceil(file.size / CHUNK_SIZE)
        const mimeType = await declaredType(file, f.mimeType)
        update({})
        attachmentId = await uploadsApi.start(api, conversationId, { filename: f.name, mimeType, totalSize: file.size, totalChunks })
        update({ progress: 5 })
        for (let i = 0; i < totalChunks; i++) {
          const chunk = file.slice(i * CHUNK_SIZE, Math.min(file.size, (i + 1) * CHUNK_SIZE))
          await uploadsApi.chunk(api, attachmentId, i, chunk, { signal: abort.signal })
          update({ progress: Math.round(5 + ((i + 1) / totalChunks) * 95) })
        }
      }
      update({ status: 'completed', progress: 100, attachmentId })
      attempts.delete(id)
    }
    catch (error) {
      if (error instanceof Orphaned) return
      const text = uploadErrorText(error)
      try {
        update({ status: 'failed', error: text, errorKind: classifyUploadError(text) })
        attempts.delete(id)
      }
      catch {
        // Retried or removed meanwhile: the failure belongs to nobody.
      }
    }
  }

  function add(list: File[]): string[] {
    const ids: string[] = []
    for (const file of list) {
      const mimeType = file.type || 'application/octet-stream'
      let previewUrl: string | null = null
      if (hasPreview(mimeType)) {
        previewUrl = createUrl(file)
        ownUrls.add(previewUrl)
      }
      const id = uuid()
      files.push({
        id, file, name: file.name, size: file.size, mimeType,
        progress: 0, status: 'uploading', previewUrl, attachmentId: null, error: null, errorKind: null,
      })
      ids.push(id)
      void run(id)
    }
    return ids
  }

  function remove(id: string) {
    const at = files.findIndex(f => f.id === id)
    if (at < 0) return
    release(files[at]!)
    files.splice(at, 1)
  }

  function clear() {
    for (const f of files) release(f)
    files.splice(0, files.length)
  }

  function restore(attachments: readonly DraftAttachment[]) {
    for (const a of attachments) {
      const id = `restored-${a.attachmentId}`
      if (files.some(f => f.attachmentId === a.attachmentId)) continue
      const image = a.mimeType.startsWith('image/')
      files.push({
        id, file: null, name: a.name, size: a.size, mimeType: a.mimeType, progress: 100, status: 'completed',
        previewUrl: image && deps.attachmentPreview ? deps.attachmentPreview(a.attachmentId) : null,
        attachmentId: a.attachmentId, error: null, errorKind: null,
      })
    }
  }

  const hasFiles = computed(() => files.length > 0)
  const allCompleted = computed(() => files.every(f => f.status === 'completed'))
  const completed = computed(() => files.filter(f => f.status === 'completed' && f.attachmentId))

  return reactive({
    files,
    add,
    hasFiles,
    allCompleted,
    retry: (id: string) => void run(id),
    remove,
    clear,
    restore,
    completedIds: computed(() => completed.value.map(f => f.attachmentId!)),
    completedAttachments: computed(() => completed.value.map(f => ({ attachmentId: f.attachmentId!, name: f.name, size: f.size, mimeType: f.mimeType }))),
    dispose: clear,
  }) as ComposerUploadsState
}

// A composer goes away when the user switches conversations; its files (uploads still on their
// way among them) wait here for the user to come back, per server, user and draft key.
const kept = new Map<string, { uploads: ComposerUploadsState, scope: EffectScope }>()

/** The pending files of one composer: the kept ones, else new (outliving the component). */
export function keptComposerUploads(key: string, create: () => ComposerUploadsState): ComposerUploadsState {
  let entry = kept.get(key)
  if (!entry) {
    const scope = effectScope(true)
    entry = { uploads: scope.run(create)!, scope }
    kept.set(key, entry)
  }
  return entry.uploads
}

/** The composer went away: files still listed are kept, an empty list is let go. */
export function leaveComposerUploads(key: string): void {
  const entry = kept.get(key)
  if (!entry || entry.uploads.hasFiles) return
  kept.delete(key)
  entry.uploads.dispose()
  entry.scope.stop()
}

export function resetKeptComposerUploadsForTests(): void {
  for (const entry of kept.values()) {
    entry.uploads.dispose()
    entry.scope.stop()
  }
  kept.clear()
}
