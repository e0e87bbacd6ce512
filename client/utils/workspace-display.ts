// Small display rules shared by the workspace bar, the sidebar and the people directory.

/** A count as a badge shows it: nothing for 0, "99+" above 99, "@" before a mention count. */
export function badgeText(count: number, mention = false): string {
  if (!count || count <= 0) return ''
  const text = count > 99 ? '99+' : String(count)
  return mention ? `@${text}` : text
}

/**
 * Up to two letters for a tile without a picture: the first letters of the first two words, or
 * the first two characters of a one-word name, upper-cased. Code points, so an emoji or a letter
 * outside the basic plane is never cut in half.
 */
export function workspaceInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean)
  if (!words.length) return ''
  const letters = words.length >= 2
    ? [...words[0]!].slice(0, 1).concat([...words[1]!].slice(0, 1))
    : [...words[0]!].slice(0, 2)
  return letters.join('').toLocaleUpperCase()
}

/** A hue (0..359) chosen from the name, so a workspace keeps its colour everywhere. */
export function nameHue(name: string): number {
  let hash = 0
  for (const ch of name) hash = (hash * 31 + ch.codePointAt(0)!) >>> 0
  return hash % 360
}

/** "user" is an older spelling of "member". */
export function displayRole(role: string | null | undefined): 'owner' | 'admin' | 'member' | 'guest' | null {
  if (!role) return null
  if (role === 'user') return 'member'
  return role === 'owner' || role === 'admin' || role === 'member' || role === 'guest' ? role : null
}
