import { beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { forgetSidebarCollapseSets, useSidebarCollapse } from '../../composables/useSidebarCollapse'

describe('sidebar collapse set', () => {
  beforeEach(() => {
    localStorage.clear()
    forgetSidebarCollapseSets()
  })

  it('is shared by every caller of one workspace, so one toggle never drops another', () => {
    const a = useSidebarCollapse(ref('demo'), ref('w1'))
    const b = useSidebarCollapse(ref('demo'), ref('w1'))
    a.toggle('panels')
    b.toggle('channels')
    expect(a.has('channels')).toBe(true)
    expect(JSON.parse(localStorage.getItem('korvaz-sidebar-collapse-demo-w1')!).sort()).toEqual(['channels', 'panels'])
    b.toggle('panels')
    expect(a.has('panels')).toBe(false)
  })

  it.each([['{"x":1}'], ['not json'], ['[1, "dms"]']])('reads %s as empty or keeps only its names', (raw) => {
    localStorage.setItem('korvaz-sidebar-collapse-default-w2', raw)
    const set = useSidebarCollapse(ref(null), ref('w2'))
    expect([...set.collapsed.value]).toEqual(raw.includes('dms') ? ['dms'] : [])
  })
})
