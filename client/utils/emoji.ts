// Placeholder until the shared emoji table lands (branch message-bubble owns this file and
// replaces it at merge): a handful of shortcodes so bodies render meanwhile.
const TABLE: Record<string, string> = {
  'wave': '👋', 'thumbsup': '👍', '+1': '👍', 'thumbsdown': '👎', 'heart': '❤️', 'smile': '😄',
  'joy': '😂', 'tada': '🎉', 'fire': '🔥', 'rocket': '🚀', 'eyes': '👀', 'white_check_mark': '✅',
}

export function shortcodeToEmoji(name: string): string | null {
  return TABLE[name.toLowerCase()] ?? null
}
