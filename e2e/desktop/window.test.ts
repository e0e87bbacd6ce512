import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { statSync, readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import path from 'node:path'
import {
  clickTrayItem, evalPage, gdbus, launch, launchReady, screenshot, sh, state, stop, trayMenu, waitFor, type Running,
} from './harness.ts'

// A stand-in browser: the desktop's default handler for web links appends
// each URL it is given to a file, so external opens can be observed.
function installFakeBrowser(): string {
  const home = process.env.HOME!
  const opened = path.join(home, 'opened-urls.txt')
  const apps = path.join(process.env.XDG_DATA_HOME!, 'applications')
  mkdirSync(apps, { recursive: true })
  writeFileSync(path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n`
    + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n')
  mkdirSync(process.env.XDG_CONFIG_HOME!, { recursive: true })
  writeFileSync(path.join(process.env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n'
    + 'x-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/mailto=fake-browser.desktop\n')
  return opened
}

describe('desktop window', () => {
  let app: Running
  let opened: string

  before(async () => {
    opened = installFakeBrowser()
    app = await launchReady()
  })
  after(async () => {
    if (app) await stop(app)
  })

  test('opens titled Korvaz at 1280x800 showing the client on the theme colour', async () => {
    const s = await waitFor('the window to be shown', async () => {
      const st = await state()
      return st.visible && st
    })
    assert.equal(s.title, 'Korvaz')
    assert.equal(s.width, 1280)
    assert.equal(s.height, 800)
    assert.match(s.uri, /^korvaz:\/\/app\//)
    // With no server registered yet the start-up router shows the add-server page,
    // painted in the theme's base colour.
    const page = await evalPage<{ title: string, bg: string, themeBg: string, path: string, input: boolean }>(`
      await new Promise((r) => { const t = () => location.pathname === '/add-server' ? r() : setTimeout(t, 50); t(); });
      const probe = document.createElement('div');
      probe.style.backgroundColor = 'var(--color-bg-base)';
      document.body.appendChild(probe);
      const themeBg = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return { title: document.title, bg: getComputedStyle(document.body).backgroundColor, themeBg,
        path: location.pathname, input: !!document.querySelector('input') }`)
    assert.equal(page.title, 'Korvaz')
    assert.equal(page.path, '/add-server')
    assert.equal(page.input, true)
    assert.equal(page.bg, page.themeBg)
    assert.notEqual(page.bg, 'rgba(0, 0, 0, 0)')
    await evalPage(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null`)
    const shot = await screenshot('desktop-window.png')
    console.log(`screenshot: ${shot}`)
  })

  test('keeps its minimum size of 900x600', async () => {
    const id = await sh('xdotool', ['search', '--onlyvisible', '--name', '^Korvaz$'])
    await sh('xdotool', ['windowsize', id.split('\n')[0], '400', '300'])
    const s = await waitFor('the resize to settle', async () => {
      const st = await state()
      return st.width !== 1280 && st
    })
    assert.ok(s.width >= 900 && s.height >= 600, `got ${s.width}x${s.height}`)
    await sh('xdotool', ['windowsize', id.split('\n')[0], '1280', '800'])
  })

  test('keeps its web data private', () => {
    const dir = path.join(process.env.XDG_DATA_HOME!, 'korvaz')
    assert.equal(statSync(dir).mode & 0o777, 0o700)
    assert.equal(statSync(path.join(dir, 'webview')).mode & 0o777, 0o700)
  })

  test('answers deep routes with the index page and missing assets with 404', async () => {
    const same = await evalPage<boolean>(`const [a, b] = await Promise.all(
      ['/index.html', '/s/acme/w/general/c/random'].map((p) => fetch(p).then((r) => r.text())));
      return a === b && a.includes('id="__nuxt"')`)
    assert.equal(same, true)
    // A reload at a deep route starts the client there (its router then decides).
    await evalPage(`document.documentElement.dataset.korvazReady = ''; location.assign('/s/acme/w/general/c/random'); return null`)
    const page = await waitFor('the deep route to load', async () => {
      const p = await evalPage<{ ready: string | null, nuxt: boolean, href: string }>(`return {
        ready: document.documentElement.dataset.korvazReady ?? null, nuxt: !!document.querySelector('#__nuxt'),
        href: location.href }`)
      return p.ready === '1' && p
    })
    assert.equal(page.nuxt, true)
    assert.match(page.href, /^korvaz:\/\/app\//)
    const statuses = await evalPage<number[]>(`return Promise.all(
      ['/_nuxt/missing.js', '/s/acme/u/jane.doe', '/info.json', '/robots.txt'].map((p) => fetch(p).then((r) => r.status)))`)
    assert.deepEqual(statuses, [404, 404, 200, 200])
    const types = await evalPage<string[]>(`return Promise.all(
      ['/info.json', '/site.webmanifest'].map((p) => fetch(p).then((r) => r.headers.get('content-type'))))`)
    assert.equal(types[0], 'application/json')
  })

  test('opens foreign top-level pages in the browser and stays on the app', async () => {
    const before = (await state()).uri
    await evalPage(`setTimeout(() => { location.href = 'https://example.invalid/page' }, 0); return null`)
    const urls = await waitFor('the browser to be asked', async () =>
      existsSync(opened) && readFileSync(opened, 'utf8').includes('https://example.invalid/page'))
    assert.ok(urls)
    assert.equal((await state()).uri, before)
    assert.equal(await evalPage(`return location.href`), before)
    const bridge = await evalPage<string | null>(`return document.documentElement.getAttribute('data-korvaz-bridge')`)
    assert.equal(bridge, '1')
  })

  test('loads foreign pages inside frames, without the bridge', async () => {
    // A plugin-like page that reports whether it was given the relay.
    const server: Server = createServer((_req, res) => {
      res.setHeader('content-type', 'text/html')
      res.end(`<script>addEventListener('load', () => parent.postMessage({ loaded: true,
        bridge: document.documentElement.getAttribute('data-korvaz-bridge') }, '*'))</script><p>plugin</p>`)
    })
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r))
    const { port } = server.address() as AddressInfo
    const before = (await state()).uri
    try {
      const report = await evalPage<{ loaded: boolean, bridge: string | null }>(`return new Promise((resolve) => {
        addEventListener('message', (e) => resolve(e.data), { once: true });
        const f = document.createElement('iframe');
        f.src = 'http://127.0.0.1:${port}/plugin';
        document.body.appendChild(f);
      })`)
      assert.deepEqual(report, { loaded: true, bridge: null })
      assert.equal((await state()).uri, before)
    }
    finally {
      server.close()
    }
  })

  test('closing hides the window and keeps running; a second launch brings it back', async () => {
    await sh('wmctrl', ['-c', 'Korvaz'])
    await waitFor('the window to hide', async () => !(await state()).visible)
    assert.equal(app.child.exitCode, null)

    const second = launch()
    const code = await second.exited
    assert.equal(code, 0)
    const s = await waitFor('the window to come back', async () => {
      const st = await state()
      return st.visible && st
    })
    assert.equal(s.visible, true)
  })

  test('the tray menu quits the program', async () => {
    const items = await trayMenu()
    assert.deepEqual([...items.keys()], ['Open Korvaz', 'Quit'])
    await clickTrayItem(items.get('Quit')!)
    const code = await Promise.race([app.exited, new Promise(r => setTimeout(() => r('timeout'), 10000))])
    assert.equal(code, 0)
  })
})

describe('desktop tray labels', () => {
  test('follow the system locale', async () => {
    const app = await launchReady({ LC_ALL: '', LC_MESSAGES: 'tr_TR.UTF-8' })
    try {
      const items = await trayMenu()
      assert.deepEqual([...items.keys()], ['Korvaz\'ı Aç', 'Çıkış'])
      // The open item brings a hidden window back.
      await sh('wmctrl', ['-c', 'Korvaz'])
      await waitFor('the window to hide', async () => !(await state()).visible)
      await clickTrayItem(items.get('Korvaz\'ı Aç')!)
      await waitFor('the window to come back', async () => (await state()).visible)
      // A click on the icon itself (the activation a tray host sends) does the same.
      await sh('wmctrl', ['-c', 'Korvaz'])
      await waitFor('the window to hide', async () => !(await state()).visible)
      await gdbus(['--object-path', '/org/ayatana/NotificationItem/korvaz',
        '--method', 'org.kde.StatusNotifierItem.SecondaryActivate', '0', '0'])
      await waitFor('the window to come back', async () => (await state()).visible)
    }
    finally {
      await stop(app)
    }
  })
})

describe('development mode', () => {
  test('shows the client from the development server', async () => {
    const server: Server = createServer((req, res) => {
      res.setHeader('content-type', 'text/html')
      res.end(`<!doctype html><title>Korvaz</title><p id="p">dev ${req.url}</p>
        <script>document.documentElement.dataset.korvazReady = '1'</script>`)
    })
    await new Promise<void>(r => server.listen(0, '127.0.0.1', r))
    const { port } = server.address() as AddressInfo
    const url = `http://127.0.0.1:${port}/`
    const app = await launchReady({ FRONTEND_DEVSERVER_URL: url })
    try {
      assert.equal((await state()).uri, url)
      assert.equal(await evalPage(`return document.getElementById('p').textContent`), 'dev /')
      // The app origin is now the development server's: it gets the bridge.
      assert.equal(await evalPage(`return document.documentElement.getAttribute('data-korvaz-bridge')`), '1')
    }
    finally {
      await stop(app)
      server.close()
    }
  })
})
