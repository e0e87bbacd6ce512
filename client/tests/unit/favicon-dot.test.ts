import { describe, expect, it, vi } from 'vitest'
import { ICON_LINKS, createFaviconDot, type IconLink } from '../../realtime/favicon-dot'

describe('favicon dot', () => {
  it('draws once, replaces every icon link while it shows and withdraws them after', async () => {
    const draw = vi.fn(async () => 'data:image/png;base64,DOT')
    const seen: IconLink[][] = []
    const dot = createFaviconDot(links => seen.push(links), draw)
    await dot.show(true)
    await dot.show(true)
    expect(dot.links().map(l => [l.key, l.href])).toEqual(ICON_LINKS.map(l => [l.key, 'data:image/png;base64,DOT']))
    await dot.show(false)
    expect(dot.links()).toEqual([])
    await dot.show(true)
    expect(draw).toHaveBeenCalledTimes(1)
    expect(seen.map(links => links.length)).toEqual([ICON_LINKS.length, 0, ICON_LINKS.length])
  })

  it('a dot turned off while the icon is still being drawn never shows', async () => {
    let finish!: (v: string) => void
    const onChange = vi.fn()
    const dot = createFaviconDot(onChange, () => new Promise((r) => {
      finish = r
    }))
    const showing = dot.show(true)
    void dot.show(false)
    finish('data:image/png;base64,DOT')
    await showing
    expect(dot.links()).toEqual([])
    expect(onChange).not.toHaveBeenCalled()
  })
})
