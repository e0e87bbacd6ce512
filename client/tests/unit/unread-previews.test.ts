import { describe, expect, it, vi } from 'vitest'
import { createUnreadPreviews } from '../../utils/unread-previews'
import { held } from './support/fake-api-routes'

function setup() {
  const calls: { id: string, limit: number, answer: ReturnType<typeof held<string[]>> }[] = []
  const onChange = vi.fn()
  const previews = createUnreadPreviews<string>({
    load: (id, limit) => {
      const answer = held<string[]>()
      calls.push({ id, limit, answer })
      return answer.promise
    },
    onChange,
  })
  return { previews, calls, onChange }
}

describe('unread previews', () => {
  it('asks once per conversation and count, at most 3 messages, and again only when the count changes', async () => {
    const { previews, calls } = setup()
    previews.sync({ a: 10, b: 1, c: 0 })
    previews.sync({ a: 10, b: 1 })
    expect(calls.map(c => [c.id, c.limit])).toEqual([['a', 3], ['b', 1]])
    previews.sync({ a: 11, b: 1 })
    expect(calls.map(c => [c.id, c.limit])).toEqual([['a', 3], ['b', 1], ['a', 3]])
  })

  it('drops an answer for an outdated count and shows the newest oldest first', async () => {
    const { previews, calls } = setup()
    previews.sync({ a: 1 })
    previews.sync({ a: 2 })
    calls[1]!.answer.resolve(['m2', 'm1'])
    await Promise.resolve()
    calls[0]!.answer.resolve(['old'])
    await new Promise(r => setTimeout(r))
    expect(previews.get('a')).toEqual(['m1', 'm2'])
  })

  it('forgets a read conversation and retries a failed one on its next count', async () => {
    const { previews, calls, onChange } = setup()
    previews.sync({ a: 1, b: 1 })
    calls[0]!.answer.resolve(['x'])
    calls[1]!.answer.reject(new Error('500'))
    await new Promise(r => setTimeout(r))
    previews.sync({ a: 0, b: 1 })
    expect(previews.get('a')).toBeUndefined()
    expect(onChange).toHaveBeenCalledTimes(2)
    expect(calls.map(c => c.id)).toEqual(['a', 'b', 'b'])
  })
})
