// The API version this client speaks; servers may ask for a newer one.
export const CLIENT_API_VERSION = '1.0.0'

function parts(version: string): number[] {
  const pieces = String(version ?? '').split('.')
  return [0, 1, 2].map((i) => {
    const piece = pieces[i] ?? ''
    return /^\d+$/.test(piece) ? Number(piece) : 0
  })
}

/** 1, -1 or 0 over the first three dotted parts; missing or non-numeric parts count as 0. */
export function compareVersions(a: string, b: string): 1 | -1 | 0 {
  const left = parts(a)
  const right = parts(b)
  for (let i = 0; i < 3; i++) {
    if (left[i]! > right[i]!) return 1
    if (left[i]! < right[i]!) return -1
  }
  return 0
}
