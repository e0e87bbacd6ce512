// Custom themes and their file form (storage element, export and import format).
import { isHexColor } from '../utils/color'
import { previewFromPalette, seedColorsFromPalette, type SeedColors } from './derive'
import type { EffectiveMode, Palette, Theme, ThemePreview } from './palette'

export interface ThemeFile {
  version: 1
  name: string
  /** The mode of the filled palette. */
  mode: EffectiveMode
  seedColors: SeedColors
  tokens: Palette
  preview: ThemePreview
}

export type ThemeImportError = 'invalidJson' | 'invalidVersion' | 'invalidFormat' | 'nameExists'

export type ThemeImportResult = { ok: true, theme: Theme } | { ok: false, error: ThemeImportError }

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const hasEntries = (palette: Palette | undefined) => !!palette && Object.keys(palette).length > 0

/** A custom theme with one palette filled, the other empty. */
export function createCustomTheme(name: string, mode: EffectiveMode, tokens: Palette, preview: ThemePreview = previewFromPalette(tokens)): Theme {
  return {
    name,
    label: name,
    labelKey: '',
    dark: mode === 'dark' ? { ...tokens } : {},
    light: mode === 'light' ? { ...tokens } : {},
    preview: { ...preview },
    isCustom: true,
  }
}

export function themeToFile(theme: Theme): ThemeFile {
  const mode: EffectiveMode = theme.dark['--color-bg-base'] ? 'dark' : 'light'
  const tokens = hasEntries(theme.dark) ? theme.dark : theme.light
  return {
    version: 1,
    name: theme.name,
    mode,
    seedColors: seedColorsFromPalette(tokens),
    tokens: { ...tokens },
    preview: { ...theme.preview },
  }
}

// Only colour variables with text values: a theme file must not reach other style settings.
function readTokens(value: Record<string, unknown>): Palette {
  const tokens: Palette = {}
  for (const [name, colour] of Object.entries(value)) {
    if (name.startsWith('--color-') && typeof colour === 'string') tokens[name] = colour
  }
  return tokens
}

function readPreview(value: Record<string, unknown>, tokens: Palette): ThemePreview {
  const fallback = previewFromPalette(tokens)
  const pick = (key: keyof ThemePreview) => (isHexColor(value[key]) ? value[key] as string : fallback[key])
  return { sidebar: pick('sidebar'), content: pick('content'), accent: pick('accent') }
}

/** A theme file's members checked and turned into a custom theme, or the reason it cannot be one. */
export function themeFromFile(value: unknown): Theme | 'invalidVersion' | 'invalidFormat' {
  if (!isObject(value)) return 'invalidFormat'
  if (value.version !== 1) return 'invalidVersion'
  const { name, tokens, mode, preview } = value
  if (typeof name !== 'string' || !name.trim()) return 'invalidFormat'
  if (!isObject(tokens) || !isObject(preview)) return 'invalidFormat'
  if (mode !== 'dark' && mode !== 'light') return 'invalidFormat'
  const palette = readTokens(tokens)
  return createCustomTheme(name, mode, palette, readPreview(preview, palette))
}

/** Parses an imported theme file; `exists` tells whether a custom theme already has the name. */
export function parseThemeFile(text: string, exists: (name: string) => boolean): ThemeImportResult {
  let value: unknown
  try {
    value = JSON.parse(text)
  }
  catch {
    return { ok: false, error: 'invalidJson' }
  }
  const theme = themeFromFile(value)
  if (typeof theme === 'string') return { ok: false, error: theme }
  if (exists(theme.name)) return { ok: false, error: 'nameExists' }
  return { ok: true, theme }
}

export function themeFileText(theme: Theme): string {
  return JSON.stringify(themeToFile(theme), null, 2)
}

/** "korvaz-theme-" + the name in lower case with each run of white space as "-" + ".json". */
export function themeFileName(name: string): string {
  return `korvaz-theme-${name.toLowerCase().replace(/\s+/g, '-')}.json`
}
