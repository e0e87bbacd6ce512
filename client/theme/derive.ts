import { darkenColor, lightenColor, mixColors, readableTextOn } from '../utils/color'
import { repairContrast } from './contrast'
import { MENTION_COLORS, MENTION_VARIABLE, type EffectiveMode, type Palette, type ThemePreview } from './palette'

/** The six colours a custom theme is designed from. */
export interface SeedColors {
  bgBase: string
  bgSidebar: string
  textPrimary: string
  accentPrimary: string
  accentDanger: string
  /** The colour of mentions of the user; the mode's mention colour when absent. */
  mentionSelf?: string
}

export const DEFAULT_SEED_COLORS: Readonly<Required<Omit<SeedColors, 'mentionSelf'>>> = {
  bgBase: '#1E1F2E',
  bgSidebar: '#1A1B2E',
  textPrimary: '#E4E4E7',
  accentPrimary: '#6366F1',
  accentDanger: '#EF4444',
}

const SEED_VARIABLES = {
  bgBase: '--color-bg-base',
  bgSidebar: '--color-bg-sidebar',
  textPrimary: '--color-text-primary',
  accentPrimary: '--color-accent-primary',
  accentDanger: '--color-accent-danger',
} as const

/** Reads the seeds back from a palette, with the default seeds for missing entries. */
export function seedColorsFromPalette(palette: Palette): SeedColors {
  const seeds: SeedColors = { ...DEFAULT_SEED_COLORS }
  for (const [seed, variable] of Object.entries(SEED_VARIABLES) as [keyof typeof SEED_VARIABLES, string][]) {
    const value = palette[variable]
    if (value) seeds[seed] = value
  }
  const mention = palette[MENTION_VARIABLE]
  if (mention) seeds.mentionSelf = mention
  return seeds
}

/** The preview colours of a palette (sidebar, content, accent), with the default theme's for missing entries. */
export function previewFromPalette(palette: Palette): ThemePreview {
  return {
    sidebar: palette['--color-bg-sidebar'] || DEFAULT_SEED_COLORS.bgSidebar,
    content: palette['--color-bg-base'] || DEFAULT_SEED_COLORS.bgBase,
    accent: palette['--color-accent-primary'] || DEFAULT_SEED_COLORS.accentPrimary,
  }
}

/** A full palette for `mode` from seed colours, overlaid by its own contrast repair. */
export function derivePalette(seeds: SeedColors, mode: EffectiveMode): Palette {
  const { bgBase, bgSidebar, textPrimary, accentPrimary, accentDanger } = seeds
  // "Away" from the base moves toward the text: lighter in dark mode, darker in light mode.
  const away = mode === 'dark' ? lightenColor : darkenColor
  const toward = mode === 'dark' ? darkenColor : lightenColor
  const surface = away(bgBase, 0.04)
  const tertiary = mixColors(textPrimary, bgBase, 0.55)
  const borderDefault = mixColors(bgBase, textPrimary, 0.2)
  const borderStrong = mixColors(bgBase, textPrimary, 0.3)
  const onAccent = readableTextOn(accentPrimary)

  const palette: Palette = {
    '--color-bg-base': bgBase,
    '--color-bg-surface': surface,
    '--color-bg-surface-hover': away(bgBase, 0.08),
    '--color-bg-surface-active': away(bgBase, 0.12),
    '--color-bg-elevated': away(bgBase, 0.06),
    '--color-bg-overlay': 'rgba(0, 0, 0, 0.6)',
    '--color-bg-input': toward(bgBase, 0.02),
    '--color-bg-sidebar': bgSidebar,
    '--color-bg-workspace-bar': toward(bgSidebar, 0.05),
    '--color-bg-topbar': surface,
    '--color-text-primary': textPrimary,
    '--color-text-secondary': mixColors(textPrimary, bgBase, 0.35),
    '--color-text-tertiary': tertiary,
    '--color-text-muted': mixColors(textPrimary, bgBase, 0.7),
    '--color-text-inverse': readableTextOn(textPrimary),
    '--color-text-link': lightenColor(accentPrimary, 0.15),
    '--color-text-on-accent': onAccent,
    '--color-border-default': borderDefault,
    '--color-border-subtle': mixColors(bgBase, textPrimary, 0.12),
    '--color-border-strong': borderStrong,
    '--color-accent-primary': accentPrimary,
    '--color-accent-primary-hover': lightenColor(accentPrimary, 0.12),
    '--color-accent-primary-text': onAccent,
    '--color-accent-success': '#22C55E',
    '--color-accent-warning': '#F59E0B',
    '--color-accent-danger': accentDanger,
    '--color-accent-danger-hover': lightenColor(accentDanger, 0.15),
    '--color-accent-info': '#3B82F6',
    [MENTION_VARIABLE]: seeds.mentionSelf || MENTION_COLORS[mode],
    '--color-status-online': '#22C55E',
    '--color-status-away': '#F59E0B',
    '--color-status-busy': accentDanger,
    '--color-status-dnd': accentDanger,
    '--color-status-offline': tertiary,
    '--color-scrollbar-track': 'transparent',
    '--color-scrollbar-thumb': borderDefault,
    '--color-scrollbar-thumb-hover': borderStrong,
  }
  return { ...palette, ...repairContrast(palette) }
}
