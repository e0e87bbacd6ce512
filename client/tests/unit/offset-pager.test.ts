import { describe, expect, it } from 'vitest'
import { createOffsetPager } from '../../utils/offset-pager'
import { held } from './support/fake-api-routes'

type Row = { id: string }
const ids = (from: number, to: number): Row[] => Array.from({ length: to - from }, (_, i) => ({ id: `r${from + i}` }))

function setup(load: (offset: number, limit: number) => Promise<{ rows: Row[], total?: number }>) {
  const offsets: number[] = []
  const pager = createOffsetPager<Row>({
    pageSize: 20,
    key: r => r.id,
    load: (offset, limit) => {
      offsets.push(offset)
      return load(offset, limit)
    },
    onChange: () => {},
  })
  return { pager, offsets }
}

describe('offset pager', () => {
  it('asks from the rows held after a drop, merges the repeated row and stops at the total', async () => {
    // The server's list: r0..r44; once r3 is removed its window shifts by one.
    let server = ids(0, 45)
    const { pager, offsets } = setup(async (offset, limit) => ({ rows: server.slice(offset, offset + limit), total: server.length }))
    await pager.reset()
    server = server.filter(r => r.id !== 'r3')
    pager.drop('r3')
    await pager.more()
    await pager.more()
    await pager.more()
    expect(offsets).toEqual([0, 19, 39])
    expect(pager.state.rows.map(r => r.id)).toEqual(ids(0, 45).map(r => r.id).filter(id => id !== 'r3'))
    expect(pager.state.more).toBe(false)
  })

  it('applies only the newest load: a reset drops a page still on its way', async () => {
    const answers: ReturnType<typeof held<{ rows: Row[] }>>[] = []
    const { pager } = setup(() => {
      const a = held<{ rows: Row[] }>()
      answers.push(a)
      return a.promise
    })
    const first = pager.reset()
    const second = pager.reset()
    answers[1]!.resolve({ rows: [{ id: 'new' }] })
    await second
    answers[0]!.resolve({ rows: [{ id: 'old' }] })
    await first
    expect(pager.state.rows).toEqual([{ id: 'new' }])
    expect(pager.state.loading).toBe(false)
  })

  it('ends on a short page without a total, keeps rows on failure and loads nothing more until reset', async () => {
    let fail = false
    const { pager, offsets } = setup(async (offset) => {
      if (fail) throw new Error('500')
      return { rows: offset === 0 ? ids(0, 20) : ids(20, 25) }
    })
    await pager.reset()
    fail = true
    await pager.more()
    expect([pager.state.failed, pager.state.rows.length]).toEqual([true, 20])
    await pager.more()
    fail = false
    await pager.reset()
    await pager.more()
    await pager.more()
    expect([pager.state.rows.length, pager.state.more]).toEqual([25, false])
    expect(offsets).toEqual([0, 20, 0, 20])
  })
})
