// Files handed over by the desktop host (dropped on the window, copied to the clipboard) arrive
// as JSON text: a list of { name, mimeType, data } with the bytes in base64.

interface HostFile {
  name?: unknown
  mimeType?: unknown
  data?: unknown
}

function decodeBase64(data: string): Uint8Array<ArrayBuffer> {
  const binary = atob(data)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** The files in the host's answer; an empty or unreadable answer, or a broken item, gives none. */
export function filesFromHost(json: string | null | undefined): File[] {
  if (!json) return []
  let list: unknown
  try {
    list = JSON.parse(json)
  }
  catch {
    return []
  }
  if (!Array.isArray(list)) return []
  const files: File[] = []
  for (const item of list as HostFile[]) {
    if (!item || typeof item.name !== 'string' || typeof item.data !== 'string') continue
    try {
      const type = typeof item.mimeType === 'string' ? item.mimeType : ''
      files.push(new File([decodeBase64(item.data)], item.name, { type }))
    }
    catch {
      // Not base64: that item is skipped, the others still come.
    }
  }
  return files
}
