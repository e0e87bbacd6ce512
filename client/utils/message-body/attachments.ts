// Attachment addresses, sizes and the groups the grid draws.
import type { Attachment } from '../../api/messages'

export function attachmentUrl(url: string, serverUrl: string): string {
  if (/^(?:https?:|blob:|data:)/i.test(url)) return url
  return serverUrl.replace(/\/+$/, '') + (url.startsWith('/') ? url : `/${url}`)
}

export function downloadUrl(url: string): string {
  if (/^(?:blob:|data:)/i.test(url)) return url
  return url + (url.includes('?') ? '&' : '?') + 'download=1'
}

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.round(bytes || 0))} B`
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / 1048576).toFixed(1)} MB`
}

export const isImage = (a: Attachment) => a.mimeType?.startsWith('image/')
export const isVideo = (a: Attachment) => a.mimeType?.startsWith('video/')
export const isPdf = (a: Attachment) => a.mimeType === 'application/pdf'
export const isAudio = (a: Attachment) => a.mimeType?.startsWith('audio/')
export const isMidi = (a: Attachment) => a.mimeType === 'audio/midi' || a.mimeType === 'audio/x-midi'

export interface AttachmentGroups {
  images: Attachment[]
  videos: Attachment[]
  pdfs: Attachment[]
  audio: Attachment[]
  files: Attachment[]
}

export function groupAttachments(list: readonly Attachment[]): AttachmentGroups {
  const groups: AttachmentGroups = { images: [], videos: [], pdfs: [], audio: [], files: [] }
  for (const a of list) {
    if (isImage(a)) groups.images.push(a)
    else if (isVideo(a)) groups.videos.push(a)
    else if (isPdf(a)) groups.pdfs.push(a)
    else if (isAudio(a)) groups.audio.push(a)
    else groups.files.push(a)
  }
  return groups
}

export type FileKind = 'video' | 'audio' | 'document' | 'spreadsheet' | 'image' | 'archive' | 'file'

export function fileKind(a: Pick<Attachment, 'mimeType' | 'filename'>): FileKind {
  const type = (a.mimeType ?? '').toLowerCase()
  if (type.startsWith('video/')) return 'video'
  if (type.startsWith('audio/')) return 'audio'
  if (type.startsWith('image/')) return 'image'
  if (/sheet|excel|csv/.test(type)) return 'spreadsheet'
  if (/pdf|word|document/.test(type)) return 'document'
  if (/zip|rar|7z|tar/.test(type)) return 'archive'
  return 'file'
}
