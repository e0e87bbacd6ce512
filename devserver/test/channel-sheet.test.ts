import assert from 'node:assert/strict'
import { beforeEach, describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { connect, demoUsers, PNG, serve } from './helpers.ts'

const DESKTOP = seedId('conv:acme:korvaz-desktop') // a "product" sheet, managed by Ben (its creator)
const RANDOM = seedId('conv:acme:random')
const DM = seedId('conv:acme:dm:ayse-ben')
const HIKERS_TRIPS = seedId('conv:hikers:trips') // no plugin installed there

const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64')

describe('channel sheets', async () => {
  const server = await serve({ testMode: true })
  const { as, api, upload, reset } = demoUsers(server)
  const values = (body: unknown) => api('ben', 'PUT', `/conversations/${DESKTOP}/plugin-type/values`, { values: body })

  beforeEach(reset)

  test('the sheet document: type, display fields, editor and who may edit', async () => {
    const ben = (await api('ben', 'GET', `/conversations/${DESKTOP}/plugin-type`)).body
    const chloe = (await api('chloe', 'GET', `/conversations/${DESKTOP}/plugin-type`)).body
    assert.deepEqual([ben.canEdit, chloe.canEdit], [true, false])
    assert.deepEqual(ben.pluginType, { pluginId: 'showcase', typeKey: 'product', label: 'Product', tabLabel: 'Product', icon: '📦' })
    assert.deepEqual(ben.summary, { pluginId: 'showcase', typeKey: 'product', tabLabel: 'Product', icon: '📦', badge: { label: 'Beta' } })
    assert.deepEqual(ben.availableTypes.map((t: { typeKey: string }) => t.typeKey), ['product', 'partner'])
    // Display fields list only what is filled in, in schema order.
    const shown = ben.fields.map((f: { key: string }) => f.key)
    assert.deepEqual(shown, ['tagline', 'stage', 'overview', 'website', 'docs', 'price', 'seats', 'platforms', 'tags', 'openSource', 'launchDate', 'coupons'])
    const coupons = ben.fields.find((f: { key: string }) => f.key === 'coupons')
    assert.equal(coupons.display.copyField, 'code')
    assert.deepEqual(coupons.fields.map((f: { key: string }) => f.key), ['title', 'code', 'link', 'expires', 'internalNote', 'active'])
    assert.equal(ben.editor.schema.length, 14)
    assert.equal(ben.editor.values.tagline, 'Team chat that lives on your desktop')

    const plain = (await api('chloe', 'GET', `/conversations/${RANDOM}/plugin-type`)).body
    assert.deepEqual([plain.pluginType, plain.fields, plain.summary, plain.editor.schema], [null, [], null, []])
    assert.deepEqual((await api('ben', 'GET', `/conversations/${HIKERS_TRIPS}/plugin-type`)).body.availableTypes, [])
    assert.equal((await api('deniz', 'GET', `/conversations/${DESKTOP}/plugin-type`)).status, 404)
  })

  test('values are checked field by field, with paths into groups', async () => {
    const cases: Array<[string, Record<string, unknown>, string[]]> = [
      ['required text missing', { stage: 'live' }, ['tagline']],
      ['javascript: is no web address', { tagline: 'x', website: 'javascript:alert(1)' }, ['website']],
      ['nor is a bare word', { tagline: 'x', website: 'korvaz' }, ['website']],
      ['one bad address in a list', { tagline: 'x', docs: ['https://ok.test', 'data:text/html,hi'] }, ['docs.1']],
      ['numbers', { tagline: 'x', seats: 'many' }, ['seats']],
      ['negative numbers', { tagline: 'x', seats: -1 }, ['seats']],
      ['unknown option', { tagline: 'x', stage: 'gone' }, ['stage']],
      ['too many choices', { tagline: 'x', platforms: ['linux', 'windows', 'macos', 'web', 'linux'] }, ['platforms']],
      ['not a date', { tagline: 'x', launchDate: '2026-02-30' }, ['launchDate']],
      ['too long', { tagline: 'x'.repeat(121) }, ['tagline']],
      ['unknown image', { tagline: 'x', logo: 'no-such-image' }, ['logo']],
      ['unknown field', { tagline: 'x', colour: 'red' }, ['colour']],
      ['group entries', {
        tagline: 'x',
        coupons: [{ title: 'ok', code: 'A' }, { title: 'no code', link: 'javascript:void(0)' }],
      }, ['coupons.1.code', 'coupons.1.link']],
    ]
    for (const [name, body, fields] of cases) {
      const res = await values(body)
      assert.equal(res.status, 400, name)
      assert.deepEqual(res.body.errors.map((e: { field: string }) => e.field), fields, name)
      assert.equal(res.body.error, res.body.errors[0].message, name)
    }
    assert.equal(server.app.store.conversations.get(DESKTOP)!.pluginType!.values['tagline'], 'Team chat that lives on your desktop', 'refusals store nothing')
  })

  test('saving stores normalised values and tells the subscribers', async () => {
    const chloe = await connect(server, await as('chloe'))
    chloe.send('subscribe', { conversation_id: DESKTOP })
    await chloe.next('subscribed')
    const image = await upload('ben', `/conversations/${DESKTOP}/plugin-type/images`, PNG)
    assert.equal(image.status, 200)
    assert.match(image.body.url, new RegExp(`/api/v1/pictures/${image.body.imageId}$`))

    const res = await values({
      tagline: '  Chat on the desktop  ', stage: 'live', seats: '42', price: 5, docs: 'https://a.test/docs\n\nhttps://b.test',
      logo: image.body.imageId, screenshots: [{ imageId: image.body.imageId, alt: 'Main window' }],
      coupons: [{ _id: 'keep-me', title: 'Spring', code: 'SPRING' }, { title: 'New', code: 'NEW' }],
    })
    assert.equal(res.status, 200)
    const stored = server.app.store.conversations.get(DESKTOP)!.pluginType!.values
    assert.deepEqual([stored['tagline'], stored['seats'], stored['price'], stored['docs']],
      ['Chat on the desktop', 42, { amount: 5, currency: 'EUR' }, ['https://a.test/docs', 'https://b.test']])
    const coupons = stored['coupons'] as Array<{ _id: string }>
    assert.equal(coupons[0]!._id, 'keep-me')
    assert.match(coupons[1]!._id, /^[0-9a-f-]{36}$/, 'new groups get an id')
    assert.deepEqual(res.body.editor.values.logo, { imageId: image.body.imageId, url: image.body.url, alt: null })
    assert.equal(res.body.summary.badge.label, 'Live')

    assert.deepEqual((await chloe.next('conversation_plugin_type_updated')).payload, { conversation_id: DESKTOP })
    assert.deepEqual((await chloe.next('conversation_updated')).payload.conversation.plugin_type.badge, { label: 'Live' })
  })

  test('choosing and removing the type, and uploads, are for managers', async () => {
    const refusals: Array<[Promise<{ status: number }>, number, string]> = [
      [api('chloe', 'PUT', `/conversations/${DESKTOP}/plugin-type`, { pluginId: null }), 403, 'member removes the type'],
      [api('chloe', 'PUT', `/conversations/${DESKTOP}/plugin-type/values`, { values: { tagline: 'mine' } }), 403, 'member edits'],
      [upload('chloe', `/conversations/${DESKTOP}/plugin-type/images`, PNG), 403, 'member uploads'],
      [upload('ben', `/conversations/${DESKTOP}/plugin-type/images`, GIF), 400, 'GIF is not taken'],
      [upload('ben', `/conversations/${DESKTOP}/plugin-type/images`, Buffer.concat([PNG, Buffer.alloc(2 * 1024 * 1024)])), 413, 'too large'],
      [api('ayse', 'PUT', `/conversations/${RANDOM}/plugin-type`, { pluginId: 'showcase', typeKey: 'castle' }), 400, 'unknown type'],
      [api('ben', 'PUT', `/conversations/${HIKERS_TRIPS}/plugin-type`, { pluginId: 'showcase', typeKey: 'product' }), 400, 'plugin not installed'],
      [api('ayse', 'PUT', `/conversations/${DM}/plugin-type`, { pluginId: 'showcase', typeKey: 'product' }), 403, 'direct conversation'],
      [api('ayse', 'PUT', `/conversations/${RANDOM}/plugin-type/values`, { values: {} }), 400, 'no type yet'],
      [api('ben', 'PUT', `/conversations/${DESKTOP}/plugin-type/values`, { values: [] }), 400, 'values not an object'],
    ]
    for (const [pending, status, name] of refusals) assert.equal((await pending).status, status, name)

    // The same type again keeps the values; another type starts empty.
    await api('ben', 'PUT', `/conversations/${DESKTOP}/plugin-type`, { pluginId: 'showcase', typeKey: 'product' })
    assert.equal(server.app.store.conversations.get(DESKTOP)!.pluginType!.values['stage'], 'beta')
    const partner = await api('ayse', 'PUT', `/conversations/${RANDOM}/plugin-type`, { pluginId: 'showcase', typeKey: 'partner' })
    assert.deepEqual([partner.status, partner.body.summary.typeKey, partner.body.editor.values], [200, 'partner', {}])
    assert.equal((await api('ayse', 'PUT', `/conversations/${RANDOM}/plugin-type/values`, { values: { company: 'Acme Parts' } })).status, 200)
    const removed = await api('ayse', 'PUT', `/conversations/${RANDOM}/plugin-type`, { pluginId: null })
    assert.deepEqual([removed.status, removed.body.pluginType], [200, null])
    assert.equal((await api('ayse', 'GET', `/conversations/${RANDOM}`)).body.conversation.pluginType, null)
  })
})
