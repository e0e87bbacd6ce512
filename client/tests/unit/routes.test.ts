import { describe, expect, it } from 'vitest'
import { decodeBase64Text } from '../../startup/router'
import { emailLinkRedirect, encodeServerParam, routes } from '../../utils/routes'

describe('route builders', () => {
  it.each([
    [routes.serverHome('chat-example-com'), '/s/chat-example-com'],
    [routes.serverHome('chat-example-com', { choose: true }), '/s/chat-example-com?choose=1'],
    [routes.login('s', { invite: 'a b&c' }), '/s/s/login?invite=a+b%26c'],
    [routes.resetPassword('s', 'tok'), '/s/s/reset-password?token=tok'],
    [routes.resetPassword('s'), '/s/s/reset-password'],
    // Slugs from server answers cannot leave their segment.
    [routes.workspace('s', '../../evil'), '/s/s/w/..%2F..%2Fevil'],
    [routes.conversation('s', 'acme', 'general'), '/s/s/w/acme/c/general'],
    [routes.message('s', 'acme', 'general', 'm1', 'p1'), '/s/s/w/acme/c/general?thread=p1&highlight=m1'],
    [routes.panel('s', 'acme', 'threads'), '/s/s/w/acme/threads'],
    [routes.threadsPanel('s', 'acme', 'c 1'), '/s/s/w/acme/threads?conversation=c+1'],
    [routes.directory('s', 'acme', 'crm:deal&x'), '/s/s/w/acme/directory?list=crm%3Adeal%26x'],
    [routes.openThread('s', 'acme', 'general', 'p1'), '/s/s/w/acme/c/general?openThread=p1'],
    [routes.addServer('/verify-email?token=t'), '/add-server?redirect=%2Fverify-email%3Ftoken%3Dt'],
  ])('%s', (built, expected) => {
    expect(built).toBe(expected)
  })

  it('makes an e-mail link redirect name the added server, and leaves other redirects alone', () => {
    const url = 'http://127.0.0.1:8480/~team'
    const back = emailLinkRedirect('/verify-email?token=t', url)
    const server = new URL(back, 'http://x').searchParams.get('server')!
    expect(decodeBase64Text(server)).toBe(url)
    expect(encodeServerParam(url)).toBe(server)
    expect(emailLinkRedirect(`/reset-password?token=t&server=${server}`, 'https://other.example')).toBe(`/reset-password?token=t&server=${encodeURIComponent(server)}`)
    expect(emailLinkRedirect('/s/x/w/acme', url)).toBe('/s/x/w/acme')
  })
})
