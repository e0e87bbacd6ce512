import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { encodeGif, lzwEncode } from '../src/lib/gif.ts'
import { call, control, demoUsers, serve } from './helpers.ts'

// GIF's LZW read back the way a decoder does it, one step behind the encoder.
function lzwDecode(minCodeSize: number, data: Buffer): number[] {
  const clear = 1 << minCodeSize
  const end = clear + 1
  let codeSize = minCodeSize + 1
  let table: number[][] = []
  const reset = () => {
    table = Array.from({ length: clear + 2 }, (_, i) => [i])
    codeSize = minCodeSize + 1
  }
  reset()
  const out: number[] = []
  let bit = 0
  let previous: number[] | null = null
  for (;;) {
    if (bit + codeSize > data.length * 8) throw new Error('the data ends before the end code')
    let code = 0
    for (let i = 0; i < codeSize; i++, bit++) code |= ((data[bit >> 3]! >> (bit & 7)) & 1) << i
    if (code === clear) {
      reset()
      previous = null
      continue
    }
    if (code === end) return out
    if (code > table.length || (code === table.length && !previous)) throw new Error(`code ${code} before it was defined`)
    const entry: number[] = code < table.length ? table[code]! : [...previous!, previous![0]!]
    if (previous) table.push([...previous, entry[0]!])
    if (table.length === 1 << codeSize && codeSize < 12) codeSize++
    out.push(...entry)
    previous = entry
  }
}

// The GIF's pixel data blocks, joined, for each frame.
function frameData(gif: Buffer): Array<{ minCodeSize: number, data: Buffer }> {
  const tableSize = 3 * (1 << ((gif[10]! & 7) + 1))
  let at = 13 + tableSize
  const frames: Array<{ minCodeSize: number, data: Buffer }> = []
  while (gif[at] !== 0x3b) {
    if (gif[at] === 0x21) { // extension: label, then sub-blocks
      at += 2
      while (gif[at] !== 0) at += gif[at]! + 1
      at++
      continue
    }
    assert.equal(gif[at], 0x2c, `image descriptor at ${at}`)
    const minCodeSize = gif[at + 10]!
    at += 11
    const blocks: Buffer[] = []
    while (gif[at] !== 0) {
      blocks.push(gif.subarray(at + 1, at + 1 + gif[at]!))
      at += gif[at]! + 1
    }
    at++
    frames.push({ minCodeSize, data: Buffer.concat(blocks) })
  }
  return frames
}

describe('GIF files drawn in code', () => {
  test('pixels come back as painted, through code growth and table resets', () => {
    let seed = 7
    const noise = Uint8Array.from({ length: 30_000 }, () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 16)
    const cases: Array<[string, number, Uint8Array]> = [
      ['one pixel', 2, Uint8Array.of(1)],
      ['a run', 2, new Uint8Array(5000).fill(3)],
      ['noise that fills the table', 4, noise],
      ['all 256 colours', 8, Uint8Array.from({ length: 9000 }, (_, i) => (i * 7) % 256)],
    ]
    for (const [name, minCodeSize, pixels] of cases) {
      assert.deepEqual(lzwDecode(minCodeSize, lzwEncode(minCodeSize, pixels)), [...pixels], name)
    }
    const frames = [Uint8Array.of(0, 1, 2, 3, 4, 5), Uint8Array.of(5, 4, 3, 2, 1, 0)]
    const palette = Array.from({ length: 6 }, (_, i) => [i * 40, 0, 0] as const)
    const gif = encodeGif({ width: 3, height: 2, palette, frames, delayMs: 100 })
    assert.equal(gif.subarray(0, 6).toString('latin1'), 'GIF89a')
    assert.deepEqual(frameData(gif).map(f => lzwDecode(f.minCodeSize, f.data)), frames.map(f => [...f]))
  })
})

describe('GIF search', async () => {
  const server = await serve({ testMode: true })
  const { api } = demoUsers(server)

  test('trending pages on with pos until next is empty; the files are real GIFs of the stated size', async () => {
    const status = await call(server.url, '/api/v1/system/status')
    assert.ok(status.body.features.includes('gifs'))
    const first = await api('ayse', 'GET', '/gifs/trending?limit=20')
    assert.deepEqual([first.status, first.body.results.length, first.body.next, first.body.provider], [200, 20, '20', 'tenor'])
    const rest = await api('ayse', 'GET', `/gifs/trending?limit=20&pos=${first.body.next}`)
    assert.equal(rest.body.next, '')
    const ids = [...first.body.results, ...rest.body.results].map((g: { id: string }) => g.id)
    assert.equal(new Set(ids).size, ids.length, 'no GIF on two pages')
    assert.equal((await api('ayse', 'GET', '/gifs/trending')).body.results.length, 20, 'limit 20 by default')

    const gif = first.body.results[0]
    for (const [url, width] of [[gif.url, gif.width], [gif.preview, gif.width / 2]]) {
      const res = await fetch(url) // an image source: no token
      const bytes = Buffer.from(await res.arrayBuffer())
      assert.deepEqual([res.status, res.headers.get('content-type'), bytes.subarray(0, 6).toString('latin1')], [200, 'image/gif', 'GIF89a'])
      assert.equal(bytes.readUInt16LE(6), width, url)
      assert.equal(frameData(bytes).length, 8, 'animated')
    }
    assert.equal(gif.height, Buffer.from(await (await fetch(gif.url)).arrayBuffer()).readUInt16LE(8))
    assert.equal((await fetch(`${server.url}/api/v1/gifs/media/nope.gif`)).status, 404)
  })

  test('search matches every word in titles and tags', async () => {
    const titles = async (q: string) => (await api('ayse', 'GET', `/gifs/search?q=${encodeURIComponent(q)}&limit=50`)).body.results.map((g: { id: string }) => g.id)
    assert.deepEqual(await titles('cats'), ['cat-sunny', 'cat-night', 'cat-mint'])
    assert.deepEqual(await titles('  Night   CAT '), ['cat-night'])
    assert.deepEqual(await titles('party'), ['fireworks-sunny', 'party-sunny', 'fireworks-night', 'party-night', 'fireworks-mint', 'party-mint'])
    assert.deepEqual(await titles('zebra'), [])
    const paged = await api('ayse', 'GET', '/gifs/search?q=party&limit=4&pos=4')
    assert.deepEqual([paged.body.results.length, paged.body.next], [2, ''])
  })

  test('refusals, and the provider setting', async (t) => {
    for (const path of ['/gifs/search', '/gifs/search?q=%20', '/gifs/trending?limit=0', '/gifs/trending?limit=51', '/gifs/trending?pos=abc']) {
      assert.equal((await api('ayse', 'GET', path)).status, 400, path)
    }
    assert.equal((await call(server.url, '/api/v1/gifs/trending')).status, 401)
    assert.equal((await control(server, 'PATCH', '/config', { gifProvider: 'other' })).status, 400)
    await control(server, 'PATCH', '/config', { gifProvider: 'giphy' })
    t.after(() => control(server, 'PATCH', '/config', { gifProvider: 'tenor' }))
    assert.equal((await api('ayse', 'GET', '/gifs/search?q=cat')).body.provider, 'giphy')
  })
})
