// The program as the .deb installs it, extracted into a temporary root (no
// install on this machine), under the X11 desktop session. scripts/check-package
// runs it with KORVAZ_PACKAGE_ROOT (the extracted tree, mounted read-only like
// a package-managed install) and KORVAZ_PORTABLE_ROOT (the portable archive,
// unpacked into a writable folder).
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { promisify } from 'node:util'
import {
  binary, hostResult, clickTrayItem, evalPage, gdbus, launch, launchReady, root, screenshot, sh, state, stop, trayMenu,
  waitFor, type Running,
} from '../harness.ts'

const run = promisify(execFile)
const packageRoot = process.env.KORVAZ_PACKAGE_ROOT
const portableRoot = process.env.KORVAZ_PORTABLE_ROOT
// The program exactly as packaged (the window tests run the test build in its place).
const packaged = process.env.KORVAZ_PACKAGED_BINARY ?? binary
if (!packageRoot || !portableRoot) throw new Error('run through scripts/check-package: KORVAZ_PACKAGE_ROOT and KORVAZ_PORTABLE_ROOT are unset')
assert.equal(binary, path.join(packageRoot, 'usr/bin/korvaz'))
const version = readFileSync(path.join(root, 'host/app/version.txt'), 'utf8').trim()
const share = path.join(packageRoot, 'usr/share')
const desktopEntry = readFileSync(path.join(share, 'applications/com.korvaz.desktop.desktop'), 'utf8')
// The packaged files are found where an installed system has them.
const env = { XDG_DATA_DIRS: `${share}:/usr/share` }

const blocker = () => hostResult<string>('korvaz/host/core/update.Service.InstallBlocker')

async function windowId(): Promise<string> {
  return waitFor('the X11 window', async () =>
    (await sh('xdotool', ['search', '--onlyvisible', '--name', '^Korvaz$']).catch(() => '')).split('\n')[0] || undefined)
}

describe('the packaged program', () => {
  let app: Running | undefined
  after(async () => {
    if (app) await stop(app)
  })

  test('answers --version and --help without a display, a session bus or the running instance', async () => {
    const bare = { PATH: process.env.PATH!, HOME: process.env.HOME!, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' }
    const v = await run(packaged, ['--version'], { env: bare })
    assert.equal(v.stdout, `${version}\n`)
    assert.equal(v.stderr, '')
    const h = await run(packaged, ['--help'], { env: bare })
    assert.match(h.stdout, /^Usage: korvaz \[--hidden\]\n/)
    assert.match(h.stdout, /--version/)
    const bad = await run(packaged, ['--no-such-option'], { env: bare }).then(() => null, e => e)
    assert.equal(bad?.code, 2)
    assert.equal(bad.stdout, '')
    assert.equal(bad.stderr, 'korvaz: unknown option \'--no-such-option\'\nTry \'korvaz --help\' for more information.\n')
  })

  test('starts, shows the client and belongs to its desktop entry', async () => {
    app = await launchReady(env)
    const s = await waitFor('the window', async () => {
      const st = await state()
      return st.visible && st
    })
    assert.equal(s.display, 'x11')
    assert.equal(s.title, 'Korvaz')
    assert.match(s.uri, /^korvaz:\/\/app\/add-server$/)
    assert.equal(await evalPage('return !!document.querySelector("input")'), true)

    // The window's class is the entry's StartupWMClass, so launchers match
    // the running window to the entry.
    const wmClass = desktopEntry.match(/^StartupWMClass=(.*)$/m)![1]
    assert.match(await sh('xprop', ['-id', await windowId(), 'WM_CLASS']), new RegExp(`"${wmClass.replace(/\./g, '\\.')}"`))

    // The launcher count names the packaged desktop entry.
    assert.equal(await hostResult('korvaz/host/core/shell.NativeShell.SetBadge', ['4']), null)
    const entry = await waitFor('the launcher count', async () => {
      const q = await gdbus(['--object-path', '/com/korvaz/desktop/LauncherEntry', '--method', 'com.canonical.Unity.LauncherEntry.Query'])
      return q.includes('\'count\': <int64 4>') && q.match(/'application:\/\/([^']+)'/)?.[1]
    })
    assert.ok(existsSync(path.join(share, 'applications', entry)), `${entry} is not in the package`)
    assert.equal(await hostResult('korvaz/host/core/shell.NativeShell.SetBadge', ['']), null)

    await evalPage('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null')
    console.log(`screenshot: ${await screenshot('package-window.png')}`)
  })

  test('a package-managed install never updates itself; a portable one may', async () => {
    // Not writable: the package manager owns the folder.
    assert.equal(await blocker(), 'readonly')
    await stop(app!)
    app = await launchReady(env, [], path.join(portableRoot, 'korvaz'))
    assert.equal(await blocker(), '')
    await stop(app)
    app = undefined
  })

  test('--hidden starts in the tray; a second hidden start leaves it there, the tray shows it', async () => {
    app = await launchReady(env, ['--hidden'])
    assert.equal((await state()).visible, false)
    const second = launch(env, ['--hidden'])
    assert.equal(await second.exited, 0, second.log())
    assert.equal((await state()).visible, false)
    await clickTrayItem((await trayMenu()).get('Open Korvaz')!)
    await waitFor('the window to show', async () => (await state()).visible)
  })
})
