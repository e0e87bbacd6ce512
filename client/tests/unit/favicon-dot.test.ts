import { describe, expect, it, vi } from 'vitest'
import { createFaviconDot } from '../../realtime/favicon-dot'

describe('favicon dot', () => {
  it('draws once, swaps every icon link and restores the first addresses', async () => {
    document.head.innerHTML = '<link rel="icon" href="/favicon.ico"><link rel="icon" sizes="32x32" href="/favicon-32x32.png"><link rel="preload" href="/x.css">'
    const draw = vi.fn(async () => 'data:image/png;base64,DOT')
    const dot = createFaviconDot(document, draw)
    const icons = () => Array.from(document.querySelectorAll<HTMLLinkElement>('link')).map(l => l.getAttribute('href'))
    await dot.show(true)
    await dot.show(true)
    expect(icons()).toEqual(['data:image/png;base64,DOT', 'data:image/png;base64,DOT', '/x.css'])
    await dot.show(false)
    expect(icons()).toEqual([expect.stringContaining('/favicon.ico'), expect.stringContaining('/favicon-32x32.png'), '/x.css'])
    await dot.show(true)
    dot.teardown()
    expect(icons()[0]).toContain('/favicon.ico')
    expect(draw).toHaveBeenCalledTimes(1)
  })

  it('a dot turned off while the icon is still being drawn never shows', async () => {
    document.head.innerHTML = '<link rel="icon" href="/favicon.ico">'
    let finish!: (v: string) => void
    const dot = createFaviconDot(document, () => new Promise((r) => {
      finish = r
    }))
    const showing = dot.show(true)
    void dot.show(false)
    finish('data:image/png;base64,DOT')
    await showing
    expect(document.querySelector('link')!.getAttribute('href')).toBe('/favicon.ico')
  })
})
