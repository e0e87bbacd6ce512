// The style variables a theme sets, and the shapes that carry them.

/** Every palette variable, in the order palettes list them. */
export const PALETTE_VARIABLES = [
  '--color-bg-base',
  '--color-bg-surface',
  '--color-bg-surface-hover',
  '--color-bg-surface-active',
  '--color-bg-elevated',
  '--color-bg-overlay',
  '--color-bg-input',
  '--color-bg-sidebar',
  '--color-bg-workspace-bar',
  '--color-bg-topbar',
  '--color-text-primary',
  '--color-text-secondary',
  '--color-text-tertiary',
  '--color-text-muted',
  '--color-text-inverse',
  '--color-text-link',
  '--color-text-on-accent',
  '--color-border-default',
  '--color-border-subtle',
  '--color-border-strong',
  '--color-accent-primary',
  '--color-accent-primary-hover',
  '--color-accent-primary-text',
  '--color-accent-success',
  '--color-accent-warning',
  '--color-accent-danger',
  '--color-accent-danger-hover',
  '--color-accent-info',
  '--color-status-online',
  '--color-status-away',
  '--color-status-busy',
  '--color-status-dnd',
  '--color-status-offline',
  '--color-scrollbar-track',
  '--color-scrollbar-thumb',
  '--color-scrollbar-thumb-hover',
] as const

export type PaletteVariable = typeof PALETTE_VARIABLES[number]

/** Variable name → CSS value. Custom palettes may carry fewer or more entries (such as the mention colour). */
export type Palette = Record<string, string>

/** A complete palette of a built-in theme. */
export type FullPalette = Record<PaletteVariable, string>

export type ThemeMode = 'light' | 'dark' | 'system'
export type EffectiveMode = 'light' | 'dark'

export const THEME_MODES: readonly ThemeMode[] = ['light', 'dark', 'system']

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === 'light' || value === 'dark' || value === 'system'
}

export const MENTION_VARIABLE = '--color-accent-mention'

/** The mention colour of a mode, for palettes that carry none. */
export const MENTION_COLORS: Record<EffectiveMode, string> = {
  dark: '#F59E0B',
  light: '#B45309',
}

export interface ThemePreview {
  sidebar: string
  content: string
  accent: string
}

export interface Theme {
  name: string
  /** Display name; for built-in themes the English text of `labelKey`. */
  label: string
  /** Catalog key of the label; empty for custom themes. */
  labelKey: string
  dark: Palette
  light: Palette
  preview: ThemePreview
  isCustom: boolean
}
