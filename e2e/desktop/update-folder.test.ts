// A per-user install of the portable archive updates itself: the Linux release
// is a .tar.gz holding one folder, and the update replaces the whole folder the
// program runs from (program, desktop files and all), then starts the new one.
// Driven through the bound update service, as the client's banner drives it.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import { binary, callHost, hostResult, launchReady, root, stop, waitFor, type Running } from './harness.ts'

const run = promisify(execFile)
const buildDir = path.dirname(binary)
const fixture = JSON.parse(readFileSync(path.join(buildDir, 'update-fixture.json'), 'utf8')) as { old: string, new: string, endpoint: string }
const signingKey = path.join(root, 'e2e/desktop/fixtures/test-only-release-signing.key')
const ARCHIVE = `korvaz-${fixture.new}-linux-x86_64.tar.gz`
const service = (method: string) => `korvaz/host/core/update.Service.${method}`
const digest = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex')

describe('portable folder update', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'korvaz-folder-update-'))
  let server: Server
  let app: Running | undefined
  let restartedPid = 0

  before(async () => {
    // The release: korvaz/ with the new program and a file the old one lacks.
    const release = path.join(work, 'release/korvaz')
    mkdirSync(path.join(release, 'share'), { recursive: true })
    copyFileSync(path.join(buildDir, 'korvaz_update_new'), path.join(release, 'korvaz'))
    writeFileSync(path.join(release, 'share/new.txt'), 'new')
    const archive = path.join(work, ARCHIVE)
    await run('tar', ['-czf', archive, '-C', path.dirname(release), 'korvaz'])
    const manifest = (await run(path.join(buildDir, 'korvaz_release'), ['manifest', '--key', signingKey,
      '--artifact', archive, '--version', fixture.new])).stdout
    const bytes = readFileSync(archive)
    server = createServer((req, res) => {
      const { pathname } = new URL(req.url ?? '/', fixture.endpoint)
      if (pathname === '/desktop/latest.json') res.writeHead(200, { 'content-type': 'application/json' }).end(manifest)
      else if (pathname === `/desktop/${ARCHIVE}`) res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(bytes)
      else res.writeHead(404).end()
    })
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject)
      server.listen(Number(new URL(fixture.endpoint).port), '127.0.0.1', resolve)
    })
  })

  // The program the helper started: whoever owns the application's bus name.
  const busOwner = async () => Number((await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
    '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
    'com.korvaz.desktop'])).stdout.match(/uint32 (\d+)/)![1])

  after(async () => {
    if (app) await stop(app)
    if (!restartedPid) restartedPid = await busOwner().catch(() => 0)
    if (restartedPid) {
      try {
        process.kill(restartedPid, 'SIGTERM')
      }
      catch { /* already gone */ }
    }
    await new Promise<void>((r) => {
      server.close(() => r())
      server.closeAllConnections()
    })
    rmSync(work, { recursive: true, force: true, maxRetries: 5 })
  })

  test('replaces the program\'s folder with the release\'s and starts the new version from it', async () => {
    const folder = path.join(work, 'opt/korvaz')
    const program = path.join(folder, 'korvaz')
    mkdirSync(path.join(folder, 'share'), { recursive: true })
    copyFileSync(path.join(buildDir, 'korvaz_update_old'), program)
    writeFileSync(path.join(folder, 'share/old.txt'), 'old')
    app = await launchReady({ TMPDIR: work, XDG_DATA_HOME: path.join(work, 'data') }, [], program)

    assert.equal(await hostResult(service('InstallBlocker')), '')
    assert.equal((await hostResult<{ version: string }>(service('Check'), ['en'])).version, fixture.new)
    assert.equal(await hostResult(service('Install')), null)
    // The program quits while the call is under way, so its answer may never come.
    void callHost(service('Restart')).catch(() => null)
    assert.equal(await app.exited, 0, app.log())
    app = undefined

    await waitFor('the new version to answer', async () => (await hostResult(service('CurrentVersion'))) === fixture.new, 60000)
    restartedPid = await busOwner()
    assert.equal(readFileSync(`/proc/${restartedPid}/cmdline`, 'utf8').split('\0')[0], program)
    assert.equal(digest(program), digest(path.join(buildDir, 'korvaz_update_new')))
    // Replaced as a whole, not merged; no backup, set-aside or staged copy stays.
    assert.equal(readFileSync(path.join(folder, 'share/new.txt'), 'utf8'), 'new')
    assert.equal(existsSync(path.join(folder, 'share/old.txt')), false)
    await waitFor('the helper to tidy up', async () => readdirSync(path.dirname(folder)).join() === 'korvaz')
    assert.deepEqual(readdirSync(folder).sort(), ['korvaz', 'share'])
  })
})
