// Chat fonts, chat font sizes and avatar sizes.
import { readonly, ref } from 'vue'
import { StorageKeys } from './storage-keys'

/** The public web-font service's address: a deployment setting, used nowhere else. */
export const WEB_FONT_SERVICE_URL = 'https://fonts.googleapis.com'

export const CHAT_FONT_LINK_ID = 'korvaz-chat-font'
export const CHAT_FONT_LOCAL_STYLE_ID = 'korvaz-chat-font-local'

export interface ChatFont {
  id: string
  labelKey: string
  /** The CSS family list. */
  family: string
  /** A web font's family name as the service's query spells it. */
  web?: string
  /** A font shipped with the client: the path of its woff2 file. */
  local?: string
}

const font = (id: string, labelKey: string, family: string, source: { web?: string, local?: string } = {}): ChatFont =>
  Object.freeze({ id, labelKey: `preferences.fonts.${labelKey}`, family, ...source })

export const CHAT_FONTS: readonly ChatFont[] = Object.freeze([
  font('system', 'system', 'inherit'),
  font('open-sans', 'openSans', '"Open Sans", system-ui, sans-serif', { web: 'Open+Sans' }),
  font('noto-sans', 'notoSans', '"Noto Sans", system-ui, sans-serif', { web: 'Noto+Sans' }),
  font('inter', 'inter', '"Inter", system-ui, sans-serif', { web: 'Inter' }),
  font('roboto', 'roboto', '"Roboto", system-ui, sans-serif', { web: 'Roboto' }),
  font('source-sans', 'sourceSans', '"Source Sans 3", system-ui, sans-serif', { web: 'Source+Sans+3' }),
  font('ibm-plex-sans', 'ibmPlexSans', '"IBM Plex Sans", system-ui, sans-serif', { web: 'IBM+Plex+Sans' }),
  font('nunito-sans', 'nunitoSans', '"Nunito Sans", system-ui, sans-serif', { web: 'Nunito+Sans' }),
  font('work-sans', 'workSans', '"Work Sans", system-ui, sans-serif', { web: 'Work+Sans' }),
  font('fira-sans', 'firaSans', '"Fira Sans", system-ui, sans-serif', { web: 'Fira+Sans' }),
  font('rubik', 'rubik', '"Rubik", system-ui, sans-serif', { web: 'Rubik' }),
  font('serif', 'serif', 'Georgia, Cambria, "Times New Roman", serif'),
  font('noto-serif', 'notoSerif', '"Noto Serif", Georgia, serif', { web: 'Noto+Serif' }),
  font('source-serif', 'sourceSerif', '"Source Serif 4", Georgia, serif', { web: 'Source+Serif+4' }),
  font('lora', 'lora', '"Lora", Georgia, serif', { web: 'Lora' }),
  font('source-code-pro', 'sourceCodePro', '"Source Code Pro", monospace', { web: 'Source+Code+Pro' }),
  font('jetbrains-mono', 'jetbrainsMono', '"JetBrains Mono", monospace', { web: 'JetBrains+Mono' }),
  font('fira-code', 'firaCode', '"Fira Code", monospace', { web: 'Fira+Code' }),
  font('roboto-mono', 'robotoMono', '"Roboto Mono", monospace', { web: 'Roboto+Mono' }),
  font('ibm-plex-mono', 'ibmPlexMono', '"IBM Plex Mono", monospace', { web: 'IBM+Plex+Mono' }),
  font('ubuntu-mono', 'ubuntuMono', '"Ubuntu Mono", monospace', { web: 'Ubuntu+Mono' }),
  font('inconsolata', 'inconsolata', '"Inconsolata", monospace', { web: 'Inconsolata' }),
  font('space-mono', 'spaceMono', '"Space Mono", monospace', { web: 'Space+Mono' }),
  font('fira-mono', 'firaMono', '"Fira Mono", monospace', { web: 'Fira+Mono' }),
  font('menlo', 'menlo', 'Menlo, Monaco, Consolas, "Courier New", monospace'),
  font('departure-mono', 'departureMono', '"Departure Mono", monospace', { local: '/fonts/departure-mono/DepartureMono-Regular.woff2' }),
])

export const CHAT_FONT_SIZES = Object.freeze({ small: '13px', normal: '14px', large: '15px', larger: '16px' })
export type ChatFontSize = keyof typeof CHAT_FONT_SIZES

export const AVATAR_SIZES = Object.freeze({ small: 24, normal: 32, large: 40, larger: 48, largest: 56 })
export type AvatarSize = keyof typeof AVATAR_SIZES

export function getChatFont(id: string): ChatFont | undefined {
  return CHAT_FONTS.find(f => f.id === id)
}

export function isChatFontId(id: unknown): id is string {
  return typeof id === 'string' && !!getChatFont(id)
}

export function isChatFontSize(id: unknown): id is ChatFontSize {
  return typeof id === 'string' && Object.hasOwn(CHAT_FONT_SIZES, id)
}

export function isAvatarSize(id: unknown): id is AvatarSize {
  return typeof id === 'string' && Object.hasOwn(AVATAR_SIZES, id)
}

/** Pixels of an avatar size; an unknown id counts as "normal". */
export function avatarSizePixels(id: string): number {
  return isAvatarSize(id) ? AVATAR_SIZES[id] : AVATAR_SIZES.normal
}

/** The service's stylesheet for a web font, in the four weights the chat uses. */
export function webFontStylesheetUrl(family: string, serviceUrl = WEB_FONT_SERVICE_URL): string {
  return `${serviceUrl}/css2?family=${family}:wght@400;500;600;700&display=swap`
}

/** The font face of a font shipped with the client: the family's first name, without quotes. */
export function localFontFace(chatFont: ChatFont): string {
  const first = chatFont.family.split(',')[0]!.trim().replace(/^["']|["']$/g, '')
  return `@font-face { font-family: "${first}"; src: url("${chatFont.local}") format("woff2"); font-weight: 400; font-style: normal; font-display: swap; }`
}

const fontId = ref('system')
const fontSizeId = ref<ChatFontSize>('normal')

/** The applied chat font id. */
export const currentFontId = readonly(fontId)
/** The applied chat font size id. */
export const currentFontSizeId = readonly(fontSizeId)

function store(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value)
  }
  catch {
    // The choice is lost at the next start, nothing else.
  }
}

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null
  }
  catch {
    return null
  }
}

function upsert<K extends 'link' | 'style'>(doc: Document, tag: K, id: string): HTMLElementTagNameMap[K] {
  const existing = doc.getElementById(id)
  if (existing?.tagName.toLowerCase() === tag) return existing as HTMLElementTagNameMap[K]
  existing?.remove()
  const element = doc.createElement(tag)
  element.id = id
  doc.head.appendChild(element)
  return element
}

/** Applies a chat font and remembers it; an unknown id means "system". */
export function setChatFont(id: string): void {
  const chosen = getChatFont(id) ?? getChatFont('system')!
  fontId.value = chosen.id
  store(StorageKeys.chatFont, chosen.id)
  const doc = globalThis.document
  if (!doc) return

  if (chosen.web) {
    const link = upsert(doc, 'link', CHAT_FONT_LINK_ID)
    link.rel = 'stylesheet'
    link.href = webFontStylesheetUrl(chosen.web)
  }
  else {
    doc.getElementById(CHAT_FONT_LINK_ID)?.remove()
  }

  if (chosen.local) upsert(doc, 'style', CHAT_FONT_LOCAL_STYLE_ID).textContent = localFontFace(chosen)
  else doc.getElementById(CHAT_FONT_LOCAL_STYLE_ID)?.remove()

  doc.documentElement.style.setProperty('--font-family-chat', chosen.family)
}

/** Applies a chat font size and remembers it; an unknown id means "normal". */
export function setChatFontSize(id: string): void {
  const size: ChatFontSize = isChatFontSize(id) ? id : 'normal'
  fontSizeId.value = size
  store(StorageKeys.chatFontSize, size)
  globalThis.document?.documentElement.style.setProperty('--font-size-chat', CHAT_FONT_SIZES[size])
}

/** Applies the stored chat font and size, falling back to "system" and "normal". */
export function initChatFont(): void {
  setChatFont(read(StorageKeys.chatFont) ?? 'system')
  setChatFontSize(read(StorageKeys.chatFontSize) ?? 'normal')
}
