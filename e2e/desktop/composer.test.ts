// The composer in the real program: a file dragged from another program onto the conversation,
// and a copied file or a screenshot pasted into the editor, reach the page through the host and
// are uploaded and sent.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import {
  dragFilesOntoWindow, evalPage, launchReady, ownClipboard, sh, signInStored, state, stop, waitClipboardOwned, waitFor, type Running,
} from './harness.ts'

const RANDOM = seedId('conv:acme:random')

interface ServerMessage { id: string, content: string, attachments: { id: string, filename: string, mimeType: string }[] }

describe('the composer in the desktop program', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'korvaz-composer-test-'))
  let app: Running
  let server: { url: string, close: () => Promise<void> }
  let token = ''

  async function latest(): Promise<ServerMessage> {
    const response = await fetch(`${server.url}/api/v1/conversations/${RANDOM}/messages?limit=1`, { headers: { authorization: `Bearer ${token}` } })
    return ((await response.json()) as { messages: ServerMessage[] }).messages[0]!
  }

  /** The files listed in the composer: name and upload state. */
  const pending = () => evalPage<{ name: string, status: string }[]>(`
    return Array.from(document.querySelectorAll('[data-test="pending-file"]'), (li) => ({
      name: li.querySelector('.m-pending-files__name').textContent.trim(), status: li.dataset.status }))`)

  /** Sends what the composer holds once every file is uploaded; answers the message the server got. */
  async function sendAndRead(before: string): Promise<ServerMessage> {
    await waitFor('the uploads to finish', async () => {
      const files = await pending()
      return files.length > 0 && files.every(f => f.status === 'completed')
    }).catch(async (error: Error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await pending())}, editor ${JSON.stringify(await evalPage('return document.querySelector(\'[data-test="composer"]\').innerText'))}`)
    })
    await evalPage(`document.querySelector('[data-test="composer-send"]').click(); return null`)
    return waitFor('the message on the server', async () => {
      const m = await latest()
      return m.id !== before && m
    })
  }

  /** Focuses the editor and presses Ctrl+V on the keyboard, as the user would. */
  async function pasteIntoEditor(): Promise<void> {
    // The keyboard goes to the app's window (a drag source may have had it last).
    await sh('wmctrl', ['-a', (await state()).title])
    await waitFor('the window focused', async () => (await state()).focused)
    await evalPage(`document.querySelector('[data-test="composer"][contenteditable="true"]').focus(); return null`)
    await sh('xdotool', ['key', '--clearmodifiers', 'ctrl+v'])
  }

  before(async () => {
    const { startServer } = await import('../../devserver/src/server.ts')
    const started = await startServer({ port: 0, testMode: true })
    server = { url: started.url, close: () => started.close() }
    const login = await fetch(`${server.url}/api/v1/auth/login`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: DEMO_USERS.ayse.email, password: DEMO_PASSWORD }),
    })
    token = ((await login.json()) as { token: string }).token
    // A profile of its own: the signed-in server must not follow later tests' windows.
    app = await launchReady({ XDG_DATA_HOME: path.join(work, 'data') })
    const slug = new URL(server.url).host.replace(/[.:]/g, '-')
    await signInStored(server.url, DEMO_USERS.ayse.email, DEMO_PASSWORD, `/s/${slug}/w/acme-studio/c/random`)
    await waitFor('the composer', () => evalPage<boolean>(`return !!document.querySelector('[data-test="composer"][contenteditable="true"]')`))
  })

  after(async () => {
    if (app) await stop(app)
    await server?.close()
    rmSync(work, { recursive: true, force: true, maxRetries: 5 })
  })

  test('a file dragged from another program onto the conversation is uploaded and sent', async () => {
    const dir = path.join(work, 'drop')
    mkdirSync(dir, { recursive: true })
    writeFileSync(path.join(dir, 'meeting notes.txt'), 'Agenda: the composer')
    const before = (await latest()).id
    const overlay = () => evalPage<boolean>(`return !!document.querySelector('[data-test="drop-overlay"]')`)
    // While the drag is over the conversation, it says it takes the files.
    await dragFilesOntoWindow([`file://${dir}/meeting%20notes.txt`], dir, {
      beforeRelease: async () => void await waitFor('the drop overlay', overlay),
    })
    const sent = await sendAndRead(before)
    assert.equal(await overlay(), false)
    assert.deepEqual(sent.attachments.map(a => a.filename), ['meeting notes.txt'])
    const download = await fetch(`${server.url}/api/v1/attachments/${sent.attachments[0]!.id}`)
    assert.equal(await download.text(), 'Agenda: the composer')
  })

  test('a copied file and a screenshot pasted into the editor become one upload each', async () => {
    const dir = path.join(work, 'clipboard')
    mkdirSync(dir, { recursive: true })
    const file = path.join(dir, 'budget.csv')
    writeFileSync(file, 'item,cost\nicons,120\n')

    // A file copied in the file manager.
    let owner = ownClipboard('text/uri-list', `file://${file}\r\n`)
    try {
      await waitClipboardOwned('text/uri-list')
      const before = (await latest()).id
      await pasteIntoEditor()
      const sent = await sendAndRead(before)
      assert.deepEqual(sent.attachments.map(a => a.filename), ['budget.csv'])
    }
    finally {
      owner.kill()
    }

    // A screenshot: one image, however many ways the clipboard offers it.
    const png = path.join(dir, 'shot.png')
    await sh('convert', ['-size', '40x30', 'xc:teal', png])
    owner = ownClipboard('image/png', readFileSync(png))
    try {
      await waitClipboardOwned('image/png')
      const before = (await latest()).id
      await pasteIntoEditor()
      await waitFor('the pasted image listed', async () => (await pending()).length > 0)
      const sent = await sendAndRead(before)
      assert.equal(sent.attachments.length, 1, JSON.stringify(sent.attachments))
      assert.equal(sent.attachments[0]!.mimeType, 'image/png')
    }
    finally {
      owner.kill()
    }
  })
})
