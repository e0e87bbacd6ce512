// Drives the real desktop program inside scripts/desktop-session: starts it,
// reads what the window shows through the test-control D-Bus interface, and
// acts as a user would (window manager close, tray menu over D-Bus).
import { spawn, execFile, type ChildProcess } from 'node:child_process'
import { promisify } from 'node:util'
import { existsSync, mkdirSync } from 'node:fs'
import path from 'node:path'

const run = promisify(execFile)
export const root = path.resolve(import.meta.dirname, '../..')
// The test build of the program: the shipped one has no test-control interface.
export const binary = process.env.KORVAZ_BINARY ?? path.join(root, 'build/korvaz_testing')
export const outDir = path.join(root, 'out')

const DEST = 'com.korvaz.desktop'

export interface WindowState {
  visible: boolean
  display: 'x11' | 'wayland' | 'other'
  focused: boolean
  minimised: boolean
  fullscreen: boolean
  urgent: boolean
  width: number
  height: number
  title: string
  uri: string
}

export async function gdbus(args: string[]): Promise<string> {
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', DEST, ...args], { timeout: 15000 })
  return stdout.trim()
}

// gdbus prints ('<json>',) for a single string answer.
// Strings are quoted with ' or, when they hold a ', with ".
function unquote(body: string): string {
  return body.replace(/\\(.)/g, '$1')
}

function unwrapString(out: string): string {
  const m = out.match(/^\((['"])(.*)\1,\)$/s)
  if (!m) throw new Error(`unexpected gdbus answer: ${out}`)
  return unquote(m[2])
}

export async function state(): Promise<WindowState> {
  const out = await gdbus(['--object-path', '/com/korvaz/desktop/Test', '--method', 'com.korvaz.desktop.Test.State'])
  return JSON.parse(unwrapString(out))
}

// Runs a function body in the page (it may return a promise) and answers its value.
export async function evalPage<T = unknown>(body: string): Promise<T> {
  const out = await gdbus([
    '--object-path', '/com/korvaz/desktop/Test', '--method', 'com.korvaz.desktop.Test.Eval', body,
  ])
  return JSON.parse(unwrapString(out)) as T
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined | false>, timeoutMs = 20000): Promise<T> {
  const end = Date.now() + timeoutMs
  let last: unknown
  while (Date.now() < end) {
    try {
      const v = await probe()
      if (v !== undefined && v !== false) return v as T
    }
    catch (e) {
      last = e
    }
    await new Promise(r => setTimeout(r, 100))
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`)
}

export interface Running {
  child: ChildProcess
  exited: Promise<number | null>
  log: () => string
}

export function launch(env: Record<string, string> = {}, args: string[] = [], program = binary): Running {
  let output = ''
  const child = spawn(program, args, {
    env: { ...process.env, KORVAZ_TEST_CONTROL: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  child.stdout!.on('data', d => (output += d))
  child.stderr!.on('data', d => (output += d))
  const exited = new Promise<number | null>(resolve => child.on('exit', code => resolve(code)))
  return { child, exited, log: () => output }
}

export async function launchReady(env: Record<string, string> = {}, args: string[] = [], program = binary): Promise<Running> {
  const app = launch(env, args, program)
  await waitFor('the client to render', async () =>
    (await evalPage<string | null>('return document.documentElement.dataset.korvazReady ?? null')) === '1')
  return app
}

// callHost's decoded result; a rejected call fails the test.
export async function hostResult<T = unknown>(name: string, args: unknown[] = []): Promise<T> {
  const r = await callHost(name, args)
  if (!r.ok) throw new Error(`${name}: ${r.error}`)
  return JSON.parse(r.result!) as T
}

export async function stop(app: Running): Promise<void> {
  if (app.child.exitCode !== null) return
  app.child.kill('SIGTERM')
  await Promise.race([app.exited, new Promise(r => setTimeout(r, 5000))])
  if (app.child.exitCode === null) app.child.kill('SIGKILL')
  await app.exited
}

export async function sh(cmd: string, args: string[]): Promise<string> {
  const { stdout } = await run(cmd, args, { timeout: 15000 })
  return stdout.trim()
}

/** Where the window manager has put the window titled `title`. */
export async function geometry(title: string): Promise<{ x: number, y: number, w: number, h: number }> {
  const line = (await sh('wmctrl', ['-l', '-G'])).split('\n').find(l => l.trim().split(/\s+/).slice(7).join(' ') === title)
  if (!line) throw new Error(`no window ${title}`)
  const [, , x, y, w, h] = line.trim().split(/\s+/).map(Number)
  return { x: x!, y: y!, w: w!, h: h! }
}

/**
 * Drags files from another program onto the app's window as a user would: a small GTK drag
 * source (built once) offers the `file://` addresses; the pointer presses on it, moves in steps
 * to the window's middle, waits there (`beforeRelease` runs) and lets go.
 */
export async function dragFilesOntoWindow(uris: string[], workDir: string, options: { beforeRelease?: () => Promise<void> } = {}): Promise<void> {
  const helper = path.join(workDir, 'drag-source')
  if (!existsSync(helper)) {
    mkdirSync(workDir, { recursive: true })
    await sh('sh', ['-c', `cc -o '${helper}' '${root}/e2e/desktop/drag-source.c' $(pkg-config --cflags --libs gtk+-3.0)`])
  }
  const source = spawn(helper, uris, { stdio: 'ignore' })
  try {
    const from = await waitFor('the drag source', () => geometry('drag-source').catch(() => undefined))
    // The app's title follows the unread count: look it up as it is now.
    const to = await geometry((await state()).title)
    const [sx, sy] = [from.x + 40, from.y + 40]
    const [tx, ty] = [to.x + to.w / 2, to.y + to.h / 2]
    await sh('xdotool', ['mousemove', String(sx), String(sy), 'mousedown', '1'])
    for (let i = 1; i <= 20; i++) {
      await sh('xdotool', ['mousemove', String(Math.round(sx + ((tx - sx) * i) / 20)), String(Math.round(sy + ((ty - sy) * i) / 20))])
    }
    await new Promise(r => setTimeout(r, 300))
    await options.beforeRelease?.()
    await sh('xdotool', ['mouseup', '1'])
  }
  finally {
    // The source has done its part once the drop is over; the caller waits for the page.
    setTimeout(() => source.kill(), 2000)
  }
}

// Owns the clipboard with one target until stopped.
export function ownClipboard(target: string, content: Buffer | string): ChildProcess {
  const p = spawn('xclip', ['-selection', 'clipboard', '-t', target, '-loops', '0', '-quiet'],
    { stdio: ['pipe', 'ignore', 'ignore'] })
  p.stdin!.end(content)
  return p
}

export async function waitClipboardOwned(target: string): Promise<void> {
  await waitFor(`the clipboard to offer ${target}`, async () =>
    (await sh('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o']).catch(() => '')).includes(target))
}

export async function screenshot(name: string): Promise<string> {
  mkdirSync(outDir, { recursive: true })
  const file = path.join(outDir, name)
  await run('import', ['-window', 'root', file], { timeout: 15000 })
  return file
}

// The tray menu as a StatusNotifier host sees it: ids and labels.
export async function trayMenu(): Promise<Map<string, number>> {
  const out = await gdbus([
    '--object-path', '/org/ayatana/NotificationItem/korvaz/Menu',
    '--method', 'com.canonical.dbusmenu.GetLayout', '0', '--', '-1', '[]',
  ])
  const items = new Map<string, number>()
  for (const m of out.matchAll(/\((\d+), \{'label': <(['"])((?:(?!\2)[^\\]|\\.)*)\2>/g)) {
    items.set(unquote(m[3]), Number(m[1]))
  }
  return items
}

export async function clickTrayItem(id: number): Promise<void> {
  await gdbus([
    '--object-path', '/org/ayatana/NotificationItem/korvaz/Menu',
    '--method', 'com.canonical.dbusmenu.Event', String(id), 'clicked', '<0>', '0',
  ])
}

// resource: a large answer's one-time address, to fetch instead of result.
export interface HostReply { ok: boolean, result?: string, resource?: string, error?: string }

// Calls a bound host method the way the client's runtime does: by the FNV-1a
// id of its qualified name, with the answer coming back on a port of its own.
export async function callHost(name: string, args: unknown[] = []): Promise<HostReply> {
  return callHostWith(name, JSON.stringify(args))
}

// The same, with the arguments written as a script expression evaluated in
// the page (for values the session bus cannot carry, such as a lone surrogate).
export async function callHostWith(name: string, argsScript: string): Promise<HostReply> {
  return evalPage<HostReply>(`
    let id = 0x811c9dc5;
    for (const c of new TextEncoder().encode(${JSON.stringify(name)})) { id ^= c; id = Math.imul(id, 0x01000193) >>> 0; }
    const channel = new MessageChannel();
    return await new Promise((resolve) => {
      channel.port1.onmessage = (ev) => {
        channel.port1.close();
        resolve({ ok: ev.data.ok, result: ev.data.result, resource: ev.data.resource, error: ev.data.error });
      };
      window.dispatchEvent(new MessageEvent('korvaz-bridge:call', {
        data: JSON.stringify({ call: crypto.randomUUID(), id, args: ${argsScript} }),
        ports: [channel.port2],
      }));
    })`)
}

/**
 * Signs the running program in to a chat server as the demo user `email` the way a returning
 * user is: the server and its tokens already stored. Then opens `page` (a path of the app).
 */
export async function signInStored(serverUrl: string, email: string, password: string, page: string): Promise<void> {
  const slug = new URL(serverUrl).host.replace(/[.:]/g, '-')
  await evalPage(`const url = ${JSON.stringify(serverUrl)};
    const r = await fetch(url + '/api/v1/auth/login', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: ${JSON.stringify(email)}, password: ${JSON.stringify(password)} }) });
    if (!r.ok) throw new Error('sign-in: HTTP ' + r.status);
    const t = await r.json();
    localStorage.setItem('korvaz-servers', JSON.stringify([{ url, slug: ${JSON.stringify(slug)}, appName: 'Korvaz', features: [] }]));
    localStorage.setItem('korvaz-last-active-server', url);
    localStorage.setItem('korvaz-server-tokens',
      JSON.stringify({ [url]: { accessToken: t.token, refreshToken: t.refreshToken, userId: t.user.id } }));
    location.assign(${JSON.stringify(page)});
    return null`)
}

/** Runs `work` while another window has the keyboard focus. */
export async function withFocusElsewhere<T>(work: () => Promise<T>): Promise<T> {
  const other = spawn('xmessage', ['-name', 'elsewhere', '-title', 'elsewhere', 'elsewhere'], { stdio: 'ignore' })
  try {
    const otherId = await waitFor('another window', async () =>
      (await sh('xdotool', ['search', '--name', '^elsewhere$']).catch(() => '')).split('\n')[0] || undefined)
    await sh('xdotool', ['windowactivate', otherId])
    await waitFor('the window to lose the focus', async () => !(await state()).focused)
    return await work()
  }
  finally {
    other.kill()
  }
}
