import { describe, expect, it } from 'vitest'
import { compareVersions } from '../../utils/versions'

describe('version comparison', () => {
  it.each([
    ['1.0.0', '1.0.0', 0],
    ['1.0.1', '1.0.0', 1],
    ['1.0.0', '1.0.1', -1],
    ['0.9', '1.0.0', -1],
    ['2', '1.9.9', 1],
    ['1.10.0', '1.9.0', 1],
    ['1.2.3.9', '1.2.3', 0],
    ['1.x.0', '1.0.0', 0],
    ['', '0.0.0', 0],
  ])('%s vs %s → %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected)
  })
})
