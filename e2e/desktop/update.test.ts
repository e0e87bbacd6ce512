// The whole update round trip with the real program: a loopback release endpoint
// offers a signed newer build of the program; the banner offers it, downloads it
// with progress, counts down, and the program restarts into the new version.
// The program pair and the test-only signing key come from the host build
// (korvaz_update_old, korvaz_update_new, update-fixture.json beside the binary).
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import { binary, callHost, evalPage, root, screenshot, signInStored, state, stop, waitFor, type Running } from './harness.ts'

const run = promisify(execFile)
const buildDir = path.dirname(binary)
const fixtureFile = path.join(buildDir, 'update-fixture.json')
if (!existsSync(fixtureFile)) throw new Error(`${fixtureFile} is missing: build the host with KORVAZ_BUILD_UPDATE_FIXTURES=ON`)
const fixture = JSON.parse(readFileSync(fixtureFile, 'utf8')) as { old: string, new: string, endpoint: string }
const signingKey = path.join(root, 'e2e/desktop/fixtures/test-only-release-signing.key')
const NOTES = 'Faster start.\nSharper icons.'
const ARTIFACT = `korvaz-${fixture.new}`

interface Banner { state: string, text: string, buttons: string[], bar: string | null, notes: string | null }

// The banner as the user sees it, or null when there is none.
const readBanner = () => evalPage<Banner | null>(`
  const box = document.querySelector('.m-update-banner');
  if (!box) return null;
  return { state: box.dataset.state, text: box.querySelector('.m-update-banner__text').textContent.trim(),
    buttons: [...box.querySelectorAll('button')].map((b) => b.textContent.trim()),
    bar: box.querySelector('.m-update-banner__bar')?.style.width ?? null,
    notes: box.querySelector('.m-update-banner__notes')?.textContent.trim() ?? null }`)

async function waitBanner(what: string, ok: (b: Banner) => boolean, timeoutMs = 45000): Promise<Banner> {
  let last: Banner | null = null
  try {
    return await waitFor(what, async () => {
      last = await readBanner()
      return last !== null && ok(last) && last
    }, timeoutMs)
  }
  catch (e) {
    throw new Error(`${(e as Error).message}; the banner last showed ${JSON.stringify(last)}`, { cause: e })
  }
}

const click = (action: string) =>
  evalPage(`document.querySelector('.m-update-banner [data-action="${action}"]').click(); return null`)

// Waits two frames so a screenshot shows what the page just rendered.
const painted = () => evalPage(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null`)

// The running program's own answer, through the bridge the way the client calls it.
const hostVersion = async () => {
  const r = await callHost('korvaz/host/core/update.Service.CurrentVersion')
  if (!r.ok) throw new Error(r.error)
  return JSON.parse(r.result!) as string
}

async function busOwnerPid(): Promise<number> {
  const out = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'com.korvaz.desktop'], { timeout: 15000 })
  const m = out.stdout.match(/\(uint32 (\d+),\)/)
  if (!m) throw new Error(`unexpected answer: ${out.stdout}`)
  return Number(m[1])
}

// Ends a program this test did not spawn itself (the helper started it), by its id.
async function stopPid(pid: number): Promise<void> {
  const ended = () => {
    try {
      // Gone, or a zombie waiting for whoever adopted it.
      return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z')
    }
    catch {
      return true
    }
  }
  for (const signal of ['SIGTERM', 'SIGKILL'] as const) {
    try {
      process.kill(pid, signal)
    }
    catch {
      return
    }
    for (let i = 0; i < 50 && !ended(); i++) await new Promise(r => setTimeout(r, 100))
    if (ended()) return
  }
}

function launchProgram(program: string, env: Record<string, string>): Running {
  let output = ''
  const child = spawn(program, [], { env: { ...process.env, KORVAZ_TEST_CONTROL: '1', ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  child.stdout!.on('data', d => (output += d))
  child.stderr!.on('data', d => (output += d))
  const exited = new Promise<number | null>(resolve => child.on('exit', code => resolve(code)))
  return { child, exited, log: () => output }
}

// A release endpoint: the signed manifest and the artifact, whose second part
// waits until the test lets it go, so the download can be watched half-way.
function startReleaseEndpoint(manifest: string | Buffer, artifact: Buffer) {
  const requests: string[] = []
  // Another offer can take the place of the first one (serve); it is sent whole at once.
  let other: { manifest: Buffer, name: string, artifact: Buffer } | null = null
  let letGo!: () => void
  const gate = new Promise<void>(r => (letGo = r))
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', fixture.endpoint)
    requests.push(url.pathname)
    if (other && url.pathname === '/desktop/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' }).end(other.manifest)
    }
    else if (other && url.pathname === `/desktop/${other.name}`) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(other.artifact)
    }
    else if (url.pathname === '/desktop/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' })
      res.end(manifest)
    }
    else if (url.pathname === `/desktop/${ARTIFACT}`) {
      // The first 40% trickles in over a second (the host reports progress as
      // data arrives, at most every 100 ms), then the rest waits for the gate.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': artifact.length })
      const step = Math.ceil(artifact.length * 0.02)
      let sent = 0
      const timer = setInterval(() => {
        res.write(artifact.subarray(sent, sent + step))
        sent += step
        if (sent < artifact.length * 0.4) return
        clearInterval(timer)
        void gate.then(() => res.end(artifact.subarray(sent)))
      }, 50)
      res.on('close', () => clearInterval(timer))
    }
    else {
      res.writeHead(404).end()
    }
  })
  const { port } = new URL(fixture.endpoint)
  const listening = new Promise<void>((resolve, reject) => {
    server.once('error', reject)
    server.listen(Number(port), '127.0.0.1', resolve)
  })
  const close = () => new Promise<void>((r) => {
    server.close(() => r())
    server.closeAllConnections()
  })
  const serve = (offer: typeof other) => {
    other = offer
  }
  return { listening, requests, letGo, close, serve }
}

describe('desktop update', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'korvaz-update-test-'))
  let endpoint: ReturnType<typeof startReleaseEndpoint>
  let devserver: { url: string, close: () => Promise<void> }
  const launched: Running[] = []
  let restartedPid = 0

  before(async () => {
    const newProgram = path.join(buildDir, 'korvaz_update_new')
    const artifact = path.join(work, ARTIFACT)
    copyFileSync(newProgram, artifact)
    const manifest = (await run(path.join(buildDir, 'korvaz_release'), ['manifest', '--key', signingKey,
      '--artifact', artifact, '--version', fixture.new, '--notes', NOTES])).stdout
    endpoint = startReleaseEndpoint(manifest, readFileSync(artifact))
    await endpoint.listening

    const { startServer } = await import('../../devserver/src/server.ts')
    const server = await startServer({ port: 0 })
    devserver = { url: server.url, close: () => server.close() }
  })

  after(async () => {
    for (const app of launched) await stop(app)
    if (restartedPid) await stopPid(restartedPid)
    await Promise.all([endpoint?.close(), devserver?.close()])
    rmSync(work, { recursive: true, force: true, maxRetries: 5 })
  })

  // Starts a copy of the old program from `folder`, signs in to the demo server
  // and opens a workspace page.
  async function openWorkspace(folder: string): Promise<Running> {
    mkdirSync(folder, { recursive: true })
    const program = path.join(folder, 'korvaz')
    copyFileSync(path.join(buildDir, 'korvaz_update_old'), program)
    // Web data of its own: the signed-in server must not leak into other tests.
    const app = launchProgram(program, { TMPDIR: work, XDG_DATA_HOME: path.join(work, 'data') })
    launched.push(app)
    await waitFor('the client to render', async () =>
      (await evalPage<string | null>('return document.documentElement.dataset.korvazReady ?? null')) === '1')
    const url = devserver.url
    const slug = new URL(url).host.replace(/[.:]/g, '-')
    const page = `/s/${slug}/w/acme-studio`
    await signInStored(url, 'ayse@korvaz.test', 'korvaz-demo', page)
    // The workspace page goes on to the workspace's first conversation: both are inside it.
    await waitFor('the workspace page', async () =>
      (await evalPage<string>('return location.pathname')).startsWith(page)
      && (await evalPage<boolean>(`return !!document.querySelector('.k-workspace-layout')`)))
    return app
  }

  test('an offer the program cannot install shows why, with the notes, and is never downloaded', async () => {
    // The folder name makes the host report a translocated copy.
    const app = await openWorkspace(path.join(work, 'AppTranslocation', 'Korvaz'))
    assert.equal(await hostVersion(), fixture.old)
    const offer = await waitBanner('the offer', b => b.state === 'available')
    assert.deepEqual(offer, {
      state: 'available', text: 'To update, move Korvaz to the Applications folder and open it again.',
      buttons: ['What\'s new', 'Later'], bar: null, notes: null,
    })
    await click('notes')
    assert.equal((await waitBanner('the notes', b => b.notes !== null)).notes, NOTES)
    await painted()
    console.log(`screenshot: ${await screenshot('update-available.png')}`)

    await click('later')
    await waitFor('the banner to go', async () => (await readBanner()) === null)
    assert.ok(endpoint.requests.includes('/desktop/latest.json'))
    assert.ok(!endpoint.requests.includes(`/desktop/${ARTIFACT}`))
    await stop(app)
  })

  test('a hostile offer is refused and the program keeps running: raw bytes in a manifest, an old build as new', async () => {
    // A genuinely signed build of the running version, offered as a newer one.
    const name = 'korvaz-relabelled'
    const relabelled = path.join(work, name)
    copyFileSync(path.join(buildDir, 'korvaz_update_old'), relabelled)
    const signed = (await run(path.join(buildDir, 'korvaz_release'), ['manifest', '--key', signingKey,
      '--artifact', relabelled, '--version', '9.9.9', '--notes', 'NOTES-HERE'])).stdout
    const [head, tail] = signed.split('NOTES-HERE')
    // The same offer with its notes in ISO-8859-1 behind a UTF-16 byte order mark.
    const raw = Buffer.concat([Buffer.from(head), Buffer.from([0xff, 0xfe]), Buffer.from('Caf'), Buffer.from([0xe9]),
      Buffer.from(tail)])
    const artifact = readFileSync(relabelled)
    endpoint.serve({ manifest: raw, name, artifact })
    const folder = path.join(work, 'hostile')
    const program = path.join(folder, 'korvaz')
    let app: Running | undefined
    try {
      app = await openWorkspace(folder)
      const before = readFileSync(program)
      const check = await callHost('korvaz/host/core/update.Service.Check', ['en'])
      assert.equal(check.ok, false)
      assert.match(check.error!, /^updater: all providers failed: endpoint: decode manifest: /)
      assert.equal(app.child.exitCode, null, app.log())

      // Offered properly, the old build is downloaded, verified, asked for its
      // version, and refused.
      endpoint.serve({ manifest: Buffer.from(signed.replace('NOTES-HERE', 'Faster.')), name, artifact })
      await waitBanner('the refused install', b => b.state === 'error', 60000)
      assert.ok(endpoint.requests.includes(`/desktop/${name}`), 'the relabelled build was downloaded')
      const again = await callHost('korvaz/host/core/update.Service.Install')
      assert.equal(again.ok, false)
      assert.equal(again.error, `updater: the new program reports version "${fixture.old}", not the offered "9.9.9"`)
      assert.equal(app.child.exitCode, null, app.log())
      assert.equal(await hostVersion(), fixture.old)
      assert.ok(before.equals(readFileSync(program)), 'the program file was not touched')
      assert.deepEqual(readdirSync(folder), ['korvaz'])
    }
    finally {
      endpoint.serve(null)
      if (app) await stop(app)
    }
  })

  test('a found update downloads with progress, counts down and restarts into the new version', async () => {
    const folder = path.join(work, 'app')
    const app = await openWorkspace(folder)
    const program = path.join(folder, 'korvaz')
    const oldPid = app.child.pid!

    const percent = (b: Banner) => Number(b.text.match(/(\d+)%$/)?.[1] ?? 0)
    // The endpoint holds the download at 40%.
    const downloading = await waitBanner('the download', b => b.state === 'downloading' && percent(b) >= 30)
    assert.match(downloading.text, /^Downloading update\.\.\. \d{1,3}%$/)
    assert.deepEqual(downloading.buttons, [])
    assert.equal(downloading.bar, downloading.text.match(/(\d+%)$/)![1])
    await painted()
    console.log(`screenshot: ${await screenshot('update-downloading.png')}`)
    endpoint.letGo()

    const ready = await waitBanner('the countdown', b => b.state === 'ready')
    assert.match(ready.text, new RegExp(`^Korvaz ${fixture.new.replace(/\./g, '\\.')} is installed\\. Restarting in \\d+ s\\.$`))
    assert.deepEqual(ready.buttons, ['Restart now', 'Postpone 1 hour'])
    await painted()
    console.log(`screenshot: ${await screenshot('update-ready.png')}`)
    const seconds = (b: Banner) => Number(b.text.match(/in (\d+) s/)![1])
    const first = seconds(ready)
    await waitBanner('the countdown to move', b => b.state !== 'ready' || seconds(b) < first)

    // The old program quits, the helper swaps the file and starts the new one.
    assert.equal(await app.exited, 0, app.log())
    const version = await waitFor('the new program to answer', async () => {
      const v = await hostVersion()
      return v === fixture.new && v
    }, 60000)
    assert.equal(version, fixture.new)
    restartedPid = await busOwnerPid()
    assert.notEqual(restartedPid, oldPid)
    assert.equal(readFileSync(`/proc/${restartedPid}/cmdline`, 'utf8').split('\0')[0], program)

    const digest = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex')
    assert.equal(digest(program), digest(path.join(buildDir, 'korvaz_update_new')))
    // No backup, staging folder or set-aside copy stays behind.
    await waitFor('the helper to tidy up', async () => readdirSync(folder).join() === 'korvaz')
    assert.equal((await state()).visible, true)
  })
})
