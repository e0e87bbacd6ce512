// @vitest-environment-options {"settings": {"handleDisabledFileLoadingAsSuccess": true}}
import { beforeEach, describe, expect, it } from 'vitest'
import {
  avatarSizePixels,
  CHAT_FONTS,
  currentFontId,
  currentFontSizeId,
  initChatFont,
  setChatFont,
  setChatFontSize,
  WEB_FONT_SERVICE_URL,
} from '../../utils/fonts'
import { StorageKeys } from '../../utils/storage-keys'

const link = () => document.getElementById('korvaz-chat-font') as HTMLLinkElement | null
const localStyle = () => document.getElementById('korvaz-chat-font-local')
const rootVariable = (name: string) => document.documentElement.style.getPropertyValue(name)

beforeEach(() => {
  localStorage.clear()
  link()?.remove()
  localStyle()?.remove()
})

describe('chat font', () => {
  it('points one stylesheet link at the web-font service for a web font', () => {
    setChatFont('source-sans')
    setChatFont('jetbrains-mono')
    expect(document.head.querySelectorAll('#korvaz-chat-font')).toHaveLength(1)
    expect(link()!.rel).toBe('stylesheet')
    expect(link()!.getAttribute('href'))
      .toBe(`${WEB_FONT_SERVICE_URL}/css2?family=JetBrains+Mono:wght@400;500;600;700&display=swap`)
    expect(localStyle()).toBeNull()
    expect(rootVariable('--font-family-chat')).toBe('"JetBrains Mono", monospace')
    expect(localStorage.getItem(StorageKeys.chatFont)).toBe('jetbrains-mono')
    expect(currentFontId.value).toBe('jetbrains-mono')
  })

  it('declares the shipped font face for the local font and drops the web link', () => {
    setChatFont('inter')
    setChatFont('departure-mono')
    expect(link()).toBeNull()
    const css = localStyle()!.textContent!
    expect(localStyle()!.tagName).toBe('STYLE')
    expect(css).toContain('font-family: "Departure Mono"')
    expect(css).toContain('url("/fonts/departure-mono/DepartureMono-Regular.woff2") format("woff2")')
    expect(css).toMatch(/font-weight: 400;.*font-style: normal;.*font-display: swap;/)
  })

  it.each([
    ['system', 'inherit'],
    ['menlo', 'Menlo, Monaco, Consolas, "Courier New", monospace'],
    ['no-such-font', 'inherit'],
  ])('removes both elements for %s', (id, family) => {
    setChatFont('departure-mono')
    setChatFont('lora')
    setChatFont(id)
    expect(link()).toBeNull()
    expect(rootVariable('--font-family-chat')).toBe(family)
    expect(localStorage.getItem(StorageKeys.chatFont)).toBe(id === 'no-such-font' ? 'system' : id)
  })

  it('keeps every web font family spelled for the service query', () => {
    for (const font of CHAT_FONTS.filter(f => f.web)) {
      expect(font.web).toBe(font.family.split(',')[0]!.replace(/"/g, '').replace(/ /g, '+'))
    }
  })
})

describe('chat font size and start-up', () => {
  it.each([
    ['small', '13px'],
    ['larger', '16px'],
    ['huge', '14px'],
  ])('size %s sets %s', (id, px) => {
    setChatFontSize(id)
    expect(rootVariable('--font-size-chat')).toBe(px)
    expect(currentFontSizeId.value).toBe(id === 'huge' ? 'normal' : id)
  })

  it('applies the stored font and size, and "system" for a font that no longer exists', () => {
    localStorage.setItem(StorageKeys.chatFont, 'roboto')
    localStorage.setItem(StorageKeys.chatFontSize, 'large')
    initChatFont()
    expect(link()!.href).toContain('family=Roboto:')
    expect(rootVariable('--font-size-chat')).toBe('15px')

    localStorage.setItem(StorageKeys.chatFont, 'comic-sans')
    localStorage.removeItem(StorageKeys.chatFontSize)
    initChatFont()
    expect(currentFontId.value).toBe('system')
    expect(link()).toBeNull()
    expect(rootVariable('--font-size-chat')).toBe('14px')
  })
})

describe('avatar sizes', () => {
  it.each([['small', 24], ['normal', 32], ['largest', 56], ['giant', 32]])('%s is %i px', (id, px) => {
    expect(avatarSizePixels(id)).toBe(px)
  })
})
