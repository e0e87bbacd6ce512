export type BodyFormat = 'markdown' | 'plain'
export type UploadStatus = 'uploading' | 'completed' | 'failed'
export type UploadErrorKind = 'type' | 'size' | 'other'
export interface PendingFile {
  id: string
  file: File | null
  name: string
  size: number
  mimeType: string
  progress: number
  status: UploadStatus
  previewUrl: string | null
  attachmentId: string | null
  error: string | null
  errorKind: UploadErrorKind | null
}
/** The wrapper's upload state, handed to the editor as a prop (reactive object). */
export interface ComposerUploads {
  readonly files: readonly PendingFile[]
  /** Adds files as uploads (they start at once). */
  add(files: File[]): void
  /** True when at least one file is listed. */
  readonly hasFiles: boolean
  /** True when every listed file completed (also when none). */
  readonly allCompleted: boolean
}
export interface GifItem { id: string, url: string, preview: string, width: number, height: number }
export interface SendPayload { content: string, format: BodyFormat }
/** A composer's text while empty: a catalog key, with `name` for its {channel}. */
export interface ComposerPlaceholder { key: string, name?: string }
