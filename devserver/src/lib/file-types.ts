// File types that message uploads refuse: programs that run when opened on
// someone else's computer. Both the declared type, the name and the bytes
// are looked at, so renaming a program does not slip it through.

const REFUSED_TYPES = new Set([
  'application/x-msdownload', 'application/x-msdos-program', 'application/x-dosexec', 'application/x-ms-installer',
  'application/x-msi', 'application/vnd.microsoft.portable-executable', 'application/x-ms-shortcut',
  'application/x-bat', 'application/x-ms-application',
])

const REFUSED_EXTENSIONS = new Set(['exe', 'bat', 'cmd', 'com', 'scr', 'pif', 'msi', 'cpl', 'vbs', 'vbe', 'wsf', 'lnk', 'application'])

const MIME_TYPE = /^[a-z0-9][\w.+-]*\/[\w.+-]+$/

// The base type of a declared content type, lower-cased; anything that is
// not a well-formed type counts as unknown bytes.
export function normaliseMimeType(declared: string | null | undefined): string {
  const base = (declared ?? '').split(';')[0]!.trim().toLowerCase()
  return MIME_TYPE.test(base) ? base : 'application/octet-stream'
}

// A Windows program: "MZ", and at the offset stored at 0x3C the "PE\0\0" header.
export function isWindowsProgram(head: Buffer): boolean {
  if (head.length < 0x40 || head[0] !== 0x4d || head[1] !== 0x5a) return false
  const at = head.readUInt32LE(0x3c)
  return at + 4 <= head.length && head.readUInt32BE(at) === 0x50450000
}

// Why the file is refused, or null. `head` is the file's first bytes when known.
export function refusedFileType(filename: string, mimeType: string, head?: Buffer): string | null {
  const extension = /\.([^./\\]+)$/.exec(filename.trim())?.[1]?.toLowerCase()
  if (REFUSED_TYPES.has(mimeType)) return `This file type is not allowed (${mimeType})`
  if (extension !== undefined && REFUSED_EXTENSIONS.has(extension)) return `This file type is not allowed (.${extension})`
  if (head && isWindowsProgram(head)) return 'This file type is not allowed (a Windows program)'
  return null
}
