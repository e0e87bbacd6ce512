import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync, readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import {
  clickTrayItem, evalPage, launch, launchReady, screenshot, sh, state, stop, trayMenu, waitFor, type Running,
} from './harness.ts';

// A stand-in browser: the desktop's default handler for web links appends
// each URL it is given to a file, so external opens can be observed.
function installFakeBrowser(): string {
  const home = process.env.HOME!;
  const opened = path.join(home, 'opened-urls.txt');
  const apps = path.join(process.env.XDG_DATA_HOME!, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  mkdirSync(process.env.XDG_CONFIG_HOME!, { recursive: true });
  writeFileSync(path.join(process.env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n' +
    'x-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/mailto=fake-browser.desktop\n');
  return opened;
}

describe('desktop window', () => {
  let app: Running;
  let opened: string;

  before(async () => {
    opened = installFakeBrowser();
    app = await launchReady();
  });
  after(async () => {
    if (app) await stop(app);
  });

  test('opens titled Korvaz at 1280x800 showing the client on the theme colour', async () => {
    const s = await waitFor('the window to be shown', async () => {
      const st = await state();
      return st.visible && st;
    });
    assert.equal(s.title, 'Korvaz');
    assert.equal(s.width, 1280);
    assert.equal(s.height, 800);
    assert.equal(s.uri, 'korvaz://app/');
    const page = await evalPage<{ title: string; bg: string; mounted: boolean }>(`return {
      title: document.title,
      bg: getComputedStyle(document.body).backgroundColor,
      mounted: !!document.querySelector('#__nuxt') && document.querySelector('#__nuxt').children.length > 0 }`);
    assert.equal(page.title, 'Korvaz');
    assert.equal(page.mounted, true);
    assert.equal(page.bg, 'rgb(17, 26, 79)');
    const shot = await screenshot('desktop-window.png');
    console.log(`screenshot: ${shot}`);
  });

  test('keeps its minimum size of 900x600', async () => {
    const id = await sh('xdotool', ['search', '--onlyvisible', '--name', '^Korvaz$']);
    await sh('xdotool', ['windowsize', id.split('\n')[0], '400', '300']);
    const s = await waitFor('the resize to settle', async () => {
      const st = await state();
      return st.width !== 1280 && st;
    });
    assert.ok(s.width >= 900 && s.height >= 600, `got ${s.width}x${s.height}`);
    await sh('xdotool', ['windowsize', id.split('\n')[0], '1280', '800']);
  });

  test('keeps its web data private', () => {
    const dir = path.join(process.env.XDG_DATA_HOME!, 'korvaz');
    assert.equal(statSync(dir).mode & 0o777, 0o700);
    assert.equal(statSync(path.join(dir, 'webview')).mode & 0o777, 0o700);
  });

  test('answers deep routes with the index page and missing assets with 404', async () => {
    await evalPage(`location.assign('/s/acme/w/general/c/random'); return null`);
    const page = await waitFor('the deep route to load', async () => {
      const p = await evalPage<{ path: string; ready: string | null; nuxt: boolean }>(`return {
        path: location.pathname, ready: document.documentElement.dataset.korvazReady ?? null,
        nuxt: !!document.querySelector('#__nuxt') }`);
      return p.path === '/s/acme/w/general/c/random' && p.ready === '1' && p;
    });
    assert.equal(page.nuxt, true);
    const statuses = await evalPage<number[]>(`return Promise.all(
      ['/_nuxt/missing.js', '/s/acme/u/jane.doe', '/info.json', '/robots.txt'].map((p) => fetch(p).then((r) => r.status)))`);
    assert.deepEqual(statuses, [404, 404, 200, 200]);
    const types = await evalPage<string[]>(`return Promise.all(
      ['/info.json', '/site.webmanifest'].map((p) => fetch(p).then((r) => r.headers.get('content-type'))))`);
    assert.equal(types[0], 'application/json');
  });

  test('opens foreign top-level pages in the browser and stays on the app', async () => {
    await evalPage(`location.assign('/'); return null`);
    await waitFor('the index page', async () => (await state()).uri === 'korvaz://app/');
    await evalPage(`setTimeout(() => { location.href = 'https://example.invalid/page' }, 0); return null`);
    const urls = await waitFor('the browser to be asked', async () =>
      existsSync(opened) && readFileSync(opened, 'utf8').includes('https://example.invalid/page'));
    assert.ok(urls);
    assert.equal((await state()).uri, 'korvaz://app/');
    assert.equal(await evalPage(`return location.href`), 'korvaz://app/');
    const bridge = await evalPage<string | null>(`return document.documentElement.getAttribute('data-korvaz-bridge')`);
    assert.equal(bridge, '1');
  });

  test('loads foreign pages inside frames, without the bridge', async () => {
    // A plugin-like page that reports whether it was given the relay.
    const server: Server = createServer((_req, res) => {
      res.setHeader('content-type', 'text/html');
      res.end(`<script>addEventListener('load', () => parent.postMessage({ loaded: true,
        bridge: document.documentElement.getAttribute('data-korvaz-bridge') }, '*'))</script><p>plugin</p>`);
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const { port } = server.address() as AddressInfo;
    try {
      const report = await evalPage<{ loaded: boolean; bridge: string | null }>(`return new Promise((resolve) => {
        addEventListener('message', (e) => resolve(e.data), { once: true });
        const f = document.createElement('iframe');
        f.src = 'http://127.0.0.1:${port}/plugin';
        document.body.appendChild(f);
      })`);
      assert.deepEqual(report, { loaded: true, bridge: null });
      assert.equal((await state()).uri, 'korvaz://app/');
    } finally {
      server.close();
    }
  });

  test('closing hides the window and keeps running; a second launch brings it back', async () => {
    await sh('wmctrl', ['-c', 'Korvaz']);
    await waitFor('the window to hide', async () => !(await state()).visible);
    assert.equal(app.child.exitCode, null);

    const second = launch();
    const code = await second.exited;
    assert.equal(code, 0);
    const s = await waitFor('the window to come back', async () => {
      const st = await state();
      return st.visible && st;
    });
    assert.equal(s.visible, true);
  });

  test('the tray menu quits the program', async () => {
    const items = await trayMenu();
    assert.deepEqual([...items.keys()], ['Open Korvaz', 'Quit']);
    await clickTrayItem(items.get('Quit')!);
    const code = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
    assert.equal(code, 0);
  });
});

describe('desktop tray labels', () => {
  test('follow the system locale', async () => {
    const app = await launchReady({ LC_ALL: '', LC_MESSAGES: 'tr_TR.UTF-8' });
    try {
      const items = await trayMenu();
      assert.deepEqual([...items.keys()], ["Korvaz'ı Aç", 'Çıkış']);
      // The open item brings a hidden window back.
      await sh('wmctrl', ['-c', 'Korvaz']);
      await waitFor('the window to hide', async () => !(await state()).visible);
      await clickTrayItem(items.get("Korvaz'ı Aç")!);
      await waitFor('the window to come back', async () => (await state()).visible);
    } finally {
      await stop(app);
    }
  });
});
