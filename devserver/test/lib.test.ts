import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hashPassword, hashPasswordSync, verifyPassword } from '../src/auth/passwords.ts'
import { ok } from '../src/http/reply.ts'
import { open, Router } from '../src/http/router.ts'
import { applyMergePatch, toSnakeKeys } from '../src/lib/json.ts'
import { slugify, uniqueSlug } from '../src/lib/slug.ts'

test('merge patch', () => {
  const cases: Array<[unknown, unknown, unknown]> = [
    [{ a: 1, b: 2 }, { a: 3 }, { a: 3, b: 2 }],
    [{ a: 1, b: 2 }, { b: null }, { a: 1 }],
    [{ o: { x: 1, y: 2 } }, { o: { y: null, z: 3 } }, { o: { x: 1, z: 3 } }],
    [{ l: [1, 2] }, { l: [3] }, { l: [3] }],
    [{ a: 1 }, { n: { deep: null, keep: 1 } }, { a: 1, n: { keep: 1 } }],
    [{ a: 1 }, 'scalar', 'scalar'],
  ]
  for (const [target, patch, expected] of cases) {
    assert.deepEqual(applyMergePatch(target, patch), expected, JSON.stringify(patch))
  }
  const target = { o: { x: 1 } }
  applyMergePatch(target, { o: { x: 2 } })
  assert.deepEqual(target, { o: { x: 1 } }, 'input untouched')
})

test('realtime keys become snake_case at every depth, values and lower-case keys unchanged', () => {
  assert.deepEqual(
    toSnakeKeys({
      conversationId: 'c1',
      lastMessage: { senderName: 'Ayşe', createdAt: 'T' },
      threadParticipants: [{ avatarUrl: null }],
      reactions: { '👍': ['u1'], ':party_parrot:': ['u2'] },
      metadata: { system_action: 'member_joined', system_params: { actorName: 'X' } },
      text: 'camelCase inside values stays',
    }),
    {
      conversation_id: 'c1',
      last_message: { sender_name: 'Ayşe', created_at: 'T' },
      thread_participants: [{ avatar_url: null }],
      reactions: { '👍': ['u1'], ':party_parrot:': ['u2'] },
      metadata: { system_action: 'member_joined', system_params: { actor_name: 'X' } },
      text: 'camelCase inside values stays',
    },
  )
})

test('slugs', () => {
  const cases: Array<[string, string]> = [
    ['Acme Studio', 'acme-studio'], ['Şirket İçi Duyurular', 'sirket-ici-duyurular'], ['  Café -- Crème ', 'cafe-creme'],
    ['🚀', 'item'], ['Q3/Q4 plans!', 'q3-q4-plans'],
  ]
  for (const [input, expected] of cases) assert.equal(slugify(input), expected, input)
  assert.equal(uniqueSlug('general', new Set(['general', 'general-2'])), 'general-3')
})

test('passwords hash with a salt and verify only the right password', async () => {
  const a = await hashPassword('correct horse')
  assert.notEqual(a, await hashPassword('correct horse'))
  assert.equal(await verifyPassword('correct horse', a), true)
  assert.equal(await verifyPassword('correct horse', hashPasswordSync('correct horse')), true)
  for (const [password, stored] of [['wrong horse', a], ['x', null], ['x', ''], ['x', 'md5$abc'], ['x', 'scrypt$16384$8$1$$']] as const) {
    assert.equal(await verifyPassword(password, stored), false, `${password} vs ${stored}`)
  }
})

describe('router', () => {
  const routes = [
    open('GET', '/workspaces/:ws', () => ok('param')),
    open('PUT', '/workspaces/:ws', () => ok('put-param')),
    open('PUT', '/workspaces/order', () => ok('static')),
    open('GET', '/avatars/generated/:style/:userId.svg', () => ok('svg')),
    open('DELETE', '/messages/:id/reactions', () => ok('del')),
  ]
  const router = new Router(routes)
  const found = (method: string, path: string, r = router) => {
    const m = r.match(method, path)
    return m.kind === 'found' ? { pattern: m.route.pattern, params: m.params } : m.kind
  }

  test('static segments win over parameters, whatever the order', () => {
    for (const r of [router, new Router([...routes].reverse())]) {
      assert.deepEqual(found('PUT', '/workspaces/order', r), { pattern: '/workspaces/order', params: {} })
      assert.deepEqual(found('PUT', '/workspaces/w1', r), { pattern: '/workspaces/:ws', params: { ws: 'w1' } })
    }
  })

  test('parameters are decoded and may sit inside a segment', () => {
    assert.deepEqual(found('GET', '/workspaces/a%2Fb%20c'), { pattern: '/workspaces/:ws', params: { ws: 'a/b c' } })
    assert.deepEqual(found('GET', '/avatars/generated/blobs/u-1.svg'), {
      pattern: '/avatars/generated/:style/:userId.svg', params: { style: 'blobs', userId: 'u-1' },
    })
    assert.equal(found('GET', '/avatars/generated/blobs/u-1.png'), 'none')
  })

  test('tells a wrong method from an unknown path', () => {
    const m = router.match('POST', '/messages/m1/reactions')
    assert.deepEqual(m, { kind: 'wrong-method', allowed: ['DELETE'] })
    assert.equal(found('GET', '/messages/m1'), 'none')
    assert.equal(found('GET', '/workspaces'), 'none')
  })

  test('a malformed escape is a bad request', () => {
    assert.throws(() => router.match('GET', '/workspaces/%E0%A4%A'), { status: 400 })
  })
})
