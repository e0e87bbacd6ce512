import { describe, expect, it } from 'vitest'
import { decidePanel, messageHref, plainQuery } from '../../utils/panel-route'

describe('panel route', () => {
  it.each([
    ['news', {}, { kind: 'show', panel: 'news' }],
    ['threads', { conversation: 'c1' }, { kind: 'show', panel: 'threads' }],
    ['directory', { list: 'p:t' }, { kind: 'show', panel: 'directory' }],
    ['reactions', {}, { kind: 'replace', to: '/s/srv/w/team/news?filter=reactions' }],
    ['reactions', { filter: 'all', x: '1' }, { kind: 'replace', to: '/s/srv/w/team/news?filter=reactions&x=1' }],
    ['nonsense', { filter: 'all' }, { kind: 'replace', to: '/s/srv/w/team' }],
    ['News', {}, { kind: 'replace', to: '/s/srv/w/team' }],
    ['c', {}, { kind: 'replace', to: '/s/srv/w/team' }],
  ])('%s %o', (name, query, expected) => {
    expect(decidePanel('srv', 'team', name, query)).toEqual(expected)
  })

  it('keeps only single string query values', () => {
    expect(plainQuery({ filter: 'unread', list: ['a', 'b'], empty: '', none: null })).toEqual({ filter: 'unread' })
  })

  it('opens a message of another workspace under that workspace, in its thread when it has one', () => {
    expect(messageHref('srv', { workspaceSlug: 'hikers', conversationSlug: 'trail', messageId: 'm9', parentId: 'm1' }))
      .toBe('/s/srv/w/hikers/c/trail?openThread=m1&highlightMessage=m9')
    expect(messageHref('srv', { workspaceSlug: 'team', conversationSlug: 'general', messageId: 'm2' }))
      .toBe('/s/srv/w/team/c/general?highlightMessage=m2')
  })
})
