import { describe, expect, it } from 'vitest'
import { BUILT_IN_THEME_NAMES, getBuiltInTheme, loadBuiltInThemes } from '../../theme/builtin'
import { repairContrast } from '../../theme/contrast'
import { derivePalette, seedColorsFromPalette, type SeedColors } from '../../theme/derive'
import { PALETTE_VARIABLES, type Palette } from '../../theme/palette'
import { DEFAULT_DARK, DEFAULT_LIGHT } from '../../theme/default-palettes'
import { contrastRatio, isHexColor, mixColors } from '../../utils/color'

const BUILT_IN_THEMES = await loadBuiltInThemes()

const BACKGROUNDS = ['--color-bg-base', '--color-bg-sidebar', '--color-bg-surface', '--color-bg-topbar', '--color-bg-elevated']
const TIERS = [['--color-text-muted', 4.6], ['--color-text-tertiary', 5.2], ['--color-text-secondary', 7]] as const

const worst = (p: Palette, colour: string) =>
  Math.min(...BACKGROUNDS.map(b => p[b]).filter(isHexColor).map(b => contrastRatio(colour, b)))

// Where the derivation table puts each tier between the text (0) and the base (1).
const TIER_MIX: Record<string, number> = { '--color-text-muted': 0.7, '--color-text-tertiary': 0.55, '--color-text-secondary': 0.35 }

const goalOf = (p: Palette, target: number) => Math.min(target, 0.85 * worst(p, p['--color-text-primary']!))

describe('contrast repair', () => {
  it('answers only accent texts for a palette whose tiers already read', () => {
    expect(repairContrast(DEFAULT_DARK)).toEqual({
      '--color-accent-primary-text': '#FFFFFF',
      '--color-accent-success-text': '#18181B',
      '--color-accent-warning-text': '#18181B',
      '--color-accent-danger-text': '#18181B',
      '--color-accent-info-text': '#18181B',
      '--color-text-on-accent': '#FFFFFF',
    })
  })

  it.each([
    ['#F59E0B', '#18181B'],
    ['#1E3A8A', '#FFFFFF'],
    // Indigo: white and near-black tie closely; white wins the comparison.
    ['#6366F1', '#FFFFFF'],
  ])('puts the better text colour on a %s accent', (accent, text) => {
    const out = repairContrast({ '--color-accent-primary': accent })
    expect(out['--color-accent-primary-text']).toBe(text)
    expect(out['--color-text-on-accent']).toBe(text)
  })

  it('leaves accents that are not six-digit hex colours and tiers without a usable text alone', () => {
    expect(repairContrast({
      '--color-accent-primary': 'rebeccapurple',
      '--color-accent-info': '#abc',
      '--color-text-primary': 'white',
      '--color-bg-base': '#000000',
      '--color-text-muted': '#111111',
    })).toEqual({})
    expect(repairContrast({ '--color-text-primary': '#FFFFFF', '--color-text-muted': '#111111' })).toEqual({})
  })

  it('mixes a muted text of contrast 3.1 toward the primary text, just far enough', () => {
    const palette = { ...DEFAULT_DARK, '--color-text-muted': '#787881' }
    expect(worst(palette, '#787881')).toBeCloseTo(3.1, 1)
    const goal = goalOf(palette, 4.6)
    const repaired = repairContrast(palette)['--color-text-muted']!
    expect(worst(palette, repaired)).toBeGreaterThanOrEqual(goal)
    // The first step of 0.02 that reaches the goal: the step before it does not.
    const steps = Array.from({ length: 49 }, (_, i) => mixColors('#787881', '#E4E4E7', (i + 1) / 50))
    const index = steps.indexOf(repaired)
    expect(index).toBeGreaterThan(0)
    expect(worst(palette, steps[index - 1]!)).toBeLessThan(goal)
  })

  it('caps the goals at 0.85 × the primary text contrast', () => {
    // Primary text of contrast 4.0: the goals all become 3.4.
    const palette: Palette = {
      ...DEFAULT_DARK,
      '--color-text-primary': '#8A8A94',
      '--color-text-secondary': '#303040',
      '--color-text-tertiary': '#3A3A48',
      '--color-text-muted': '#FFFFFF',
    }
    const out = repairContrast(palette)
    expect(out['--color-text-muted']).toBeUndefined()
    for (const name of ['--color-text-secondary', '--color-text-tertiary']) {
      expect(worst(palette, out[name]!)).toBeGreaterThanOrEqual(0.85 * 4.02 - 0.05)
    }
  })
})

describe('palette derivation', () => {
  it('follows the table for the default seeds in dark mode', () => {
    const p = derivePalette({ bgBase: '#1E1F2E', bgSidebar: '#1A1B2E', textPrimary: '#E4E4E7', accentPrimary: '#6366F1', accentDanger: '#EF4444' }, 'dark')
    expect(p).toMatchObject({
      '--color-bg-base': '#1E1F2E',
      // hsl(236, 21%, 15%) lightened by 4 points.
      '--color-bg-surface': '#26283b',
      '--color-bg-overlay': 'rgba(0, 0, 0, 0.6)',
      '--color-accent-success': '#22C55E',
      '--color-accent-mention': '#F59E0B',
      '--color-scrollbar-track': 'transparent',
      '--color-status-busy': '#EF4444',
    })
    expect(p['--color-bg-topbar']).toBe(p['--color-bg-surface'])
    expect(p['--color-scrollbar-thumb']).toBe(p['--color-border-default'])
    expect(p['--color-scrollbar-thumb-hover']).toBe(p['--color-border-strong'])
    expect(p['--color-bg-input']).not.toBe(p['--color-bg-base'])
    expect(Object.keys(p)).toEqual(expect.arrayContaining([...PALETTE_VARIABLES]))
  })

  it('moves surfaces toward the text: lighter in dark mode, darker in light mode', () => {
    const seeds: SeedColors = { bgBase: '#808080', bgSidebar: '#808080', textPrimary: '#000000', accentPrimary: '#6366F1', accentDanger: '#EF4444' }
    const dark = derivePalette(seeds, 'dark')
    const light = derivePalette(seeds, 'light')
    expect(dark['--color-bg-surface']).toBe('#8a8a8a')
    expect(light['--color-bg-surface']).toBe('#757575')
    expect(dark['--color-bg-workspace-bar']).toBe('#737373')
    expect(light['--color-bg-workspace-bar']).toBe('#8c8c8c')
    expect(light['--color-accent-mention']).toBe('#B45309')
    expect(derivePalette({ ...seeds, mentionSelf: '#00FF00' }, 'light')['--color-accent-mention']).toBe('#00FF00')
  })

  it.each<[string, SeedColors, 'dark' | 'light']>([
    ['the default seeds', { bgBase: '#1E1F2E', bgSidebar: '#1A1B2E', textPrimary: '#E4E4E7', accentPrimary: '#6366F1', accentDanger: '#EF4444' }, 'dark'],
    ['a light theme', { bgBase: '#FFFFFF', bgSidebar: '#F3F4F6', textPrimary: '#111827', accentPrimary: '#2563EB', accentDanger: '#DC2626' }, 'light'],
    ['dim text on a dark base', { bgBase: '#1E1F2E', bgSidebar: '#15151F', textPrimary: '#6B6B78', accentPrimary: '#F59E0B', accentDanger: '#EF4444' }, 'dark'],
    ['pale text on white', { bgBase: '#FFFFFF', bgSidebar: '#FAFAFA', textPrimary: '#9CA3AF', accentPrimary: '#FDE68A', accentDanger: '#F87171' }, 'light'],
    ['a mid-grey base', { bgBase: '#777777', bgSidebar: '#6A6A6A', textPrimary: '#FFFFFF', accentPrimary: '#10B981', accentDanger: '#B91C1C' }, 'dark'],
    ['a saturated base', { bgBase: '#3B0764', bgSidebar: '#2E1065', textPrimary: '#F5D0FE', accentPrimary: '#1E3A8A', accentDanger: '#F43F5E' }, 'dark'],
  ])('gives readable tiers and accent texts for %s', (_case, seeds, mode) => {
    const p = derivePalette(seeds, mode)
    for (const [name, target] of TIERS) {
      const reached = worst(p, p[name]!) >= goalOf(p, target)
      // The repair's last resort: the tier mixed 98% of the way to the text.
      const lastResort = mixColors(mixColors(seeds.textPrimary, seeds.bgBase, TIER_MIX[name]!), seeds.textPrimary, 0.98)
      expect(reached || p[name] === lastResort, name).toBe(true)
    }
    const accent = p['--color-accent-primary']!
    const text = p['--color-accent-primary-text']!
    expect(contrastRatio(accent, text)).toBeGreaterThanOrEqual(contrastRatio(accent, text === '#FFFFFF' ? '#18181B' : '#FFFFFF'))
    expect(p['--color-text-on-accent']).toBe(text)
  })

  it('reads the seeds back from a palette, with defaults for missing ones', () => {
    expect(seedColorsFromPalette(derivePalette({ bgBase: '#101010', bgSidebar: '#202020', textPrimary: '#EEEEEE', accentPrimary: '#FF8800', accentDanger: '#CC0000', mentionSelf: '#00AAFF' }, 'dark')))
      .toEqual({ bgBase: '#101010', bgSidebar: '#202020', textPrimary: '#EEEEEE', accentPrimary: '#FF8800', accentDanger: '#CC0000', mentionSelf: '#00AAFF' })
    expect(seedColorsFromPalette({ '--color-bg-base': '#FFFFFF' }))
      .toEqual({ bgBase: '#FFFFFF', bgSidebar: '#1A1B2E', textPrimary: '#E4E4E7', accentPrimary: '#6366F1', accentDanger: '#EF4444' })
  })
})

describe('built-in themes', () => {
  it('are the nine themes in grid order', () => {
    expect(BUILT_IN_THEMES.map(t => t.name)).toEqual(['default', 'tokyo-night', 'dracula', 'coffee', 'dim', 'things', 'anuppuccin', 'typewriter', 'sanctum'])
    expect(BUILT_IN_THEME_NAMES).toEqual(BUILT_IN_THEMES.map(t => t.name))
    expect(getBuiltInTheme('dim')!.light).toEqual(DEFAULT_LIGHT)
  })

  describe.each(BUILT_IN_THEMES.flatMap(t => (['dark', 'light'] as const).map(mode => [t.name, mode, t[mode], t.preview] as const)))(
    '%s, %s',
    (_name, mode, palette, preview) => {
      it('lists all 36 variables in order with valid values', () => {
        expect(Object.keys(palette)).toEqual([...PALETTE_VARIABLES])
        for (const [name, value] of Object.entries(palette)) {
          if (name === '--color-bg-overlay') expect(value).toMatch(/^rgba\(0, 0, 0, 0?\.\d+\)$/)
          else if (name === '--color-scrollbar-track') expect(value).toBe('transparent')
          else expect(isHexColor(value), `${name} ${value}`).toBe(true)
        }
      })

      it('needs no text repair and carries the repaired accent text', () => {
        const out = repairContrast(palette)
        for (const [name] of TIERS) expect(out[name], name).toBeUndefined()
        expect(palette['--color-accent-primary-text']).toBe(out['--color-accent-primary-text'])
        expect(palette['--color-text-on-accent']).toBe(out['--color-text-on-accent'])
        expect(worst(palette, palette['--color-text-link']!)).toBeGreaterThanOrEqual(4.4)
      })

      if (mode === 'dark') {
        it('matches its preview colours', () => {
          expect(palette['--color-bg-sidebar']!.toLowerCase()).toBe(preview.sidebar.toLowerCase())
          expect(palette['--color-bg-base']!.toLowerCase()).toBe(preview.content.toLowerCase())
          expect(palette['--color-accent-primary']!.toLowerCase()).toBe(preview.accent.toLowerCase())
        })
      }
    },
  )
})
