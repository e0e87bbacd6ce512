import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useEmojiStore } from '../../stores/emoji'
import { createFakeNetwork, json, type FakeRoute } from './support/fake-network'

vi.mock('../../api/client-header', () => ({
  clientHeader: async () => 'desktop/test',
  primeClientHeader: async () => 'desktop/test',
}))

const SERVER = 'https://chat.example.com'

function setup(routes: Record<string, FakeRoute>) {
  const net = createFakeNetwork({ [SERVER]: routes })
  vi.stubGlobal('fetch', net.fetch)
  const count = (path: string) => net.requests.filter(r => new URL(r.url).pathname === path).length
  return { store: useEmojiStore(SERVER), count }
}

beforeEach(() => setActivePinia(createPinia()))

describe('the emoji store', () => {
  it('reads the packs once, keeping only usable ones, and tries again after a failure', async () => {
    let fail = true
    const { store, count } = setup({
      '/api/v1/emoji-packs': () => (fail
        ? json({ error: 'no access' }, 403)
        : json({
            packs: [
              { type: 'lottie', baseUrl: 'https://cdn.jsdelivr.net/p/', emojis: { '👍': 'a.json' } },
              { type: 'lottie', baseUrl: 'https://evil.example/', emojis: { '👍': 'b.json' } },
            ],
          })),
    })
    await store.loadPacks()
    expect(store.packs).toEqual([])
    fail = false
    await Promise.all([store.loadPacks(), store.loadPacks()])
    await store.loadPacks()
    expect(count('/api/v1/emoji-packs')).toBe(2)
    expect(store.packs.map(p => p.baseUrl)).toEqual(['https://cdn.jsdelivr.net/p/'])
  })

  it('asks a server without packs once', async () => {
    const { store, count } = setup({})
    await store.loadPacks()
    await store.loadPacks()
    expect(count('/api/v1/emoji-packs')).toBe(1)
  })

  it('reads each workspace\'s custom emoji once', async () => {
    const { store, count } = setup({
      '/api/v1/workspaces/w1/emojis': json({ emojis: [{ id: 'e1', name: 'party', imageUrl: '/emoji/party.png' }] }),
    })
    await Promise.all([store.loadCustomEmoji('w1'), store.loadCustomEmoji('w1')])
    await store.loadCustomEmoji('w1')
    expect(count('/api/v1/workspaces/w1/emojis')).toBe(1)
    expect(store.customByWorkspace.w1?.map(e => e.name)).toEqual(['party'])
  })
})
