import { afterEach, describe, expect, it } from 'vitest'
import { getAllTokens, getToken, hasRefreshToken, removeToken, setToken } from '../../api/tokens'

const KEY = 'korvaz-server-tokens'
const pair = (n: number) => ({ accessToken: `a${n}`, refreshToken: `r${n}`, userId: `u${n}` })

afterEach(() => localStorage.clear())

describe('token store', () => {
  it('reads every time from storage, so writes made elsewhere are seen at once', () => {
    setToken('https://one.example.com', pair(1))
    // Another part of the client (or another window) rewrites the object.
    const stored = JSON.parse(localStorage.getItem(KEY)!)
    stored['https://one.example.com'] = pair(2)
    stored['https://two.example.com'] = pair(3)
    localStorage.setItem(KEY, JSON.stringify(stored))

    expect(getToken('https://one.example.com')).toEqual(pair(2))
    expect(Object.keys(getAllTokens())).toEqual(['https://one.example.com', 'https://two.example.com'])
  })

  it('changes one entry and keeps the others', () => {
    setToken('https://one.example.com', pair(1))
    setToken('https://two.example.com', pair(2))
    removeToken('https://one.example.com')
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ 'https://two.example.com': pair(2) })
    expect(getToken('https://one.example.com')).toBeNull()
  })

  it.each([['not json', '{oops'], ['a list', '[1,2]'], ['a string', '"x"']])('reads %s as empty', (_case, raw) => {
    localStorage.setItem(KEY, raw)
    expect(getAllTokens()).toEqual({})
    expect(getToken('https://one.example.com')).toBeNull()
    setToken('https://one.example.com', pair(1))
    expect(getAllTokens()).toEqual({ 'https://one.example.com': pair(1) })
  })

  it('knows which servers can restore a session', () => {
    setToken('https://one.example.com', pair(1))
    setToken('https://two.example.com', { ...pair(2), refreshToken: '' })
    expect(hasRefreshToken('https://one.example.com')).toBe(true)
    expect(hasRefreshToken('https://two.example.com')).toBe(false)
    expect(hasRefreshToken('https://three.example.com')).toBe(false)
  })
})
