// Composer benchmarks in Chromium against the devserver: a 100 MiB file attached in the
// composer (chunk requests, the browser's memory growth against the file size, throughput
// against one raw POST of the same bytes from the same page to a local sink), and 10 s of
// steady typing (typing notices sent, draft writes for the burst).
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import type { AddressInfo } from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'
import type { Page } from 'playwright-core'
import { DEMO_PASSWORD, DEMO_USERS } from '../devserver/src/store/seed.ts'
import { launchBrowser, openApp, serveClient, startDevServer } from '../e2e/browser/support.ts'
import { fmtValue, report, spread } from './lib/stats.ts'

const MIB = 1024 * 1024
const FILE_MIB = Number(process.env.BENCH_COMPOSER_FILE_MIB ?? 100)
const TYPING_MS = 10_000
const RUNS = Number(process.env.BENCH_COMPOSER_RUNS ?? 3)

/** Resident memory of this process's child processes (the browser's), in bytes (Linux /proc). */
function browserRss(): number {
  const root = process.pid
  const children = new Map<number, number[]>()
  const rss = new Map<number, number>()
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry)
    if (!Number.isInteger(pid)) continue
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      const parent = Number(/^PPid:\s+(\d+)/m.exec(status)?.[1])
      rss.set(pid, Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) * 1024)
      children.set(parent, [...(children.get(parent) ?? []), pid])
    }
    catch {
      // The process ended meanwhile.
    }
  }
  let total = 0
  const stack = [...(children.get(root) ?? [])]
  while (stack.length) {
    const pid = stack.pop()!
    total += rss.get(pid) ?? 0
    stack.push(...(children.get(pid) ?? []))
  }
  return total
}

/** A server that reads request bodies and throws them away, allowing any origin. */
async function startSink() {
  const server = createServer((req, res) => {
    const headers = { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*', 'access-control-allow-methods': 'POST' }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, headers).end()
      return
    }
    req.on('data', () => {})
    req.on('end', () => res.writeHead(200, headers).end('{}'))
  })
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve))
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  return { url, close: () => new Promise<void>(resolve => server.close(() => resolve())) }
}

async function signIn(page: Page, clientUrl: string, serverUrl: string): Promise<string> {
  const api = new URL(serverUrl)
  const slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`
  await openApp(page, `${clientUrl}/add-server`)
  await page.locator('#server-url').fill(serverUrl)
  await page.keyboard.press('Enter')
  await page.locator('.m-server-info__continue').click()
  await page.locator('#login-email').fill(DEMO_USERS.ayse.email)
  await page.locator('#login-password').fill(DEMO_PASSWORD)
  await page.keyboard.press('Enter')
  await page.waitForURL(url => url.pathname.startsWith(`/s/${slug}/w/`))
  return slug
}

interface Run {
  chunkRequests: number
  heapPerFileByte: number
  memoryPerFileByte: number
  rawMemoryPerFileByte: number
  uploadMs: number
  rawMs: number
  throughputRatio: number
  chunkedSinkRatio: number
  typingNotices: number
  draftWrites: number
  /** Requests for the mentionable members during a minute of "@" queries (first run only). */
  mentionableRequests: number
}

async function run(bigFile: string, withMentionMinute: boolean): Promise<Run> {
  const [client, server, browser, sink] = await Promise.all([serveClient(), startDevServer(), launchBrowser(), startSink()])
  try {
    await server.control('POST', '/reset')
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    // Counts the page's writes of the drafts book.
    await context.addInitScript(() => {
      const w = window as unknown as { draftWrites: number }
      w.draftWrites = 0
      const set = Storage.prototype.setItem
      Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
        if (key.startsWith('korvaz-drafts-')) w.draftWrites++
        return set.call(this, key, value)
      }
    })
    const page = await context.newPage()
    let typingNotices = 0
    page.on('websocket', ws => ws.on('framesent', (frame) => {
      if (String(frame.payload).includes('"typing"')) typingNotices++
    }))
    const slug = await signIn(page, client.url, server.url)
    await page.goto(`${client.url}/s/${slug}/w/acme-studio/c/general`)
    const editor = page.locator('[data-test="composer"]')
    await editor.waitFor()

    // ---- 10 s of typing: one key every 100 ms, then a pause.
    await editor.click()
    typingNotices = 0
    await page.evaluate(() => ((window as unknown as { draftWrites: number }).draftWrites = 0))
    const started = Date.now()
    for (let i = 0; Date.now() - started < TYPING_MS; i++) {
      await page.keyboard.type(i % 6 === 5 ? ' ' : 'a')
      const due = started + (i + 1) * 100
      const wait = due - Date.now()
      if (wait > 0) await new Promise(resolve => setTimeout(resolve, wait))
    }
    await new Promise(resolve => setTimeout(resolve, 1500))
    const draftWrites = await page.evaluate(() => (window as unknown as { draftWrites: number }).draftWrites)
    const noticesForTyping = typingNotices
    await page.keyboard.press('Control+a')
    await page.keyboard.press('Delete')

    // ---- a minute of "@" queries: the members list comes from the composer's cache.
    let mentionableRequests = Number.NaN
    if (withMentionMinute) {
      let count = 0
      const onRequest = (r: { url: () => string }) => {
        if (r.url().includes('/members/mentionable')) count++
      }
      page.on('request', onRequest)
      const from = Date.now()
      while (Date.now() - from < 60_000) {
        await page.keyboard.type('@b')
        await page.locator('[data-test="composer-suggestions"]').waitFor({ timeout: 10_000 })
        await new Promise(resolve => setTimeout(resolve, 1500))
        await page.keyboard.press('Control+a')
        await page.keyboard.press('Delete')
      }
      page.off('request', onRequest)
      mentionableRequests = count
    }

    // ---- the big file through the composer.
    let chunkRequests = 0
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().endsWith('/chunks')) chunkRequests++
    })
    const cdp = await context.newCDPSession(page)
    const heap = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize
    const rssBefore = browserRss()
    const heapBefore = await heap()
    let rssPeak = rssBefore
    let heapPeak = heapBefore
    const sampler = setInterval(() => {
      rssPeak = Math.max(rssPeak, browserRss())
      void heap().then(h => (heapPeak = Math.max(heapPeak, h)), () => {})
    }, 100)
    const uploadStart = Date.now()
    await page.locator('[data-test="composer-file-input"]').setInputFiles(bigFile)
    await page.locator('[data-test="pending-file"][data-status="completed"]').waitFor({ timeout: 300_000 })
    const uploadMs = Date.now() - uploadStart
    clearInterval(sampler)
    rssPeak = Math.max(rssPeak, browserRss())

    // ---- the same bytes in one POST from the page, picked the same way.
    await page.evaluate(() => {
      const input = document.createElement('input')
      input.type = 'file'
      input.id = 'bench-raw'
      document.body.append(input)
    })
    await page.locator('#bench-raw').setInputFiles(bigFile)
    const rawRssBefore = browserRss()
    let rawRssPeak = rawRssBefore
    const rawSampler = setInterval(() => (rawRssPeak = Math.max(rawRssPeak, browserRss())), 100)
    const rawMs = await page.evaluate(async (url) => {
      const file = (document.getElementById('bench-raw') as HTMLInputElement).files![0]!
      const start = performance.now()
      await fetch(url, { method: 'POST', body: file })
      return performance.now() - start
    }, sink.url)
    clearInterval(rawSampler)
    rawRssPeak = Math.max(rawRssPeak, browserRss())
    // The same bytes in 2 MiB multipart POSTs one after another to the sink: what the chunk
    // pattern costs by itself, without the chat server's work.
    const chunkedSinkMs = await page.evaluate(async ({ url, size }) => {
      const file = (document.getElementById('bench-raw') as HTMLInputElement).files![0]!
      const start = performance.now()
      for (let at = 0, i = 0; at < file.size; at += size, i++) {
        const form = new FormData()
        form.append('chunk', new File([file.slice(at, at + size)], `chunk-${i}`))
        form.append('chunkIndex', String(i))
        await fetch(url, { method: 'POST', body: form })
      }
      return performance.now() - start
    }, { url: sink.url, size: 2 * 1024 * 1024 })

    await context.close()
    return {
      chunkRequests,
      heapPerFileByte: (heapPeak - heapBefore) / (FILE_MIB * MIB),
      memoryPerFileByte: (rssPeak - rssBefore) / (FILE_MIB * MIB),
      rawMemoryPerFileByte: (rawRssPeak - rawRssBefore) / (FILE_MIB * MIB),
      uploadMs,
      rawMs,
      throughputRatio: rawMs / uploadMs,
      chunkedSinkRatio: rawMs / chunkedSinkMs,
      typingNotices: noticesForTyping,
      draftWrites,
      mentionableRequests,
    }
  }
  finally {
    await browser.close()
    await Promise.all([client.close(), server.close(), sink.close()])
  }
}

const dir = mkdtempSync(path.join(tmpdir(), 'korvaz-bench-'))
const bigFile = path.join(dir, 'big.bin')
writeFileSync(bigFile, Buffer.alloc(FILE_MIB * MIB, 0x5a))
const runs: Run[] = []
try {
  for (let i = 0; i < RUNS; i++) runs.push(await run(bigFile, i === 0))
}
finally {
  rmSync(dir, { recursive: true, force: true })
}
const line = (name: string, key: keyof Run, digits: number, target: string) =>
  report(name, fmtValue(spread(runs.map(r => r[key])), digits), target || undefined)
line(`${FILE_MIB} MiB upload: chunk requests`, 'chunkRequests', 0, `${Math.ceil(FILE_MIB / 2)}`)
line(`${FILE_MIB} MiB upload: page JS heap growth ÷ file size`, 'heapPerFileByte', 3, '≤ 0.1')
line(`${FILE_MIB} MiB upload: browser processes' memory growth ÷ file size`, 'memoryPerFileByte', 3, '≤ 0.1')
line(`  one raw POST of the same file: memory growth ÷ file size`, 'rawMemoryPerFileByte', 3, '')
line(`${FILE_MIB} MiB upload through the composer (ms)`, 'uploadMs', 0, '')
line(`${FILE_MIB} MiB in one raw POST to a local sink (ms)`, 'rawMs', 0, '')
line(`${FILE_MIB} MiB upload: throughput ÷ one raw POST`, 'throughputRatio', 2, '≥ 0.7')
line(`  the same 2 MiB chunks to the sink: throughput ÷ one raw POST`, 'chunkedSinkRatio', 2, '')
line('10 s of typing: typing notices sent', 'typingNotices', 0, '≤ 10')
line('10 s of typing: draft writes for the burst', 'draftWrites', 0, '1')
report('a minute of "@" queries: mentionable-member requests (first run)', fmtValue(spread([runs[0]!.mentionableRequests]), 0), '≤ 2')
