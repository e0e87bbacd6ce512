import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import type { Browser } from 'playwright-core'
import type { StaticServer } from './static-server.ts'
import { launchBrowser, openApp, serveClient } from './support.ts'

// What the document shows when the app first puts content on the page, recorded from inside it.
const RECORD_FIRST_CONTENT = `
  new MutationObserver((_, observer) => {
    const app = document.getElementById('__nuxt');
    if (!app || !app.firstElementChild) return;
    const root = document.documentElement;
    window.__firstContent = {
      theme: root.dataset.theme,
      themeName: root.dataset.themeName,
      base: root.style.getPropertyValue('--color-bg-base'),
    };
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
`

describe('appearance at start in the browser', () => {
  let browser: Browser
  let client: StaticServer

  before(async () => {
    [client, browser] = await Promise.all([serveClient(), launchBrowser()])
  })

  after(async () => {
    await browser?.close()
    await client?.close()
  })

  for (const [name, mode, base, lazy] of [
    ['default', 'dark', '#1E1F2E', false],
    // Palettes that load on first use: the first content still shows them.
    ['dracula', 'light', '#F8F8F2', true],
  ] as const) {
    test(`the stored ${name} theme in ${mode} mode is on the document before the first content`, async () => {
      const context = await browser.newContext()
      try {
        await context.addInitScript(`localStorage.setItem('korvaz-theme-name', '${name}'); localStorage.setItem('korvaz-theme-mode', '${mode}');`)
        await context.addInitScript(RECORD_FIRST_CONTENT)
        const page = await context.newPage()
        await openApp(page, `${client.url}/add-server`)
        const first = await page.evaluate(() => (window as unknown as { __firstContent?: Record<string, string> }).__firstContent)
        assert.deepEqual(first, { theme: mode, themeName: name, base })
        // The other themes' palettes are not fetched for the default theme.
        const palettes = await page.evaluate(async () => {
          const sources = await Promise.all([...performance.getEntriesByType('resource')]
            .filter(entry => entry.name.endsWith('.js'))
            .map(async entry => (await fetch(entry.name)).text()))
          return sources.some(source => source.includes('#F8F8F2'))
        })
        assert.equal(palettes, lazy)
      }
      finally {
        await context.close()
      }
    })
  }
})
