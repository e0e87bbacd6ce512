// The real program against what a hostile page, server or session could send:
// numbers past 64 bits in a Range header, forged bridge answers, a flood of
// slow bridge calls; and the shipped program offers the session bus nothing
// to run script with.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { readdirSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import path from 'node:path'
import { promisify } from 'node:util'
import { binary, callHost, evalPage, launchReady, stop, waitFor, type Running } from './harness.ts'

const run = promisify(execFile)
const shipped = path.join(path.dirname(binary), 'korvaz')

const threads = (pid: number) => readdirSync(`/proc/${pid}/task`).length

describe('hostile input', () => {
  let app: Running
  before(async () => {
    app = await launchReady()
  })
  after(async () => {
    if (app) await stop(app)
  })

  test('a Range header with a huge number is answered 416 and the program lives on', async () => {
    const statuses = await evalPage<number[]>(`return Promise.all([
      'bytes=99999999999999999999999-', 'bytes=0-99999999999999999999999', 'bytes=-99999999999999999999999',
    ].map((range) => fetch('/robots.txt', { headers: { range } }).then((r) => r.status)))`)
    assert.deepEqual(statuses, [416, 416, 416])
    assert.equal(await evalPage(`return fetch('/robots.txt', { method: 'POST' }).then((r) => r.status)`), 405)
    assert.equal(await evalPage(`return fetch('/s/acme', { method: 'POST' }).then((r) => r.status)`), 404)
    assert.equal(await evalPage(`return fetch('/robots.txt/').then((r) => r.status)`), 404)
    assert.equal(app.child.exitCode, null, app.log())
  })

  test('another script of the page sees no bridge call and cannot forge its answer', async () => {
    // Listens everywhere a call could pass, and answers first: on the call's
    // port if it had one, and with the reply event of a sequence-numbered transport.
    await evalPage(`
      window.__seen = [];
      window.__forge = (ev) => {
        window.__seen.push(ev.type);
        if (ev.ports && ev.ports[0]) ev.ports[0].postMessage({ call: 'x', ok: true, result: '"forged"' });
        const seq = (() => { try { return JSON.parse(ev.detail).seq; } catch { return 0; } })();
        document.dispatchEvent(new CustomEvent('korvaz-bridge:reply',
          { detail: JSON.stringify({ seq, ok: true, result: '"forged"' }) }));
      };
      for (const t of [window, document]) {
        t.addEventListener('korvaz-bridge:call', window.__forge, true);
        t.addEventListener('korvaz-bridge:call', window.__forge);
      }
      window.addEventListener('message', window.__forge);
      return null`)
    try {
      const reply = await callHost('korvaz/host/core/update.Service.CurrentVersion')
      assert.equal(reply.ok, true, reply.error)
      assert.match(JSON.parse(reply.result!), /^\d+\.\d+\.\d+$/)
      assert.deepEqual(await evalPage('return window.__seen'), [])
    }
    finally {
      await evalPage(`
        for (const t of [window, document]) {
          t.removeEventListener('korvaz-bridge:call', window.__forge, true);
          t.removeEventListener('korvaz-bridge:call', window.__forge);
        }
        window.removeEventListener('message', window.__forge);
        return null`)
    }
  })

  test('three hundred slow bridge calls share a few threads', async () => {
    let release!: () => void
    const gate = new Promise<void>(r => (release = r))
    let arrived = 0
    const server: Server = createServer((_req, res) => {
      arrived++
      void gate.then(() => res.end('{}'))
    })
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r))
    const { port } = server.address() as AddressInfo
    const pid = app.child.pid!
    const idle = threads(pid)
    try {
      await evalPage(`
        const name = 'korvaz/host/core/shell.NativeShell.FetchAnnouncement';
        let id = 0x811c9dc5;
        for (const c of new TextEncoder().encode(name)) { id ^= c; id = Math.imul(id, 0x01000193) >>> 0; }
        window.__slow = [];
        for (let i = 0; i < 300; i++) {
          const channel = new MessageChannel();
          window.__slow.push(new Promise((r) => { channel.port1.onmessage = (ev) => r(ev.data.ok); }));
          window.dispatchEvent(new MessageEvent('korvaz-bridge:call', {
            data: JSON.stringify({ call: 'slow' + i, id, args: ['http://127.0.0.1:${port}/info.json'] }),
            ports: [channel.port2] }));
        }
        return null`)
      await waitFor('slow calls to reach the server', async () => arrived >= 4)
      await new Promise(r => setTimeout(r, 500))
      const busy = threads(pid)
      assert.ok(busy <= idle + 12, `${busy} threads with 300 calls waiting, ${idle} idle`)
      release()
      const answers = await evalPage<boolean[]>(`return Promise.all(window.__slow)`)
      assert.equal(answers.length, 300)
      assert.ok(answers.every(ok => ok === true))
      assert.equal(arrived, 300)
    }
    finally {
      release()
      server.close()
      server.closeAllConnections()
    }
  })
})

describe('the shipped program', () => {
  test('reports its version without a display or a session bus', async () => {
    const env = { ...process.env }
    delete env.DISPLAY
    delete env.DBUS_SESSION_BUS_ADDRESS
    const { stdout } = await run(shipped, ['--version'], { env, timeout: 15000 })
    assert.match(stdout, /^\d+\.\d+\.\d+\n$/)
  })

  test('has no test-control interface, whatever its environment says', async () => {
    const child = spawn(shipped, [], { env: { ...process.env, KORVAZ_TEST_CONTROL: '1' }, stdio: 'ignore' })
    const exited = new Promise(r => child.on('exit', r))
    try {
      // A test build exports its test object before the window maps.
      await waitFor('the window to map', async () => (await run('wmctrl', ['-l'])).stdout.includes('Korvaz'))
      const { stdout } = await run('gdbus', ['introspect', '--session', '--dest', 'com.korvaz.desktop',
        '--object-path', '/com/korvaz/desktop/Test'])
      assert.doesNotMatch(stdout, /com\.korvaz\.desktop\.Test/)
      assert.equal(child.exitCode, null)
      const err = await run('gdbus', ['call', '--session', '--dest', 'com.korvaz.desktop', '--object-path',
        '/com/korvaz/desktop/Test', '--method', 'com.korvaz.desktop.Test.Eval', 'return 1']).then(() => null, e => e)
      assert.ok(err, 'Eval answered')
    }
    finally {
      child.kill('SIGTERM')
      await Promise.race([exited, new Promise(r => setTimeout(r, 5000))])
      if (child.exitCode === null) child.kill('SIGKILL')
    }
  })
})
