import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCustomTheme, themeFileName } from '../../theme/custom'
import { derivePalette } from '../../theme/derive'
import { createThemeEngine, DARK_SCHEME_QUERY } from '../../theme/engine'
import { DEFAULT_DARK, DEFAULT_LIGHT } from '../../theme/default-palettes'
import { COFFEE_DARK, DRACULA_LIGHT } from '../../theme/palettes'
import { StorageKeys } from '../../utils/storage-keys'

function fakeScheme(dark: boolean) {
  const listeners = new Set<() => void>()
  const query = {
    matches: dark,
    media: DARK_SCHEME_QUERY,
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  }
  return {
    matchMedia: vi.fn(() => query as unknown as MediaQueryList),
    prefer(darkNow: boolean) {
      query.matches = darkNow
      listeners.forEach(listener => listener())
    },
  }
}

function setup(dark = true) {
  const scheme = fakeScheme(dark)
  const root = document.createElement('div')
  const engine = createThemeEngine({ root, matchMedia: scheme.matchMedia })
  const variable = (name: string) => root.style.getPropertyValue(name)
  return { engine, root, scheme, variable }
}

const lightOnly = createCustomTheme('Paper', 'light', { '--color-bg-base': '#FAFAFA', '--color-text-primary': '#111111', '--color-accent-primary': '#F59E0B' })

beforeEach(() => localStorage.clear())
afterEach(() => vi.restoreAllMocks())

describe('applying a theme', () => {
  it('starts dark with the default theme when nothing is stored', () => {
    const { engine, root, variable } = setup(false)
    engine.initTheme()
    expect(root.dataset.theme).toBe('dark')
    expect(root.dataset.themeName).toBe('default')
    expect(variable('--color-bg-base')).toBe(DEFAULT_DARK['--color-bg-base'])
    expect(variable('--color-accent-mention')).toBe('#F59E0B')
    expect(variable('--color-accent-warning-text')).toBe('#18181B')
  })

  it('reads the stored mode and name, and falls back on an unknown mode', async () => {
    localStorage.setItem(StorageKeys.themeMode, 'light')
    localStorage.setItem(StorageKeys.themeName, 'dracula')
    const a = setup()
    await a.engine.initTheme()
    expect(a.variable('--color-bg-base')).toBe(DRACULA_LIGHT['--color-bg-base'])
    expect(a.variable('--color-accent-mention')).toBe('#B45309')

    localStorage.setItem(StorageKeys.themeMode, 'sepia')
    const b = setup(false)
    b.engine.initTheme()
    expect(b.engine.currentMode.value).toBe('dark')
    expect(b.root.dataset.theme).toBe('dark')
  })

  it('follows the platform colour scheme live in system mode only', () => {
    const { engine, root, scheme } = setup(true)
    engine.initTheme()
    engine.setTheme('system')
    expect(root.dataset.theme).toBe('dark')
    scheme.prefer(false)
    expect(root.dataset.theme).toBe('light')
    expect(root.style.getPropertyValue('--color-bg-base')).toBe(DEFAULT_LIGHT['--color-bg-base'])
    scheme.prefer(true)
    expect(root.dataset.theme).toBe('dark')

    engine.setTheme('light')
    scheme.prefer(false)
    scheme.prefer(true)
    expect(root.dataset.theme).toBe('light')
    expect(localStorage.getItem(StorageKeys.themeMode)).toBe('light')
  })

  it('toggles against the effective mode', () => {
    const { engine } = setup(false)
    engine.initTheme()
    engine.setTheme('system')
    engine.toggleDarkMode()
    expect(engine.currentMode.value).toBe('dark')
    engine.toggleDarkMode()
    expect(engine.currentMode.value).toBe('light')
  })

  it('shows an unknown theme name with the default palette under its own name', () => {
    const { engine, root, variable } = setup()
    engine.initTheme()
    engine.setThemeName('gone')
    expect(root.dataset.themeName).toBe('gone')
    expect(variable('--color-bg-sidebar')).toBe(DEFAULT_DARK['--color-bg-sidebar'])
    expect(localStorage.getItem(StorageKeys.themeName)).toBe('gone')
  })

  it('shows a custom theme with only a light palette in dark mode too, repaired', () => {
    const { engine, root, variable } = setup()
    engine.initTheme()
    engine.addCustomTheme(lightOnly)
    engine.setThemeName('Paper')
    expect(root.dataset.theme).toBe('dark')
    expect(variable('--color-bg-base')).toBe('#FAFAFA')
    expect(variable('--color-text-on-accent')).toBe('#18181B')
    // A variable the custom palette lacks does not keep the previous theme's value.
    expect(variable('--color-bg-sidebar')).toBe('')
    expect(variable('--color-accent-mention')).toBe('#F59E0B')
  })

  it('lets a palette carry its own mention colour', () => {
    const { engine, variable } = setup()
    engine.initTheme()
    engine.addCustomTheme(createCustomTheme('Mine', 'dark', derivePalette({ bgBase: '#101010', bgSidebar: '#181818', textPrimary: '#EEEEEE', accentPrimary: '#FF8800', accentDanger: '#CC0000', mentionSelf: '#00AAFF' }, 'dark')))
    engine.setThemeName('Mine')
    expect(variable('--color-accent-mention')).toBe('#00AAFF')
  })

  it('prefers a built-in theme over a custom theme of the same name', () => {
    const { engine, variable } = setup()
    engine.initTheme()
    engine.addCustomTheme(createCustomTheme('default', 'dark', { '--color-bg-base': '#FF0000' }))
    engine.setThemeName('default')
    expect(variable('--color-bg-base')).toBe(DEFAULT_DARK['--color-bg-base'])
  })
})

describe('palettes of the other built-in themes, loaded on first use', () => {
  // A fresh module graph: the palettes have not been loaded in it yet.
  async function freshSetup(dark = true) {
    vi.resetModules()
    const { createThemeEngine: create } = await import('../../theme/engine')
    const root = document.createElement('div')
    const engine = create({ root, matchMedia: fakeScheme(dark).matchMedia })
    return { engine, root, variable: (name: string) => root.style.getPropertyValue(name) }
  }

  it('applies the default theme at once, and another one only with its own palette', async () => {
    const { engine, root, variable } = await freshSetup()
    expect(engine.initTheme()).toBeInstanceOf(Promise)
    expect(root.dataset.themeName).toBe('default')
    expect(engine.builtInThemes.value).toEqual([])

    localStorage.setItem(StorageKeys.themeMode, 'light')
    localStorage.setItem(StorageKeys.themeName, 'dracula')
    const started = engine.initTheme()
    // Not the default palette under Dracula's name meanwhile: the page shows what it showed.
    expect(root.dataset.themeName).toBe('default')
    expect(variable('--color-bg-base')).toBe(DEFAULT_DARK['--color-bg-base'])
    await started
    expect(root.dataset.theme).toBe('light')
    expect(variable('--color-bg-base')).toBe(DRACULA_LIGHT['--color-bg-base'])
    expect(engine.builtInThemes.value.map(theme => theme.name)).toHaveLength(9)
  })

  it('keeps a later choice when the palettes arrive after it', async () => {
    const { engine, root, variable } = await freshSetup()
    await engine.initTheme()
    const coffee = engine.setThemeName('coffee')
    engine.setThemeName('default')
    await coffee
    expect(root.dataset.themeName).toBe('default')
    expect(variable('--color-bg-base')).toBe(DEFAULT_DARK['--color-bg-base'])
    await engine.setThemeName('coffee')
    expect(variable('--color-bg-base')).toBe(COFFEE_DARK['--color-bg-base'])
  })

  it('does not show a custom theme of a built-in name while the built-in one loads', async () => {
    const { engine, root, variable } = await freshSetup()
    await engine.initTheme()
    engine.addCustomTheme(createCustomTheme('coffee', 'dark', { '--color-bg-base': '#FF0000' }))
    const applied = engine.setThemeName('coffee')
    expect(variable('--color-bg-base')).not.toBe('#FF0000')
    await applied
    expect(root.dataset.themeName).toBe('coffee')
    expect(variable('--color-bg-base')).toBe(COFFEE_DARK['--color-bg-base'])
  })

  it('shows the default palette under the theme\'s name when they cannot load, and tries again later', async () => {
    vi.doMock('../../theme/palettes', () => {
      throw new Error('chunk failed')
    })
    try {
      const { engine, root, variable } = await freshSetup()
      localStorage.setItem(StorageKeys.themeName, 'dracula')
      await engine.initTheme()
      expect(root.dataset.themeName).toBe('dracula')
      expect(variable('--color-bg-base')).toBe(DEFAULT_DARK['--color-bg-base'])
      vi.doUnmock('../../theme/palettes')
      await engine.setThemeName('coffee')
      expect(variable('--color-bg-base')).toBe(COFFEE_DARK['--color-bg-base'])
    }
    finally {
      vi.doUnmock('../../theme/palettes')
    }
  })
})

describe('custom themes', () => {
  it('persist as theme files and load back into the palette of their mode', () => {
    const { engine } = setup()
    engine.addCustomTheme(lightOnly)
    engine.addCustomTheme(createCustomTheme('Night', 'dark', { '--color-bg-base': '#000000' }))
    engine.addCustomTheme(createCustomTheme('Paper', 'light', { '--color-bg-base': '#FFFFF0' }))

    const files = JSON.parse(localStorage.getItem(StorageKeys.customThemes)!)
    expect(files.map((f: { name: string, mode: string }) => [f.name, f.mode])).toEqual([['Paper', 'light'], ['Night', 'dark']])
    expect(files[0]).toMatchObject({ version: 1, tokens: { '--color-bg-base': '#FFFFF0' }, seedColors: { bgBase: '#FFFFF0', accentPrimary: '#6366F1' } })

    const again = setup().engine
    again.loadCustomThemes()
    expect(again.getCustomThemeByName('Paper')).toMatchObject({ light: { '--color-bg-base': '#FFFFF0' }, dark: {}, isCustom: true, label: 'Paper' })
    expect(again.getCustomThemeByName('Night')!.dark).toEqual({ '--color-bg-base': '#000000' })

    again.removeCustomTheme('Paper')
    expect(JSON.parse(localStorage.getItem(StorageKeys.customThemes)!)).toHaveLength(1)
  })

  it('load nothing from an unreadable array', () => {
    localStorage.setItem(StorageKeys.customThemes, '[{"version":1,"name":')
    const { engine } = setup()
    engine.loadCustomThemes()
    expect(engine.customThemes.value).toEqual([])
  })

  const file = (over: Record<string, unknown> = {}) => JSON.stringify({
    version: 1,
    name: 'Imported',
    mode: 'dark',
    seedColors: {},
    tokens: { '--color-bg-base': '#123456' },
    preview: { sidebar: '#111111', content: '#123456', accent: '#6366F1' },
    ...over,
  })
  const without = (member: string) =>
    JSON.stringify(Object.fromEntries(Object.entries(JSON.parse(file())).filter(([name]) => name !== member)))

  it.each([
    ['text that is not JSON', '{ not json', 'invalidJson'],
    ['version 2', file({ version: 2 }), 'invalidVersion'],
    ['no version', without('version'), 'invalidVersion'],
    ['no preview', without('preview'), 'invalidFormat'],
    ['no name', without('name'), 'invalidFormat'],
    ['no tokens', without('tokens'), 'invalidFormat'],
    ['a mode that is neither dark nor light', file({ mode: 'dusk' }), 'invalidFormat'],
    ['a JSON array', '[]', 'invalidFormat'],
    ['the name of an existing custom theme', file({ name: 'Paper' }), 'nameExists'],
  ])('refuse an import with %s', (_case, text, error) => {
    const { engine } = setup()
    engine.addCustomTheme(lightOnly)
    expect(engine.importThemeFromJson(text)).toEqual({ ok: false, error })
    expect(engine.customThemes.value).toHaveLength(1)
  })

  it('import a valid file, even under a built-in name, keeping only colour variables', () => {
    const { engine } = setup()
    const result = engine.importThemeFromJson(file({ name: 'dracula', tokens: { '--color-bg-base': '#123456', '--font-family-chat': 'x', '--color-text-primary': 7 } }))
    expect(result).toMatchObject({ ok: true, theme: { name: 'dracula', dark: { '--color-bg-base': '#123456' }, light: {} } })
    expect(engine.getCustomThemeByName('dracula')!.dark).toEqual({ '--color-bg-base': '#123456' })
  })

  it('export with two-space indentation and download as korvaz-theme-<name>.json', async () => {
    const { engine } = setup()
    engine.addCustomTheme(createCustomTheme('My  Dark Theme', 'dark', { '--color-bg-base': '#000000', '--color-accent-mention': '#00FF00' }))
    const text = engine.exportThemeAsJson('My  Dark Theme')!
    expect(text).toContain('\n  "version": 1,')
    expect(JSON.parse(text).seedColors).toMatchObject({ bgBase: '#000000', mentionSelf: '#00FF00' })
    expect(engine.exportThemeAsJson('none')).toBeNull()

    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:theme')
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    expect(engine.downloadThemeJson('My  Dark Theme')).toBe(true)
    const link = click.mock.contexts[0] as HTMLAnchorElement
    expect(link.download).toBe('korvaz-theme-my-dark-theme.json')
    expect(link.href).toBe('blob:theme')
    const blob = created.mock.calls[0]![0] as Blob
    expect(blob.type).toBe('application/json')
    expect(await blob.text()).toBe(text)
    expect(engine.downloadThemeJson('none')).toBe(false)
  })

  it.each([
    ['My  Dark Theme', 'korvaz-theme-my-dark-theme.json'],
    ['Tab\tand\nline', 'korvaz-theme-tab-and-line.json'],
    ['ÇAY', 'korvaz-theme-çay.json'],
  ])('name the file for %j', (name, fileName) => {
    expect(themeFileName(name)).toBe(fileName)
  })
})
