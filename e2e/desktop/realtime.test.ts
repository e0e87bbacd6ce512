// The realtime path in the real program: a message for an unfocused window becomes one
// notification through the session's notification service, its click brings the window back at
// the message, and the launcher count and the window title follow the unread label.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { evalPage, gdbus, launchReady, sh, signInStored, state, stop, waitFor, withFocusElsewhere, type Running } from './harness.ts'

const RANDOM = seedId('conv:acme:random')
const DM_BEN = seedId('conv:acme:dm:ayse-ben')

async function launcherQuery(): Promise<string> {
  return gdbus(['--object-path', '/com/korvaz/desktop/LauncherEntry', '--method', 'com.canonical.Unity.LauncherEntry.Query'])
}

describe('realtime in the desktop program', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'korvaz-realtime-test-'))
  let app: Running
  let server: { url: string, close: () => Promise<void> }
  let control: (method: string, route: string, body?: unknown) => Promise<unknown>

  before(async () => {
    const { startServer } = await import('../../devserver/src/server.ts')
    const started = await startServer({ port: 0, testMode: true })
    server = { url: started.url, close: () => started.close() }
    control = async (method, route, body) => {
      const response = await fetch(`${server.url}/__test${route}`, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
      if (!response.ok) throw new Error(`${method} ${route} answered ${response.status}`)
      return response.status === 204 ? null : response.json()
    }
    // Nothing unread to begin with, so the label is what this test makes it.
    const login = await fetch(`${server.url}/api/v1/auth/login`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: DEMO_USERS.ayse.email, password: DEMO_PASSWORD }),
    })
    const token = ((await login.json()) as { token: string }).token
    const get = async <T>(p: string) => (await fetch(`${server.url}/api/v1${p}`, { headers: { authorization: `Bearer ${token}` } })).json() as Promise<T>
    const { workspaces } = await get<{ workspaces: { id: string }[] }>('/workspaces')
    for (const w of workspaces) {
      const { conversations } = await get<{ conversations: { id: string }[] }>(`/workspaces/${w.id}/conversations`)
      for (const c of conversations) {
        await fetch(`${server.url}/api/v1/conversations/${c.id}/read`, { method: 'POST', headers: { authorization: `Bearer ${token}` } })
      }
    }
    app = await launchReady({ XDG_DATA_HOME: path.join(work, 'data') })
  })

  after(async () => {
    if (app) await stop(app)
    await server?.close()
    rmSync(work, { recursive: true, force: true, maxRetries: 5 })
  })

  test('a message for an unfocused window notifies once, escaped; its click opens it; badge and title follow', async () => {
    const url = server.url
    const slug = new URL(url).host.replace(/[.:]/g, '-')
    await signInStored(url, DEMO_USERS.ayse.email, DEMO_PASSWORD, `/s/${slug}/w/acme-studio/c/general`)
    await waitFor('the conversation page', async () => evalPage<boolean>(`return !!document.querySelector('[data-test="chat-header"]')`))
    await waitFor('a subscribed socket', async () => {
      const { connections } = await control('GET', '/ws/connections') as { connections: { subscriptions: string[] }[] }
      return connections.length === 1 && connections[0]!.subscriptions.includes(RANDOM)
    })
    await waitFor('the window title', async () => (await state()).title.startsWith('general - Acme Studio'))

    // Another window takes the focus; Ben writes markup in #random.
    await withFocusElsewhere(async () => {
      const content = `<b>lunch</b> & <img src=x> ${'🍜'.repeat(80)}`
      const { message } = await control('POST', '/messages', { conversationId: RANDOM, senderId: DEMO_USERS.ben.id, content }) as { message: { id: string } }

      await waitFor('one notification', async () => (await sh('dunstctl', ['count', 'displayed'])) === '1')
      await new Promise(resolve => setTimeout(resolve, 700))
      assert.equal(await sh('dunstctl', ['count', 'displayed']), '1', 'one notification for one message')

      await sh('dunstctl', ['action', '0'])
      await waitFor('the window in front at the message', async () => {
        const st = await state()
        return st.focused && st.uri.includes('/c/random') && st.uri.includes(message.id)
      })
      const history = await waitFor('the notification in the history', async () => {
        await sh('dunstctl', ['close-all'])
        const h = JSON.parse(await sh('dunstctl', ['history']))
        return h.data[0].length > 0 && h.data[0][0]
      })
      assert.equal(history.summary.data, 'random')
      // Markup-capable services get the text escaped: it shows as typed, never as markup.
      assert.ok(String(history.body.data).startsWith('Ben Okafor: &lt;b&gt;lunch&lt;/b&gt; &amp; &lt;img src=x&gt;'), history.body.data)
      assert.ok(!String(history.body.data).includes('\uFFFD'), 'the preview is not cut inside a character')
    })

    // Two direct messages: the launcher count and the title say 2.
    await control('POST', '/messages', { conversationId: DM_BEN, senderId: DEMO_USERS.ben.id, content: 'one' })
    await control('POST', '/messages', { conversationId: DM_BEN, senderId: DEMO_USERS.ben.id, content: 'two' })
    await waitFor('the launcher count', async () => (await launcherQuery()).includes('\'count\': <int64 2>, \'count-visible\': <true>'))
    await waitFor('the counted title', async () => (await state()).title.startsWith('(2) random - Acme Studio'))

    // Leaving the workspace pages clears both.
    await evalPage(`if (!document.querySelector('[data-test="workspace-bar-home"]')) document.querySelector('[data-test="workspace-bar-toggle"]').click();
      await new Promise((r) => setTimeout(r, 50));
      document.querySelector('[data-test="workspace-bar-home"]').click();
      return null`)
    await waitFor('no launcher count', async () => (await launcherQuery()).includes('\'count-visible\': <false>'))
    await waitFor('the plain title', async () => (await state()).title === 'Korvaz')
  })
})
