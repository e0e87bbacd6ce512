import { describe, expect, it } from 'vitest'
import {
  allowsCandidate, deriveWebSocketUrl, generateSlug, localRedirect, normaliseUrl, serverKey,
} from '../../utils/url'

describe('address normalisation', () => {
  it.each([
    ['  chat.example.com  ', 'https://chat.example.com'],
    ['http://10.0.0.5:8080///', 'http://10.0.0.5:8080'],
    ['https://chat.example.com/api/', 'https://chat.example.com/api'],
    // Only lower-case schemes count as given.
    ['HTTP://chat.example.com', 'https://HTTP://chat.example.com'],
    ['   ', ''],
  ])('%j → %j', (input, expected) => {
    expect(normaliseUrl(input)).toBe(expected)
  })
})

describe('slug and server key', () => {
  it.each([
    ['https://chat.example.com', 'chat-example-com'],
    ['http://chat.example.com/korvaz', 'chat-example-com'],
    ['https://192.168.1.20:8443/api', '192-168-1-20-8443'],
    ['https://chat.example.com:443', 'chat-example-com'],
    ['not a url!', 'not-a-url'],
  ])('slug of %s is %s', (url, slug) => {
    expect(generateSlug(url)).toBe(slug)
  })

  it('gives one host reached by two schemes or paths the same slug', () => {
    expect(generateSlug('http://chat.example.com')).toBe(generateSlug('https://chat.example.com/v2'))
  })

  it.each([
    ['https://chat.example.com/api', 'https-chat-example-com-api'],
    ['http://127.0.0.1:8080', 'http-127-0-0-1-8080'],
    ['--a..b--', 'a-b'],
  ])('key of %s is %s', (url, key) => {
    expect(serverKey(url)).toBe(key)
  })
})

describe('no-downgrade rule', () => {
  it.each([
    ['https://web.example.com', 'https://api.example.com', true],
    ['https://web.example.com', 'http://api.example.com', false],
    ['http://web.example.com', 'http://api.example.com', true],
    ['http://web.example.com', 'https://api.example.com', true],
  ])('%s → %s allowed: %s', (typed, candidate, allowed) => {
    expect(allowsCandidate(typed, candidate)).toBe(allowed)
  })
})

describe('redirects after adding a server', () => {
  it.each([
    ['/verify-email?token=abc', '/verify-email?token=abc'],
    ['/s/chat/w/team', '/s/chat/w/team'],
    ['//evil.example.com', null],
    ['/\\evil.example.com', null],
    ['/\t/evil.example.com', null],
    ['https://evil.example.com', null],
    ['relative/path', null],
    [['/a', '/b'], null],
    [undefined, null],
  ])('%j → %j', (value, expected) => {
    expect(localRedirect(value)).toBe(expected)
  })
})

describe('realtime address', () => {
  it.each([
    ['https://chat.example.com/api', 9000, null, 'wss://chat.example.com/ws'],
    ['https://chat.example.com:8443/api', 0, null, 'wss://chat.example.com:8443/ws'],
    ['http://10.0.0.5:8080/api', 9100, null, 'ws://10.0.0.5:9100/ws'],
    ['http://10.0.0.5:8080', 0, null, 'ws://10.0.0.5:9000/ws'],
    ['http://10.0.0.5', undefined, undefined, 'ws://10.0.0.5:9000/ws'],
    ['http://10.0.0.5', 9100, 'wss://rt.example.com/socket', 'wss://rt.example.com/socket'],
    ['https://chat.example.com', 9100, 'wss://rt.example.com/socket', 'wss://rt.example.com/socket'],
    ['https://chat.example.com', 9100, 'ws://rt.example.com/socket', 'wss://chat.example.com/ws'],
    ['https://chat.example.com', 9100, 'https://rt.example.com/socket', 'wss://chat.example.com/ws'],
    ['::not a url::', 9000, null, ''],
  ])('%s (port %s, explicit %s) → %j', (url, port, explicit, expected) => {
    expect(deriveWebSocketUrl(url, port, explicit)).toBe(expected)
  })
})
