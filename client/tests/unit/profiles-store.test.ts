import { describe, expect, it, vi } from 'vitest'
import type { ApiClient } from '../../api/client'
import { createProfileCache } from '../../stores/profiles'

function setup() {
  const pending: { path: string, resolve: (v: unknown) => void, reject: (e: unknown) => void }[] = []
  const get = vi.fn((path: string) => new Promise((resolve, reject) => pending.push({ path, resolve, reject })))
  const cache = createProfileCache(() => ({ get }) as unknown as ApiClient)
  return { cache, get, pending }
}

describe('profile cache', () => {
  it('concurrent reads share one request; the answer is cached and patched', async () => {
    const t = setup()
    const reads = Array.from({ length: 20 }, () => t.cache.fetchProfile('ben', 'ws 1'))
    expect(t.get).toHaveBeenCalledTimes(1)
    expect(t.pending[0]!.path).toBe('/api/v1/users/ben?workspaceId=ws%201')
    expect(t.cache.isLoading.value).toBe(true)
    t.pending[0]!.resolve({ user: { id: 'ben', displayName: 'Ben', role: 'member', status: 'online' } })
    const answers = await Promise.all(reads)
    expect(new Set(answers).size).toBe(1)
    expect(t.cache.isLoading.value).toBe(false)
    await t.cache.fetchProfile('ben')
    expect(t.get).toHaveBeenCalledTimes(1)
    t.cache.patch('ben', { status: 'dnd', statusText: null })
    expect(t.cache.getCached('ben')).toMatchObject({ status: 'dnd', statusText: null, displayName: 'Ben' })
    t.cache.patch('zoe', { status: 'away' })
    expect(t.cache.getCached('zoe')).toBeNull()
    t.cache.invalidate('ben')
    expect(t.cache.getCached('ben')).toBeNull()
  })

  it('a failure answers null and caches nothing, so the next read asks again; a bare record is taken', async () => {
    const t = setup()
    const first = t.cache.fetchProfile('ghost')
    t.pending[0]!.reject(Object.assign(new Error('Not found'), { status: 404 }))
    expect(await first).toBeNull()
    expect(t.cache.getCached('ghost')).toBeNull()
    const second = t.cache.fetchProfile('ghost')
    expect(t.get).toHaveBeenCalledTimes(2)
    t.pending[1]!.resolve({ id: 'ghost', displayName: 'Found', role: 'guest' })
    expect(await second).toMatchObject({ displayName: 'Found' })
  })
})
