// The native shell as the page reaches it over the bridge: notifications
// through the session's notification daemon, the badge on the launcher entry
// and the tray, external links, page fetches, the clipboard and dropped files.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, type ChildProcess } from 'node:child_process'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs'
import { createHash, randomBytes } from 'node:crypto'
import path from 'node:path'
import {
  callHost, callHostWith, clickTrayItem, dragFilesOntoWindow, evalPage, gdbus, launchReady, ownClipboard, sh, state, stop, trayMenu,
  waitClipboardOwned, waitFor, withFocusElsewhere,
  type HostReply, type Running,
} from './harness.ts'

type Reply = HostReply

// Calls a NativeShell method the way the client's runtime does.
async function bridge(method: string, args: unknown[] = []): Promise<Reply> {
  return callHost('korvaz/host/core/shell.NativeShell.' + method, args)
}

async function result(method: string, args: unknown[] = []): Promise<unknown> {
  const r = await bridge(method, args)
  assert.equal(r.ok, true, `${method} failed: ${r.error}`)
  return JSON.parse(r.result!)
}

async function rejection(method: string, args: unknown[] = []): Promise<string> {
  const r = await bridge(method, args)
  assert.equal(r.ok, false, `${method} should have failed`)
  return r.error!
}

async function launcherQuery(): Promise<string> {
  return gdbus(['--object-path', '/com/korvaz/desktop/LauncherEntry',
    '--method', 'com.canonical.Unity.LauncherEntry.Query'])
}

async function trayIconFile(): Promise<string> {
  const out = await gdbus(['--object-path', '/org/ayatana/NotificationItem/korvaz',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'IconName'])
  const m = out.match(/<'([^']+)'>/)
  assert.ok(m, `no icon in ${out}`)
  return m[1]
}

describe('native shell', () => {
  let app: Running
  let monitor: ChildProcess
  let signals = ''
  const files = path.join(process.env.HOME!, 'shell-files')

  before(async () => {
    mkdirSync(files, { recursive: true })
    monitor = spawn('dbus-monitor', ['--session', 'type=\'signal\',interface=\'com.canonical.Unity.LauncherEntry\''])
    monitor.stdout!.on('data', d => (signals += d))
    app = await launchReady()
    await evalPage(`window.__hostEvents = [];
      document.addEventListener('korvaz-bridge:event', (e) => window.__hostEvents.push(JSON.parse(e.detail)));
      return null`)
  })
  after(async () => {
    if (app) await stop(app)
    monitor?.kill()
  })

  test('raises a notification whose click focuses the window and reaches the page', async () => {
    assert.equal(await result('RequestNotificationPermission'), true)
    assert.equal(await rejection('Notify', ['', 'title', 'body', false]), 'notification ID cannot be empty')
    assert.equal(await result('Notify', ['n-42', '   ', 'Ada: lunch?', true]), null)
    await waitFor('dunst to show it', async () => (await sh('dunstctl', ['count', 'displayed'])) === '1')

    await sh('wmctrl', ['-c', 'Korvaz'])
    await waitFor('the window to hide', async () => !(await state()).visible)
    await sh('dunstctl', ['action', '0']) // the daemon runs the "default" action
    const events = await waitFor('the click event', async () => {
      const ev = await evalPage<{ name: string, data: { id: string } }[]>('return window.__hostEvents')
      return ev.length > 0 && ev
    })
    assert.deepEqual(events, [{ name: 'korvaz:notification-clicked', data: { id: 'n-42' } }])
    await waitFor('the window to come back', async () => (await state()).visible)

    // A blank title is shown as the product name, under the app's own name.
    await sh('dunstctl', ['close'])
    const history = await waitFor('the notification in the history', async () => {
      const h = JSON.parse(await sh('dunstctl', ['history']))
      return h.data[0].length > 0 && h.data[0][0]
    })
    assert.equal(history.summary.data, 'Korvaz')
    assert.equal(history.body.data, 'Ada: lunch?')
    assert.equal(history.appname.data, 'Korvaz')
  })

  test('sends a message body to a markup-capable daemon as escaped text, and never loses a cut one', async () => {
    const caps = await sh('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
      '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.GetCapabilities'])
    assert.match(caps, /'body-markup'/, 'the test daemon must advertise markup for this test to mean anything')
    const seen = spawn('dbus-monitor', ['--session', 'type=\'method_call\',interface=\'org.freedesktop.Notifications\',member=\'Notify\''])
    let calls = ''
    seen.stdout!.on('data', d => (calls += d))
    try {
      await new Promise(r => setTimeout(r, 300)) // the monitor is listening
      assert.equal(await result('Notify', ['n-43', '<i>general</i>', '<b>x</b> & <img src=x>', true]), null)
      // A preview cut inside a surrogate pair: the page's JSON carries a lone "\ud83d".
      const cut = await callHostWith('korvaz/host/core/shell.NativeShell.Notify',
        `['n-44', 'Ben', 'look ' + String.fromCharCode(0xd83d), true]`)
      assert.deepEqual(cut, { ok: true, result: 'null' })
      await waitFor('both notifications on the bus', async () => (calls.match(/member=Notify/g) ?? []).length >= 2)
    }
    finally {
      seen.kill()
    }
    assert.match(calls, /string "<i>general<\/i>"\s+string "&lt;b&gt;x&lt;\/b&gt; &amp; &lt;img src=x&gt;"/)
    assert.match(calls, /string "Ben"\s+string "look \uFFFD"/)
    await sh('dunstctl', ['close-all'])
  })

  test('shows the badge as the launcher count and the tray dot, and asks for attention as it grows', async () => {
    const plain = await trayIconFile()
    assert.match(await sh('file', [plain]), /44 x 44, 8-bit gray\+alpha/)
    const plainPng = readFileSync(plain) // the tray keeps only its latest files
    assert.equal(await result('SetBadge', ['3']), null)
    await waitFor('the launcher count', async () => (await launcherQuery()).includes('\'count\': <int64 3>, \'count-visible\': <true>'))
    const dot = await waitFor('the dot icon', async () => {
      const f = await trayIconFile()
      return f !== plain && f
    })
    assert.match(await sh('file', [dot]), /44 x 44, 8-bit gray\+alpha/)
    assert.notDeepEqual(readFileSync(dot), plainPng)

    assert.equal(await result('SetBadge', ['•']), null)
    await waitFor('a dot without a count', async () => (await launcherQuery()).includes('\'count\': <int64 0>, \'count-visible\': <false>'))
    assert.equal(await result('SetBadge', ['']), null)
    await waitFor('the plain icon again', async () => {
      const f = await trayIconFile()
      return existsSync(f) && readFileSync(f).equals(plainPng)
    })
    assert.match(signals, /int64 3\s+\)\s+dict entry\(\s+string "count-visible"\s+variant\s+boolean true/)

    // A growing count asks for attention while the window is not focused.
    await withFocusElsewhere(async () => {
      assert.equal(await result('SetBadge', ['2']), null)
      await waitFor('the urgency hint', async () => (await state()).urgent)
      const items = await trayMenu()
      await clickTrayItem(items.get('Open Korvaz')!)
      await waitFor('the hint to clear with the focus', async () => {
        const st = await state()
        return st.focused && !st.urgent
      })
      assert.equal(await result('SetBadge', ['']), null)
    })
  })

  test('opens only web and mail links', async () => {
    for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'mailto:', 'mailto://a@example.com', 'http:///x', 'ftp://example.com']) {
      assert.equal(await rejection('OpenExternal', [url]), 'only http, https and mailto links open externally', url)
    }
  })

  test('fetches pages across origins with the status line as the error', async () => {
    const server: Server = createServer((req, res) => {
      if (req.url === '/info.json') {
        res.setHeader('content-type', 'application/json')
        res.end(JSON.stringify({ accept: req.headers.accept }))
      }
      else {
        res.statusCode = 404
        res.end('nope')
      }
    })
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r))
    const { port } = server.address() as AddressInfo
    try {
      const body = await result('FetchAnnouncement', [`http://127.0.0.1:${port}/info.json`])
      assert.deepEqual(JSON.parse(body as string), { accept: 'application/json, text/html;q=0.9, */*;q=0.1' })
      assert.equal(await rejection('FetchAnnouncement', [`http://127.0.0.1:${port}/missing`]),
        'announcement request failed: 404 Not Found')
      assert.equal(await rejection('FetchAnnouncement', ['ftp://127.0.0.1/']), 'announcement url must be http or https')
    }
    finally {
      server.close()
    }
  })

  test('reads copied files and images from the clipboard', async () => {
    const a = path.join(files, 'copied one.txt')
    const b = path.join(files, 'two.png')
    writeFileSync(a, 'hello')
    writeFileSync(b, Buffer.from([0x89, 0x50, 0x4e, 0x47]))
    const uri = (p: string) => 'file://' + p.split('/').map(encodeURIComponent).join('/')

    const expected = [
      { name: 'copied one.txt', mimeType: 'text/plain', data: Buffer.from('hello').toString('base64') },
      { name: 'two.png', mimeType: 'image/png', data: 'iVBORw==' },
    ]
    for (const [target, content] of [
      ['text/uri-list', `${uri(a)}\r\n${uri(b)}\r\n`],
      ['x-special/gnome-copied-files', `copy\n${uri(a)}\n${uri(b)}`],
    ]) {
      const owner = ownClipboard(target, content)
      try {
        await waitClipboardOwned(target)
        assert.deepEqual(JSON.parse((await result('ReadClipboardFiles')) as string), expected, target)
      }
      finally {
        owner.kill()
      }
    }

    await sh('convert', ['-size', '3x2', 'xc:red', path.join(files, 'red.png')])
    const owner = ownClipboard('image/png', readFileSync(path.join(files, 'red.png')))
    try {
      await waitClipboardOwned('image/png')
      const b64 = (await result('ReadClipboardImage')) as string
      const png = Buffer.from(b64, 'base64')
      assert.equal(png.subarray(1, 4).toString(), 'PNG')
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [3, 2])
      assert.equal(await result('ReadClipboardFiles'), '')
    }
    finally {
      owner.kill()
    }
  })

  test('gives up on a clipboard owner that never answers without stalling the window', async () => {
    const owner = ownClipboard('text/uri-list', 'file:///tmp/x\r\n')
    try {
      await waitClipboardOwned('text/uri-list')
      owner.kill('SIGSTOP')
      const pending = bridge('ReadClipboardFiles')
      // The main loop keeps answering while the read waits.
      const started = Date.now()
      await state()
      assert.ok(Date.now() - started < 2000, 'the main loop was blocked')
      const r = await pending
      assert.equal(r.ok, true)
      assert.equal(r.result, '""')
    }
    finally {
      owner.kill('SIGCONT')
      owner.kill()
    }
  })

  test('hands a large file list over as a one-time resource of the app', async () => {
    const big = randomBytes(400 * 1024)
    writeFileSync(path.join(files, 'big.bin'), big)
    writeFileSync(path.join(files, 'note.txt'), 'hi')
    const owner = ownClipboard('text/uri-list', ['big.bin', 'note.txt'].map(f => `file://${path.join(files, f)}`).join('\r\n'))
    try {
      await waitClipboardOwned('text/uri-list')
      const r = await bridge('ReadClipboardFiles')
      assert.equal(r.ok, true, r.error)
      assert.equal(r.result, undefined)
      assert.match(r.resource ?? '', /^korvaz:\/\/app\/\.korvaz-once\/[0-9a-f]{32}$/)
      const got = await evalPage<{ first: number, again: number, guessed: number, files: { name: string, mimeType: string, sha256: string }[] }>(`
        const address = ${JSON.stringify(r.resource)};
        const first = await fetch(address);
        const list = JSON.parse(await first.text());
        const again = (await fetch(address)).status;
        const guessed = (await fetch(address.replace(/[0-9a-f]{4}$/, '0000'))).status;
        const files = [];
        for (const f of list) {
          const bytes = Uint8Array.from(atob(f.data), c => c.charCodeAt(0));
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          files.push({ name: f.name, mimeType: f.mimeType, sha256: Array.from(digest, b => b.toString(16).padStart(2, '0')).join('') });
        }
        return { first: first.status, again, guessed, files }`)
      const sha = (b: Buffer | string) => createHash('sha256').update(b).digest('hex')
      assert.deepEqual(got, {
        first: 200, again: 404, guessed: 404,
        files: [
          { name: 'big.bin', mimeType: 'application/octet-stream', sha256: sha(big) },
          { name: 'note.txt', mimeType: 'text/plain', sha256: sha('hi') },
        ],
      })
    }
    finally {
      owner.kill()
    }
  })

  test('has no dropped files until something is dropped', async () => {
    assert.equal(await result('TakeDroppedFiles'), '')
  })

  test('clears the launcher count when quitting', async () => {
    assert.equal(await result('SetBadge', ['7']), null)
    await waitFor('the launcher count', async () => (await launcherQuery()).includes('\'count\': <int64 7>'))
    const items = await trayMenu()
    await clickTrayItem(items.get('Quit')!)
    assert.equal(await app.exited, 0)
    await new Promise(r => setTimeout(r, 300))
    const updates = [...signals.matchAll(/variant\s+int64 (\d+)\s+\)\s+dict entry\(\s+string "count-visible"\s+variant\s+boolean (\w+)/g)]
    assert.deepEqual(updates.at(-1)!.slice(1), ['0', 'false'])
  })
})

describe('native file drop', () => {
  let app: Running

  before(async () => {
    app = await launchReady({ KORVAZ_NATIVE_FILE_DROP: '1' })
  })
  after(async () => {
    if (app) await stop(app)
  })

  test('hands the dropped files to the page once, naming the drop zone', async () => {
    const dir = path.join(process.env.HOME!, 'drop')
    mkdirSync(dir, { recursive: true })
    writeFileSync(path.join(dir, 'dropped file.txt'), 'dropped')

    await evalPage(`window.__hostEvents = [];
      document.addEventListener('korvaz-bridge:event', (e) => window.__hostEvents.push(JSON.parse(e.detail)));
      const zone = document.createElement('div');
      zone.setAttribute('data-file-drop-target', 'drop-99');
      zone.style.cssText = 'position:fixed;inset:0;z-index:99999';
      document.body.appendChild(zone);
      return null`)
    // Passing over the window is not a drop, even though the view reads the list meanwhile.
    await dragFilesOntoWindow([`file://${dir}/dropped%20file.txt`], dir, {
      beforeRelease: async () => assert.deepEqual(await evalPage('return window.__hostEvents'), []),
    })

    const events = await waitFor('the drop event', async () => {
      const ev = await evalPage<{ name: string, data: { target: string } }[]>('return window.__hostEvents')
      return ev.length > 0 && ev
    })
    assert.deepEqual(events, [{ name: 'korvaz:files-dropped', data: { target: 'drop-99' } }])
    assert.deepEqual(JSON.parse((await result('TakeDroppedFiles')) as string), [
      { name: 'dropped file.txt', mimeType: 'text/plain', data: Buffer.from('dropped').toString('base64') },
    ])
    assert.equal(await result('TakeDroppedFiles'), '')
  })
})
