import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { seedId } from '../src/store/ids.ts'
import { demoUsers, serve, type DemoUser } from './helpers.ts'

const DESKTOP = seedId('conv:acme:korvaz-desktop')
const GENERAL = seedId('conv:acme:general')
const ANNOUNCEMENTS = seedId('conv:acme:announcements')
const HIKERS_GENERAL = seedId('conv:hikers:general')
const DESIGN = seedId('conv:acme:design')

describe('plugin insert', async () => {
  const server = await serve({ testMode: true })
  const { api } = demoUsers(server)
  const insert = (who: DemoUser, pluginId: string, body: unknown) => api(who, 'POST', `/plugins/${pluginId}/insert`, body)

  test('the showcase plugin answers text for the caret where it is installed', async () => {
    const here = await insert('chloe', 'showcase', { conversationId: DESKTOP })
    assert.equal(here.status, 200)
    assert.equal(here.body.content, '📦 **#korvaz-desktop** · Team chat that lives on your desktop · Beta · https://korvaz.test/desktop')
    const elsewhere = await insert('chloe', 'showcase', { conversationId: GENERAL })
    assert.equal(elsewhere.body.content, here.body.content, 'outside a product channel: the workspace\'s products')

    const cases: Array<[DemoUser, string, unknown, number]> = [
      ['ayse', 'showcase', { conversationId: HIKERS_GENERAL }, 404], // not installed in Weekend Hikers
      ['ayse', 'no-such-plugin', { conversationId: GENERAL }, 404],
      ['deniz', 'showcase', { conversationId: DESIGN }, 404], // cannot read it
      ['chloe', 'showcase', { conversationId: ANNOUNCEMENTS }, 403], // cannot post there
      ['ayse', 'showcase', {}, 400],
    ]
    for (const [who, plugin, body, status] of cases) {
      assert.equal((await insert(who, plugin, body)).status, status, `${who} ${plugin} ${JSON.stringify(body)}`)
    }
    for (const p of server.app.store.plugins.values()) p.enabled = false
    assert.equal((await insert('chloe', 'showcase', { conversationId: DESKTOP })).status, 404, 'disabled')
  })
})
