// The packaged program under a Wayland compositor (weston's headless backend,
// scripts/wayland-session) with no X server: it shows its window and the
// client, and what has no Wayland counterpart (the urgency hint, the centred
// window position) passes without a complaint.
import { after, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import {
  hostResult, clickTrayItem, evalPage, launchReady, outDir, state, stop, trayMenu, waitFor, type Running,
} from '../harness.ts'

const run = promisify(execFile)
if (!process.env.WAYLAND_DISPLAY || process.env.DISPLAY) throw new Error('run inside scripts/wayland-session')

// weston-screenshooter writes into the current folder under a dated name.
async function screenshot(name: string): Promise<string> {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'korvaz-shot-'))
  try {
    await run('weston-screenshooter', [], { cwd: dir, timeout: 15000 })
    const [shot] = readdirSync(dir).filter(f => f.endsWith('.png'))
    assert.ok(shot, 'weston-screenshooter wrote no picture')
    mkdirSync(outDir, { recursive: true })
    const file = path.join(outDir, name)
    renameSync(path.join(dir, shot), file)
    return file
  }
  finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

// The share of a picture's pixels that have exactly one colour ("rgb(r, g, b)").
async function share(file: string, colour: string): Promise<number> {
  const c = colour.replace(/ /g, '')
  const { stdout } = await run('convert', [file, '-alpha', 'off', '-fill', 'black', '+opaque', c, '-fill', 'white',
    '-opaque', c, '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'])
  return Number(stdout)
}

// GTK's warnings, less the ones a seatless compositor causes: weston's
// headless backend has no input devices, so GTK's own keymap and pointer
// lookups find no seat. Every real Wayland session has one.
function gtkComplaints(log: string): string[] {
  return log.split('\n')
    .filter(l => /(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(WARNING|CRITICAL)/.test(l))
    .filter(l => !/gdk_seat_get_(keyboard|pointer)|gdk_device_get_position/.test(l))
}

describe('under Wayland', () => {
  let app: Running | undefined
  after(async () => {
    if (app) await stop(app)
  })

  test('shows the window with the client on a Wayland display', async () => {
    app = await launchReady()
    const s = await waitFor('the window', async () => {
      const st = await state()
      return st.visible && st
    })
    assert.equal(s.display, 'wayland')
    assert.equal(s.title, 'Korvaz')
    assert.equal(s.width, 1280)
    assert.equal(s.height, 800)
    assert.match(s.uri, /^korvaz:\/\/app\/add-server$/)
    const bg = await evalPage<string>(`
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return getComputedStyle(document.body).backgroundColor`)
    // The compositor places the window itself. Wherever it is, the page's
    // colour fills most of a 1280x800 window: well over a third of the
    // 1600x1000 output (the form in the middle takes the rest).
    const shot = await screenshot('wayland-window.png')
    console.log(`screenshot: ${shot}`)
    const covered = await share(shot, bg)
    assert.ok(covered > 0.4 && covered < 0.64, `the page colour ${bg} covers ${covered} of the output`)
  })

  test('asks for attention without complaint, and quits from the tray', async () => {
    // Nothing has the keyboard focus on a seatless output, so a growing count
    // asks for attention; Wayland has no urgency hint to carry it.
    assert.equal((await state()).focused, false)
    assert.equal(await hostResult('korvaz/host/core/shell.NativeShell.SetBadge', ['2']), null)
    await waitFor('the attention request', async () => (await state()).urgent)
    assert.equal(await hostResult('korvaz/host/core/shell.NativeShell.SetBadge', ['']), null)

    await clickTrayItem((await trayMenu()).get('Quit')!)
    assert.equal(await app!.exited, 0)
    assert.deepEqual(gtkComplaints(app!.log()), [])
    app = undefined
  })
})
