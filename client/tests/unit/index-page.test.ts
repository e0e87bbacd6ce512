import { describe, expect, it } from 'vitest'
import { differsOnlyByStamp, readDataIsland } from '../../scripts/lib/index-page.mjs'

const page = (island: string, body = '<div id="__nuxt"></div>') =>
  `<html><head></head><body>${body}<script type="application/json" data-nuxt-data="nuxt-app" data-ssr="false" id="__NUXT_DATA__">${island}</script></body></html>`

const island = (stamp: number, rendered = false) => `[{"prerenderedAt":1,"serverRendered":2},${stamp},${rendered}]`

describe('pre-rendered copies of the index page', () => {
  it('reads the data island fields', () => {
    expect(readDataIsland(page(island(1700000000000)))?.fields).toEqual({ prerenderedAt: 1700000000000, serverRendered: false })
    expect(readDataIsland('<html></html>')).toBeNull()
  })

  it.each([
    ['the same page', page(island(5)), true],
    ['another time stamp', page(island(6)), true],
    ['another island field', page(island(5, true)), false],
    ['another body', page(island(5), '<div id="app"></div>'), false],
    ['no island', '<html><head></head><body><div id="__nuxt"></div></body></html>', false],
  ])('a copy with %s: %s', (_case, copy, expected) => {
    expect(differsOnlyByStamp(page(island(5)), copy)).toBe(expected)
  })
})
