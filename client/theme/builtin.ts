// The built-in themes. The default theme's palettes ship with the app's first chunk; the other
// themes' palettes load on first use, so a start with the default theme does not carry them.
import { DEFAULT_DARK, DEFAULT_LIGHT } from './default-palettes'
import type { Palette, Theme } from './palette'

type Palettes = typeof import('./palettes')

interface BuiltInEntry {
  name: string
  label: string
  labelKey: string
  preview: [sidebar: string, content: string, accent: string]
  palettes: (p: Palettes) => [dark: Palette, light: Palette]
}

/** In the order the theme grid shows them. */
const ENTRIES: readonly BuiltInEntry[] = [
  { name: 'default', label: 'Default', labelKey: 'preferences.themes.default', preview: ['#1A1B2E', '#1E1F2E', '#6366F1'], palettes: () => [DEFAULT_DARK, DEFAULT_LIGHT] },
  { name: 'tokyo-night', label: 'Tokyo Night', labelKey: 'preferences.themes.tokyoNight', preview: ['#16161e', '#1a1b26', '#3d59a1'], palettes: p => [p.TOKYO_NIGHT_DARK, p.TOKYO_NIGHT_LIGHT] },
  { name: 'dracula', label: 'Dracula', labelKey: 'preferences.themes.dracula', preview: ['#21222C', '#282A36', '#BD93F9'], palettes: p => [p.DRACULA_DARK, p.DRACULA_LIGHT] },
  { name: 'coffee', label: 'Coffee', labelKey: 'preferences.themes.coffee', preview: ['#292C3C', '#303446', '#CA9EE6'], palettes: p => [p.COFFEE_DARK, p.COFFEE_LIGHT] },
  // Dim darkens the default theme only: its light palette is the default one.
  { name: 'dim', label: 'Dim', labelKey: 'preferences.themes.dim', preview: ['#1D1D21', '#26272E', '#5B5FE0'], palettes: p => [p.DIM_DARK, DEFAULT_LIGHT] },
  { name: 'things', label: 'Things', labelKey: 'preferences.themes.things', preview: ['#181C20', '#1C2127', '#79A9EC'], palettes: p => [p.THINGS_DARK, p.THINGS_LIGHT] },
  { name: 'anuppuccin', label: 'AnuPpuccin', labelKey: 'preferences.themes.anuppuccin', preview: ['#181825', '#1E1E2E', '#F5E0DC'], palettes: p => [p.ANUPPUCCIN_DARK, p.ANUPPUCCIN_LIGHT] },
  { name: 'typewriter', label: 'Typewriter', labelKey: 'preferences.themes.typewriter', preview: ['#3A342E', '#262626', '#6DB478'], palettes: p => [p.TYPEWRITER_DARK, p.TYPEWRITER_LIGHT] },
  { name: 'sanctum', label: 'Sanctum', labelKey: 'preferences.themes.sanctum', preview: ['#1C1C1B', '#161616', '#669961'], palettes: p => [p.SANCTUM_DARK, p.SANCTUM_LIGHT] },
]

export const DEFAULT_THEME_NAME = 'default'

/** The built-in theme names in grid order; known without loading any palette. */
export const BUILT_IN_THEME_NAMES: readonly string[] = Object.freeze(ENTRIES.map(entry => entry.name))

export function isBuiltInThemeName(name: unknown): name is string {
  return typeof name === 'string' && BUILT_IN_THEME_NAMES.includes(name)
}

function toTheme(entry: BuiltInEntry, palettes: Palettes | null): Theme {
  const [dark, light] = entry.palettes(palettes as Palettes)
  const [sidebar, content, accent] = entry.preview
  return Object.freeze({
    name: entry.name,
    label: entry.label,
    labelKey: entry.labelKey,
    dark: Object.freeze(dark),
    light: Object.freeze(light),
    preview: Object.freeze({ sidebar, content, accent }),
    isCustom: false,
  })
}

const DEFAULT_THEME = toTheme(ENTRIES[0]!, null)

let loaded: readonly Theme[] | null = null
let loading: Promise<readonly Theme[]> | null = null

/**
 * A built-in theme whose palettes are at hand: the default theme always, the others once
 * `loadBuiltInThemes` has settled. Undefined for any other name.
 */
export function getBuiltInTheme(name: string): Theme | undefined {
  if (name === DEFAULT_THEME_NAME) return DEFAULT_THEME
  return loaded?.find(theme => theme.name === name)
}

/** Every built-in theme in grid order with its palettes; the first call loads them. A failed load may be retried. */
export function loadBuiltInThemes(): Promise<readonly Theme[]> {
  loading ??= import('./palettes').then(
    (palettes) => {
      loaded = Object.freeze(ENTRIES.map((entry, index) => index === 0 ? DEFAULT_THEME : toTheme(entry, palettes)))
      return loaded
    },
    (error: unknown) => {
      loading = null
      throw error
    },
  )
  return loading
}
