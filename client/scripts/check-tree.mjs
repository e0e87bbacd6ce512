#!/usr/bin/env node
// Checks the generated client tree (what the host embeds) against the layout the host and
// the web view rely on. Prints one line per problem and exits 1 when there is any.
// Usage: node scripts/check-tree.mjs [tree root, default .output/public]
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { runInNewContext } from 'node:vm'
import { readDataIsland, differsOnlyByStamp } from './lib/index-page.mjs'

const root = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', '.output', 'public')
const problems = []
const problem = text => problems.push(text)

const THEME_COLOUR = '#111a4f'
const VIEWPORT = 'width=device-width, initial-scale=1, viewport-fit=cover, interactive-widget=resizes-content'
const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i

function read(path) {
  const full = join(root, path)
  if (!existsSync(full) || !statSync(full).isFile()) {
    problem(`${path}: missing`)
    return null
  }
  return readFileSync(full)
}

function readJson(path) {
  const data = read(path)
  if (data === null) return null
  try {
    return JSON.parse(data.toString('utf8'))
  }
  catch (error) {
    problem(`${path}: not JSON (${error.message})`)
    return null
  }
}

function sameJson(path, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    problem(`${path}: expected ${JSON.stringify(expected)}, found ${JSON.stringify(actual)}`)
  }
}

// --- the index page and its copies -------------------------------------------------------

function checkIndexCopies(index) {
  for (const copy of ['200.html', '404.html', 'add-server/index.html', 'reset-password/index.html', 'verify-email/index.html']) {
    const data = read(copy)
    if (data !== null && !data.equals(index)) problem(`${copy}: not byte-identical to index.html`)
  }
  const link = read('link/index.html')
  if (link !== null && !link.equals(index) && !differsOnlyByStamp(index.toString('utf8'), link.toString('utf8'))) {
    problem('link/index.html: differs from index.html beyond the pre-render time stamp')
  }
}

function tagAttributes(tag) {
  const attributes = {}
  for (const [, name, value] of tag.matchAll(/([\w:-]+)(?:="([^"]*)")?/g)) attributes[name.toLowerCase()] = value ?? ''
  return attributes
}

/** Position of the first tag of `kind` whose attributes pass `test`, or -1. */
function findTag(html, kind, test) {
  for (const match of html.matchAll(new RegExp(`<${kind}\\b([^>]*)>`, 'gi'))) {
    if (test(tagAttributes(match[1]))) return match.index
  }
  return -1
}

function runtimeConfig(html) {
  const script = /<script>(window\.__NUXT__[\s\S]*?)<\/script>/.exec(html)
  if (!script) {
    problem('index.html: no inline script setting window.__NUXT__.config')
    return null
  }
  try {
    const window = {}
    runInNewContext(script[1], { window })
    return window.__NUXT__?.config ?? null
  }
  catch (error) {
    problem(`index.html: the runtime configuration script does not run (${error.message})`)
    return null
  }
}

function checkConfig(config, buildId) {
  if (!config) return problem('index.html: window.__NUXT__.config is not set')
  const pub = config.public ?? {}
  if (pub.defaultServerUrl !== '') problem(`index.html: public defaultServerUrl is ${JSON.stringify(pub.defaultServerUrl)}, expected ""`)
  if (pub.buildId !== 'dev') problem(`index.html: public buildId is ${JSON.stringify(pub.buildId)}, expected "dev"`)

  const kit = pub.primevue
  if (kit?.options?.unstyled !== true) problem('index.html: the component kit is not in unstyled mode')
  if (!kit?.components?.length || !kit.components.every(c => c.global === true)) problem('index.html: the component kit does not register every component globally')
  if (!kit?.directives?.length) problem('index.html: the component kit registers no directives')

  const i18n = pub.i18n ?? {}
  sameJson('index.html i18n locales', (i18n.locales ?? []).map(l => [l.code, l.name]), [['en', 'English'], ['tr', 'Türkçe']])
  if (i18n.defaultLocale !== 'en') problem(`index.html: i18n default locale is ${JSON.stringify(i18n.defaultLocale)}, expected "en"`)
  const detect = i18n.detectBrowserLanguage ?? {}
  if (detect.useCookie !== true || detect.cookieKey !== 'i18n_redirected') problem('index.html: the language is not remembered in the cookie "i18n_redirected"')
  if (detect.redirectOn !== 'root') problem(`index.html: browser-language detection runs on ${JSON.stringify(detect.redirectOn)}, expected the root route only`)

  const app = config.app ?? {}
  if (app.baseURL !== '/') problem(`index.html: app baseURL is ${JSON.stringify(app.baseURL)}, expected "/"`)
  if (app.buildAssetsDir !== '/_nuxt/') problem(`index.html: app buildAssetsDir is ${JSON.stringify(app.buildAssetsDir)}, expected "/_nuxt/"`)
  if (buildId && app.buildId !== buildId) problem(`index.html: app buildId ${JSON.stringify(app.buildId)} is not the build id ${buildId} of _nuxt/builds/latest.json`)
}

function checkIndex(index, buildId) {
  const html = index.toString('utf8')
  const head = html.slice(0, Math.max(html.indexOf('</head>'), 0))
  const at = {
    charset: findTag(head, 'meta', a => a.charset?.toLowerCase() === 'utf-8'),
    viewport: findTag(head, 'meta', a => a.name === 'viewport'),
    style: findTag(head, 'link', a => a.rel === 'stylesheet' && a.href?.startsWith('/_nuxt/')),
    script: findTag(head, 'script', a => a.type === 'module' && a.src?.startsWith('/_nuxt/') && 'crossorigin' in a),
    theme: findTag(head, 'meta', a => a.name === 'theme-color'),
    icon: findTag(head, 'link', a => a.rel === 'icon' || a.rel === 'apple-touch-icon'),
    manifest: findTag(head, 'link', a => a.rel === 'manifest' && a.href === '/site.webmanifest'),
  }
  for (const [name, position] of Object.entries(at)) if (position < 0) problem(`index.html: no ${name} tag in the head`)
  const order = Object.entries(at).filter(([, position]) => position >= 0)
  for (let i = 1; i < order.length; i++) {
    if (order[i][1] < order[i - 1][1]) problem(`index.html: ${order[i][0]} comes before ${order[i - 1][0]}`)
  }

  const viewport = /<meta name="viewport" content="([^"]*)"/.exec(head)?.[1]
  if (viewport !== undefined && viewport !== VIEWPORT) problem(`index.html: viewport is "${viewport}"`)
  const theme = /<meta name="theme-color" content="([^"]*)"/.exec(head)?.[1]
  if (theme !== undefined && theme !== THEME_COLOUR) problem(`index.html: theme colour is "${theme}", expected "${THEME_COLOUR}"`)
  for (const href of ['/favicon.ico', '/favicon-16x16.png', '/favicon-32x32.png', '/apple-touch-icon.png']) {
    if (findTag(head, 'link', a => a.href === href) < 0) problem(`index.html: no link to ${href}`)
  }
  for (const [, href] of head.matchAll(/(?:href|src)="(\/_nuxt\/[^"]+)"/g)) {
    if (!existsSync(join(root, href))) problem(`index.html: names ${href}, which is not in the tree`)
  }

  if (!/<body[^>]*>[\s\S]*<div id="__nuxt">[\s\S]*<div id="teleports">/.test(html)) problem('index.html: the body lacks the mount element "__nuxt" or the overlay element "teleports"')

  checkConfig(runtimeConfig(html), buildId)

  const island = readDataIsland(html)
  if (!island) problem('index.html: no JSON data island')
  else {
    if (typeof island.fields.prerenderedAt !== 'number') problem('index.html: the data island has no numeric "prerenderedAt"')
    if (island.fields.serverRendered !== false) problem('index.html: the data island does not say "serverRendered": false')
  }
}

// --- build manifest ---------------------------------------------------------------------

function checkBuilds() {
  const latest = readJson('_nuxt/builds/latest.json')
  if (!latest) return null
  if (!UUID_RE.test(String(latest.id))) problem(`_nuxt/builds/latest.json: id ${JSON.stringify(latest.id)} is not a UUID`)
  if (!Number.isInteger(latest.timestamp) || latest.timestamp < 1e12) problem('_nuxt/builds/latest.json: timestamp is not a time in milliseconds')
  const metaDir = join(root, '_nuxt/builds/meta')
  const metaFiles = existsSync(metaDir) ? readdirSync(metaDir) : []
  if (metaFiles.length !== 1 || metaFiles[0] !== `${latest.id}.json`) {
    problem(`_nuxt/builds/meta: expected exactly ${latest.id}.json, found ${JSON.stringify(metaFiles)}`)
  }
  const meta = readJson(`_nuxt/builds/meta/${latest.id}.json`)
  if (meta) sameJson(`_nuxt/builds/meta/${latest.id}.json`, meta, { id: latest.id, timestamp: latest.timestamp, prerendered: [] })
  return latest.id
}

function checkBundle() {
  const files = existsSync(join(root, '_nuxt')) ? readdirSync(join(root, '_nuxt')) : []
  if (!files.some(f => f.endsWith('.js'))) problem('_nuxt: no script modules')
  if (!files.some(f => f.endsWith('.css'))) problem('_nuxt: no style sheets')
}

// --- static files -----------------------------------------------------------------------

function pngSize(data) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  if (data.length < 24 || !data.subarray(0, 8).equals(signature) || data.toString('ascii', 12, 16) !== 'IHDR') return null
  return [data.readUInt32BE(16), data.readUInt32BE(20)]
}

function checkIcons() {
  const pngs = {
    'favicon-16x16.png': 16,
    'favicon-32x32.png': 32,
    'apple-touch-icon.png': 180,
    'android-chrome-192x192.png': 192,
    'android-chrome-512x512.png': 512,
  }
  for (const [path, side] of Object.entries(pngs)) {
    const data = read(path)
    if (data === null) continue
    const size = pngSize(data)
    if (!size) problem(`${path}: not a PNG image`)
    else if (size[0] !== side || size[1] !== side) problem(`${path}: ${size[0]}x${size[1]}, expected ${side}x${side}`)
  }
  const ico = read('favicon.ico')
  if (ico !== null && (ico.length < 22 || ico.readUInt16LE(0) !== 0 || ico.readUInt16LE(2) !== 1 || ico.readUInt16LE(4) === 0)) {
    problem('favicon.ico: not an icon file')
  }
}

function checkFont() {
  const dir = join(root, 'fonts/departure-mono')
  const fonts = existsSync(dir) ? readdirSync(dir).filter(f => f.endsWith('.woff2')) : []
  if (fonts.length !== 1) problem(`fonts/departure-mono: expected one WOFF2 file, found ${fonts.length}`)
  else {
    const font = read(`fonts/departure-mono/${fonts[0]}`)
    if (font !== null && font.toString('ascii', 0, 4) !== 'wOF2') problem(`fonts/departure-mono/${fonts[0]}: not a WOFF2 font`)
  }
  const license = read('fonts/departure-mono/LICENSE')
  if (license !== null && !/SIL OPEN FONT LICENSE Version 1\.1/.test(license.toString('utf8'))) {
    problem('fonts/departure-mono/LICENSE: not the SIL Open Font License 1.1')
  }
}

function checkStaticFiles() {
  const manifest = readJson('site.webmanifest')
  if (manifest) {
    sameJson('site.webmanifest', manifest, {
      name: 'Korvaz',
      short_name: 'Korvaz',
      icons: [
        { src: '/android-chrome-192x192.png', sizes: '192x192', type: 'image/png' },
        { src: '/android-chrome-512x512.png', sizes: '512x512', type: 'image/png' },
      ],
      theme_color: THEME_COLOUR,
      background_color: '#ffffff',
      display: 'standalone',
      start_url: '/',
    })
  }

  const robots = read('robots.txt')
  if (robots !== null) {
    const lines = robots.toString('utf8').split(/\r?\n/).map(l => l.trim()).filter(Boolean)
    sameJson('robots.txt', lines, ['User-agent: *', 'Disallow:'])
  }

  const info = readJson('info.json')
  if (info !== null) sameJson('info.json', info, { api: null })

  const gitkeep = read('.gitkeep')
  if (gitkeep !== null && gitkeep.length !== 0) problem('.gitkeep: not empty')
}

// --- run --------------------------------------------------------------------------------

if (!existsSync(root)) {
  console.error(`check-tree: ${root} does not exist; run the generate script first`)
  process.exit(1)
}
const buildId = checkBuilds()
const index = read('index.html')
if (index !== null) {
  checkIndex(index, buildId)
  checkIndexCopies(index)
}
checkBundle()
checkIcons()
checkFont()
checkStaticFiles()

if (problems.length) {
  for (const text of problems) console.error(`check-tree: ${text}`)
  console.error(`check-tree: ${problems.length} problem(s) in ${root}`)
  process.exit(1)
}
console.log(`check-tree: ${root} matches the expected layout`)
