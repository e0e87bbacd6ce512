import { contrastRatio, DARK_TEXT, isHexColor, LIGHT_TEXT, mixColors } from '../utils/color'
import type { Palette } from './palette'

const ACCENTS = ['primary', 'success', 'warning', 'danger', 'info'] as const

const TEXT_BACKGROUNDS = [
  '--color-bg-base',
  '--color-bg-sidebar',
  '--color-bg-surface',
  '--color-bg-topbar',
  '--color-bg-elevated',
] as const

// Weakest tier first: each is pulled toward the primary text until it reads on every background.
const TEXT_TIERS = [
  ['--color-text-muted', 4.6],
  ['--color-text-tertiary', 5.2],
  ['--color-text-secondary', 7],
] as const

/**
 * The variables that make `palette` readable: a text colour for each accent, and the secondary
 * text tiers brought up to their contrast goals. Answers only the variables it sets.
 */
export function repairContrast(palette: Palette): Palette {
  const out: Palette = {}

  for (const accent of ACCENTS) {
    const colour = palette[`--color-accent-${accent}`]
    if (!isHexColor(colour)) continue
    out[`--color-accent-${accent}-text`]
      = contrastRatio(LIGHT_TEXT, colour) >= contrastRatio(DARK_TEXT, colour) ? LIGHT_TEXT : DARK_TEXT
  }
  const onPrimary = out['--color-accent-primary-text']
  if (onPrimary) out['--color-text-on-accent'] = onPrimary

  const text = palette['--color-text-primary']
  const backgrounds = TEXT_BACKGROUNDS.map(name => palette[name]).filter(isHexColor)
  if (!isHexColor(text) || backgrounds.length === 0) return out

  const worst = (colour: string) => Math.min(...backgrounds.map(bg => contrastRatio(colour, bg)))
  const cap = 0.85 * worst(text)

  for (const [name, target] of TEXT_TIERS) {
    const tier = palette[name]
    if (!isHexColor(tier)) continue
    const goal = Math.min(target, cap)
    if (worst(tier) >= goal) continue
    let repaired = mixColors(tier, text, 0.98)
    for (let step = 1; step < 50; step++) {
      const candidate = mixColors(tier, text, step / 50)
      if (worst(candidate) >= goal) {
        repaired = candidate
        break
      }
    }
    out[name] = repaired
  }
  return out
}
