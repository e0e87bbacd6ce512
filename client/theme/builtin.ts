import type { Theme } from './palette'
import * as P from './palettes'

function builtIn(name: string, label: string, labelKey: string, dark: Theme['dark'], light: Theme['light'], preview: [string, string, string]): Theme {
  const [sidebar, content, accent] = preview
  return Object.freeze({
    name, label, labelKey,
    dark: Object.freeze(dark),
    light: Object.freeze(light),
    preview: Object.freeze({ sidebar, content, accent }),
    isCustom: false,
  })
}

/** The built-in themes in the order the theme grid shows them. */
export const BUILT_IN_THEMES: readonly Theme[] = Object.freeze([
  builtIn('default', 'Default', 'preferences.themes.default', P.DEFAULT_DARK, P.DEFAULT_LIGHT, ['#1A1B2E', '#1E1F2E', '#6366F1']),
  builtIn('tokyo-night', 'Tokyo Night', 'preferences.themes.tokyoNight', P.TOKYO_NIGHT_DARK, P.TOKYO_NIGHT_LIGHT, ['#16161e', '#1a1b26', '#3d59a1']),
  builtIn('dracula', 'Dracula', 'preferences.themes.dracula', P.DRACULA_DARK, P.DRACULA_LIGHT, ['#21222C', '#282A36', '#BD93F9']),
  builtIn('coffee', 'Coffee', 'preferences.themes.coffee', P.COFFEE_DARK, P.COFFEE_LIGHT, ['#292C3C', '#303446', '#CA9EE6']),
  // Dim darkens the default theme only: its light palette is the default one.
  builtIn('dim', 'Dim', 'preferences.themes.dim', P.DIM_DARK, P.DEFAULT_LIGHT, ['#1D1D21', '#26272E', '#5B5FE0']),
  builtIn('things', 'Things', 'preferences.themes.things', P.THINGS_DARK, P.THINGS_LIGHT, ['#181C20', '#1C2127', '#79A9EC']),
  builtIn('anuppuccin', 'AnuPpuccin', 'preferences.themes.anuppuccin', P.ANUPPUCCIN_DARK, P.ANUPPUCCIN_LIGHT, ['#181825', '#1E1E2E', '#F5E0DC']),
  builtIn('typewriter', 'Typewriter', 'preferences.themes.typewriter', P.TYPEWRITER_DARK, P.TYPEWRITER_LIGHT, ['#3A342E', '#262626', '#6DB478']),
  builtIn('sanctum', 'Sanctum', 'preferences.themes.sanctum', P.SANCTUM_DARK, P.SANCTUM_LIGHT, ['#1C1C1B', '#161616', '#669961']),
])

export const DEFAULT_THEME_NAME = 'default'

export function getBuiltInTheme(name: string): Theme | undefined {
  return BUILT_IN_THEMES.find(theme => theme.name === name)
}
