// The theme engine: which palette is on the document, in which mode, and the custom themes.
import { readonly, ref, shallowReadonly, shallowRef } from 'vue'
import { readJson, StorageKeys, writeJson } from '../utils/storage-keys'
import { DEFAULT_THEME_NAME, getBuiltInTheme, isBuiltInThemeName, loadBuiltInThemes } from './builtin'
import { repairContrast } from './contrast'
import { parseThemeFile, themeFileName, themeFileText, themeFromFile, themeToFile, type ThemeImportResult } from './custom'
import {
  isThemeMode,
  MENTION_COLORS,
  MENTION_VARIABLE,
  type EffectiveMode,
  type Palette,
  type Theme,
  type ThemeMode,
} from './palette'

export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)'

export interface ThemeEnvironment {
  /** Defaults to the page's local storage. */
  storage?: Storage
  /** The element that carries the variables; defaults to the document's root element. */
  root?: HTMLElement
  /** Defaults to the window's `matchMedia`. */
  matchMedia?: (query: string) => MediaQueryList
}

const hasEntries = (palette: Palette) => Object.keys(palette).length > 0

/** The palette a theme shows in `mode`: its own, else (a custom theme with one palette) its other one. */
export function paletteForMode(theme: Theme | undefined, mode: EffectiveMode): Palette {
  if (!theme) return getBuiltInTheme(DEFAULT_THEME_NAME)![mode]
  const own = theme[mode]
  if (hasEntries(own)) return own
  return theme[mode === 'dark' ? 'light' : 'dark']
}

/** Every variable applying `palette` in `mode` sets: the mode's mention colour, the palette, its contrast repair. */
export function themeVariables(palette: Palette, mode: EffectiveMode): Palette {
  const withMention = { [MENTION_VARIABLE]: MENTION_COLORS[mode], ...palette }
  return { ...withMention, ...repairContrast(withMention) }
}

export type ThemeEngine = ReturnType<typeof createThemeEngine>

export function createThemeEngine(env: ThemeEnvironment = {}) {
  const storage = () => env.storage ?? globalThis.localStorage
  const root = () => env.root ?? globalThis.document?.documentElement

  const currentMode = ref<ThemeMode>('dark')
  const currentThemeName = ref(DEFAULT_THEME_NAME)
  const effectiveMode = ref<EffectiveMode>('dark')
  const customThemes = shallowRef<readonly Theme[]>([])
  const builtInThemes = shallowRef<readonly Theme[]>([])

  let media: MediaQueryList | null = null
  let appliedVariables: string[] = []
  // Counts applyTheme calls, so that a theme whose palettes arrive late does not undo a later choice.
  let applications = 0

  const onSchemeChange = () => {
    if (currentMode.value === 'system') void applyTheme()
  }

  function darkSchemeQuery(): MediaQueryList | null {
    if (media) return media
    const match = env.matchMedia ?? globalThis.matchMedia?.bind(globalThis)
    try {
      media = match?.(DARK_SCHEME_QUERY) ?? null
    }
    catch {
      media = null
    }
    return media
  }

  function resolveMode(mode: ThemeMode): EffectiveMode {
    if (mode !== 'system') return mode
    return darkSchemeQuery()?.matches ? 'dark' : 'light'
  }

  function getCustomThemeByName(name: string): Theme | undefined {
    return customThemes.value.find(theme => theme.name === name)
  }

  /**
   * The theme `name` shows. A built-in theme wins over a custom theme of the same name, also
   * while its palettes are still loading (then there is none yet).
   */
  function findTheme(name: string): Theme | undefined {
    return getBuiltInTheme(name) ?? (isBuiltInThemeName(name) ? undefined : getCustomThemeByName(name))
  }

  /** Every built-in theme with its palettes (also in `builtInThemes` from then on). */
  async function loadThemes(): Promise<readonly Theme[]> {
    const themes = await loadBuiltInThemes()
    builtInThemes.value = themes
    return themes
  }

  /**
   * Puts the theme on the document: at once when its palettes are at hand, else once the
   * built-in palettes have loaded (the document keeps showing the previous theme meanwhile, and
   * a failed load shows the default palette, as for an unknown name). Settles once applied.
   */
  function applyTheme(mode: ThemeMode = currentMode.value, name: string = currentThemeName.value): Promise<void> {
    const application = ++applications
    if (!isBuiltInThemeName(name) || getBuiltInTheme(name)) {
      paint(mode, name)
      return Promise.resolve()
    }
    return loadThemes().then(() => {}, () => {}).then(() => {
      if (application === applications) paint(mode, name)
    })
  }

  function paint(mode: ThemeMode, name: string): void {
    const effective = resolveMode(mode)
    effectiveMode.value = effective
    const element = root()
    if (!element) return
    const variables = themeVariables(paletteForMode(findTheme(name), effective), effective)
    element.setAttribute('data-theme', effective)
    element.setAttribute('data-theme-name', name)
    // A variable of the previous theme that this one lacks must not linger.
    for (const variable of appliedVariables) {
      if (!(variable in variables)) element.style.removeProperty(variable)
    }
    for (const [variable, value] of Object.entries(variables)) element.style.setProperty(variable, value)
    appliedVariables = Object.keys(variables)
  }

  function write(key: string, value: string): void {
    try {
      storage()?.setItem(key, value)
    }
    catch {
      // Losing the choice costs a re-selection at the next start.
    }
  }

  // The mode and name take effect at once (the preferences store reads them from here); the
  // answers settle once the document shows the theme.
  function setTheme(mode: ThemeMode): Promise<void> {
    if (!isThemeMode(mode)) return Promise.resolve()
    currentMode.value = mode
    write(StorageKeys.themeMode, mode)
    return applyTheme()
  }

  function setThemeName(name: string): Promise<void> {
    currentThemeName.value = name
    write(StorageKeys.themeName, name)
    return applyTheme()
  }

  function toggleDarkMode(): Promise<void> {
    return setTheme(resolveMode(currentMode.value) === 'dark' ? 'light' : 'dark')
  }

  function persistCustomThemes(): void {
    writeJson(StorageKeys.customThemes, customThemes.value.map(themeToFile), storage())
  }

  function loadCustomThemes(): void {
    const files = readJson<unknown>(StorageKeys.customThemes, [], storage())
    const themes: Theme[] = []
    if (Array.isArray(files)) {
      for (const file of files) {
        const theme = themeFromFile(file)
        if (typeof theme !== 'string' && !themes.some(t => t.name === theme.name)) themes.push(theme)
      }
    }
    customThemes.value = themes
  }

  function addCustomTheme(theme: Theme): void {
    const custom: Theme = { ...theme, isCustom: true }
    const list = [...customThemes.value]
    const index = list.findIndex(t => t.name === custom.name)
    if (index >= 0) list[index] = custom
    else list.push(custom)
    customThemes.value = list
    persistCustomThemes()
    if (custom.name === currentThemeName.value) void applyTheme()
  }

  function removeCustomTheme(name: string): void {
    const list = customThemes.value.filter(t => t.name !== name)
    if (list.length === customThemes.value.length) return
    customThemes.value = list
    persistCustomThemes()
    if (name === currentThemeName.value) void applyTheme()
  }

  function importThemeFromJson(text: string): ThemeImportResult {
    const result = parseThemeFile(text, name => !!getCustomThemeByName(name))
    if (result.ok) addCustomTheme(result.theme)
    return result
  }

  function exportThemeAsJson(name: string): string | null {
    const theme = getCustomThemeByName(name)
    return theme ? themeFileText(theme) : null
  }

  /** Saves the exported theme as a file; false when there is no such custom theme or no document. */
  function downloadThemeJson(name: string): boolean {
    const text = exportThemeAsJson(name)
    const doc = globalThis.document
    if (text === null || !doc?.body) return false
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }))
    const link = doc.createElement('a')
    link.href = url
    link.download = themeFileName(name)
    link.style.display = 'none'
    doc.body.appendChild(link)
    link.click()
    link.remove()
    setTimeout(() => URL.revokeObjectURL(url), 1000)
    return true
  }

  /** Settles once the stored theme is on the document: at once for the default theme and custom themes. */
  function initTheme(): Promise<void> {
    loadCustomThemes()
    let mode: string | null = null
    let name: string | null = null
    try {
      mode = storage()?.getItem(StorageKeys.themeMode) ?? null
      name = storage()?.getItem(StorageKeys.themeName) ?? null
    }
    catch {
      // Unreadable storage: the defaults below.
    }
    currentMode.value = isThemeMode(mode) ? mode : 'dark'
    currentThemeName.value = name || DEFAULT_THEME_NAME
    const applied = applyTheme()
    const query = darkSchemeQuery()
    query?.removeEventListener('change', onSchemeChange)
    query?.addEventListener('change', onSchemeChange)
    return applied
  }

  function dispose(): void {
    media?.removeEventListener('change', onSchemeChange)
  }

  return {
    currentMode: readonly(currentMode),
    currentThemeName: readonly(currentThemeName),
    /** "light" or "dark": the mode the document shows. */
    effectiveMode: readonly(effectiveMode),
    customThemes: shallowReadonly(customThemes),
    /** The built-in themes in grid order, palettes included; empty until `loadBuiltInThemes` has run. */
    builtInThemes: shallowReadonly(builtInThemes),
    loadBuiltInThemes: loadThemes,
    initTheme,
    applyTheme,
    setTheme,
    setThemeName,
    toggleDarkMode,
    findTheme,
    loadCustomThemes,
    addCustomTheme,
    removeCustomTheme,
    getCustomThemeByName,
    importThemeFromJson,
    exportThemeAsJson,
    downloadThemeJson,
    dispose,
  }
}

let engine: ThemeEngine | null = null

/** The one theme engine of the client run. */
export function useTheme(): ThemeEngine {
  engine ??= createThemeEngine()
  return engine
}
