// Message bodies written by strangers, in the real program's web view: hostile integration HTML
// and Markdown run nothing, call nothing of the host, change no style, and their links open
// through the host in the user's browser.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { DEMO_PASSWORD, DEMO_USERS } from '../../devserver/src/store/seed.ts'
import { seedId } from '../../devserver/src/store/ids.ts'
import { evalPage, launchReady, signInStored, stop, waitFor, type Running } from './harness.ts'

const RANDOM = seedId('conv:acme:random')

// What a payload would run to reach the host: a bridge call that opens an address in the browser.
const BRIDGE_CALL = 'let i=0x811c9dc5;for(const c of new TextEncoder().encode(\'korvaz/host/core/shell.NativeShell.OpenExternal\')){i^=c;i=Math.imul(i,0x01000193)>>>0}'
  + 'window.dispatchEvent(new MessageEvent(\'korvaz-bridge:call\',{data:JSON.stringify({call:crypto.randomUUID(),id:i,args:[\'https://example.invalid/from-payload\']}),ports:[new MessageChannel().port2]}))'

const PAYLOADS = [
  `<p>bridge <img src=x onerror="${BRIDGE_CALL}"></p>`,
  '<p>img <img src=x onerror="window.__xss=(window.__xss||0)+1"></p>',
  '<p><a href="javascript:window.__xss=(window.__xss||0)+1">js link</a></p>',
  '<p><svg onload="window.__xss=(window.__xss||0)+1"></svg>svg</p>',
  '<p><style>body{display:none !important}</style>styled</p>',
  '<p><iframe srcdoc="<script>parent.__xss=1</script>"></iframe>frame</p>',
  '<p><a href="https://example.invalid/from-html">html link</a></p>',
]
const MARKDOWN = [
  `<img src=x onerror="${BRIDGE_CALL}"> bridge in Markdown`,
  '<img src=x onerror="window.__xss=(window.__xss||0)+1"> and [md link](https://example.invalid/from-markdown)',
  '[x](javascript:window.__xss=1) <script>window.__xss=1</script>',
]

describe('message bodies in the desktop program', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'korvaz-rendering-test-'))
  const home = path.join(work, 'home')
  const data = path.join(work, 'data')
  const config = path.join(work, 'config')
  const opened = path.join(home, 'opened-urls.txt')
  let app: Running
  let server: { url: string, close: () => Promise<void> }

  // A stand-in browser: the desktop's handler for web links appends each URL to a file.
  function installFakeBrowser(): void {
    mkdirSync(path.join(data, 'applications'), { recursive: true })
    mkdirSync(config, { recursive: true })
    mkdirSync(home, { recursive: true })
    writeFileSync(path.join(data, 'applications', 'fake-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n`
      + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n')
    writeFileSync(path.join(config, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n')
  }

  before(async () => {
    const { startServer } = await import('../../devserver/src/server.ts')
    const started = await startServer({ port: 0, testMode: true })
    server = { url: started.url, close: () => started.close() }
    const post = async (body: Record<string, unknown>) => {
      const response = await fetch(`${server.url}/__test/messages`, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ conversationId: RANDOM, senderId: DEMO_USERS.ben.id, ...body }),
      })
      if (!response.ok) throw new Error(`POST /__test/messages answered ${response.status}`)
    }
    for (const content of PAYLOADS) await post({ content, type: 'bot', metadata: { bot_username: 'Hooks' } })
    for (const content of MARKDOWN) await post({ content })
    installFakeBrowser()
    app = await launchReady({ HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config })
  })

  after(async () => {
    if (app) await stop(app)
    await server?.close()
    rmSync(work, { recursive: true, force: true, maxRetries: 5 })
  })

  test('hostile bodies run nothing, call no host method, restyle nothing, and their links open in the browser', async () => {
    const slug = new URL(server.url).host.replace(/[.:]/g, '-')
    await signInStored(server.url, DEMO_USERS.ayse.email, DEMO_PASSWORD, `/s/${slug}/w/acme-studio/c/random`)
    await waitFor('the hostile rows', async () => evalPage<boolean>(
      `return Array.from(document.querySelectorAll('[data-test="message-text"]')).some((e) => e.textContent.includes('md link'))`))
    await new Promise(resolve => setTimeout(resolve, 500))

    const page = await evalPage<{ xss: number, display: string, base: number, frames: number, bad: string[] }>(`
      const links = Array.from(document.querySelectorAll('[data-test="message-text"] a[href]'));
      return {
        xss: window.__xss || 0,
        display: getComputedStyle(document.body).display,
        base: document.querySelectorAll('base').length,
        frames: document.querySelectorAll('.m-message-body iframe').length,
        bad: links.filter((a) => a.target !== '_blank' || !/noopener/.test(a.rel) || !/^https?:/.test(a.getAttribute('href')))
          .map((a) => a.outerHTML),
      }`)
    assert.deepEqual(page, { xss: 0, display: 'block', base: 0, frames: 0, bad: [] })

    // Clicking the links: the host hands each to the browser; the app stays where it is.
    await evalPage(`for (const text of ['html link', 'md link', 'js link']) {
        const link = Array.from(document.querySelectorAll('[data-test="message-text"] a')).find((a) => a.textContent === text);
        link.click();
      }
      return null`)
    await waitFor('both links in the browser', async () => existsSync(opened)
      && readFileSync(opened, 'utf8').includes('https://example.invalid/from-html')
      && readFileSync(opened, 'utf8').includes('https://example.invalid/from-markdown'))
    // No payload reached the host: the browser got the two real links and nothing else.
    assert.equal(readFileSync(opened, 'utf8').trim().split('\n').length, 2, readFileSync(opened, 'utf8'))
    assert.ok(await evalPage<boolean>(`return location.pathname.endsWith('/c/random') && (window.__xss || 0) === 0`))
    // The payloads' bridge call does reach the host when script runs it: the check above can fail.
    await evalPage(`${BRIDGE_CALL}; return null`)
    await waitFor('the payload\'s call run by the test', async () => readFileSync(opened, 'utf8').includes('https://example.invalid/from-payload'))
  })
})
