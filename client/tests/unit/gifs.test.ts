import { beforeEach, describe, expect, it } from 'vitest'
import { search, trending } from '../../api/gifs'
import { MAX_GIF_RECENTS, readGifRecents, recordGifRecent } from '../../utils/gif-recents'
import { StorageKeys } from '../../utils/storage-keys'
import { createFakeApi } from './support/fake-api'

const BASE = 'https://chat.example.com'
const gif = (n: number | string) => ({ id: `g${n}`, url: `https://media.example/${n}.gif`, preview: `https://media.example/${n}-s.gif`, width: 200, height: 150 })

describe('GIF requests', () => {
  it.each([
    ['trending, first page', (api: Parameters<typeof trending>[0]) => trending(api), '/api/v1/gifs/trending?limit=20'],
    ['trending, a further page', (api: Parameters<typeof trending>[0]) => trending(api, 'abc 1'), '/api/v1/gifs/trending?limit=20&pos=abc+1'],
    ['search', (api: Parameters<typeof trending>[0]) => search(api, 'cats & dogs'), '/api/v1/gifs/search?q=cats+%26+dogs&limit=20'],
    ['search, a further page', (api: Parameters<typeof trending>[0]) => search(api, 'cats', '20'), '/api/v1/gifs/search?q=cats&limit=20&pos=20'],
  ])('%s', async (_name, call, path) => {
    const fake = createFakeApi()
    void call(fake.client)
    expect(fake.sent).toEqual([`GET ${path}`])
  })

  it('fills in missing members and keeps only images it may load', async () => {
    const fake = createFakeApi()
    const page = trending(fake.client)
    await fake.answer('GET', '/api/v1/gifs/trending?limit=20', {
      results: [
        gif(1),
        { id: 2, url: '/media/2.gif' },
        { id: 'x', url: 'javascript:alert(1)', preview: 'https://media.example/x.gif' },
        { id: 'y', url: 'data:image/gif;base64,R0lGOD', preview: 'https://media.example/y.gif' },
        { id: 'z', url: 'https://media.example/z.gif', preview: 'file:///etc/passwd', width: '9', height: -1 },
        null,
        'https://media.example/str.gif',
      ],
      next: 7,
    })
    expect(await page).toEqual({
      results: [
        gif(1),
        { id: '2', url: `${BASE}/media/2.gif`, preview: `${BASE}/media/2.gif`, width: 0, height: 0 },
        { id: 'z', url: 'https://media.example/z.gif', preview: 'https://media.example/z.gif', width: 0, height: 0 },
      ],
      next: '7',
      provider: '',
    })
  })

  it('an empty or odd answer is an empty last page', async () => {
    const fake = createFakeApi()
    const page = search(fake.client, 'x')
    await fake.answer('GET', '/api/v1/gifs/search?q=x&limit=20', 'oops')
    expect(await page).toEqual({ results: [], next: null, provider: '' })
  })
})

describe('GIF recents', () => {
  const SERVER = 'https://chat.example.com'
  beforeEach(() => localStorage.clear())

  it('most recent first, once per URL, at most 12, per server', () => {
    for (let n = 1; n <= 14; n++) recordGifRecent(SERVER, gif(n))
    recordGifRecent(SERVER, { ...gif(5), id: 'again' })
    const list = readGifRecents(SERVER)
    expect(list).toHaveLength(MAX_GIF_RECENTS)
    expect(list.map(g => g.id)).toEqual(['again', 'g14', 'g13', 'g12', 'g11', 'g10', 'g9', 'g8', 'g7', 'g6', 'g4', 'g3'])
    expect(JSON.parse(localStorage.getItem(`korvaz.gifRecents.${SERVER}`)!)).toHaveLength(12)
    expect(readGifRecents('https://other.example.com')).toEqual([])
  })

  it('ignores a damaged or tampered stored list', () => {
    localStorage.setItem(StorageKeys.gifRecents(SERVER), '{not json')
    expect(readGifRecents(SERVER)).toEqual([])
    localStorage.setItem(StorageKeys.gifRecents(SERVER), JSON.stringify([
      { url: 'javascript:alert(1)' }, gif(1), { ...gif(1), id: 'dup' }, { id: 'p', url: 'https://m.example/p.gif', preview: 'data:x' },
    ]))
    expect(readGifRecents(SERVER)).toEqual([gif(1), { id: 'p', url: 'https://m.example/p.gif', preview: 'https://m.example/p.gif', width: 0, height: 0 }])
  })
})
