// The theme engine's public face: the engine, the registry, derivation and theme files.
export { BUILT_IN_THEME_NAMES, DEFAULT_THEME_NAME, getBuiltInTheme, isBuiltInThemeName, loadBuiltInThemes } from './builtin'
export { repairContrast } from './contrast'
export {
  createCustomTheme,
  parseThemeFile,
  themeFileName,
  themeFileText,
  themeToFile,
  type ThemeFile,
  type ThemeImportError,
  type ThemeImportResult,
} from './custom'
export { DEFAULT_SEED_COLORS, derivePalette, previewFromPalette, seedColorsFromPalette, type SeedColors } from './derive'
export { createThemeEngine, paletteForMode, themeVariables, useTheme, type ThemeEngine, type ThemeEnvironment } from './engine'
export {
  isThemeMode,
  MENTION_COLORS,
  MENTION_VARIABLE,
  PALETTE_VARIABLES,
  THEME_MODES,
  type EffectiveMode,
  type Palette,
  type PaletteVariable,
  type Theme,
  type ThemeMode,
  type ThemePreview,
} from './palette'
