// Large bridge answers: the page reads 100 MiB of clipboard files through the
// bridge (ReadClipboardFiles, as the composer does on paste) until it holds
// the parsed file list; beside it, reading and Base64-encoding the same files
// in one process (bench/base64_files.cpp). Peak memory is the growth of each
// process of the program's tree during the call (peak RSS reset before it).
import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { randomBytes } from 'node:crypto'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const root = path.resolve(import.meta.dirname, '..')
const build = path.resolve(root, process.env.BUILD ?? 'build')
const runs = Number(process.env.BENCH_RUNS ?? 3)
const MiB = 1024 * 1024
const sleep = (ms: number) => new Promise(r => setTimeout(r, ms))

function tree(pid: number): number[] {
  const byParent = new Map<number, number[]>()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      byParent.set(ppid, [...(byParent.get(ppid) ?? []), Number(entry)])
    }
    catch { /* gone */ }
  }
  const out = [pid]
  for (let i = 0; i < out.length; i++) out.push(...(byParent.get(out[i]!) ?? []))
  return out
}

function status(pid: number, field: string): number {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))
  return Number(m?.[1] ?? 0) * 1024
}
const nameOf = (pid: number) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim()

async function evalPage(body: string): Promise<string> {
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'com.korvaz.desktop', '--object-path',
    '/com/korvaz/desktop/Test', '--method', 'com.korvaz.desktop.Test.Eval', body], { timeout: 300000 })
  const m = stdout.trim().match(/^\((['"])(.*)\1,\)$/s)
  return m ? m[2]!.replace(/\\(.)/g, '$1') : stdout
}

const work = mkdtempSync(path.join(tmpdir(), 'korvaz-answers-'))
const files = [0, 1, 2, 3].map((i) => {
  const file = path.join(work, `part-${i}.bin`)
  writeFileSync(file, randomBytes(25 * MiB))
  return file
})
const payload = 100 * MiB

const clip: ChildProcess = spawn('xclip', ['-selection', 'clipboard', '-t', 'text/uri-list', '-loops', '0', '-quiet'],
  { stdio: ['pipe', 'ignore', 'ignore'] })
clip.stdin!.end(files.map(f => `file://${f}`).join('\r\n'))

const app = spawn(path.join(build, 'korvaz_testing'), [], {
  env: { ...process.env, KORVAZ_TEST_CONTROL: '1', XDG_DATA_HOME: `${work}/data`, XDG_CACHE_HOME: `${work}/cache` },
  stdio: 'ignore',
})
const host: number[] = []
const base: number[] = []
const peaks = new Map<string, number[]>()
try {
  for (let i = 0; i < 300; i++) {
    if ((await evalPage('return document.documentElement.dataset.korvazReady ?? null').catch(() => '')).includes('1')) break
    await sleep(100)
  }
  for (let r = 0; r < runs; r++) {
    const { stdout } = await run(path.join(build, 'korvaz_bench_base64'), files)
    base.push(Number(stdout.split(' ')[1]))

    const pids = tree(app.pid!)
    const before = new Map(pids.map(p => [p, status(p, 'VmRSS')]))
    for (const p of pids) writeFileSync(`/proc/${p}/clear_refs`, '5')
    const out = JSON.parse(await evalPage(`
      let id = 0x811c9dc5;
      for (const c of new TextEncoder().encode('korvaz/host/core/shell.NativeShell.ReadClipboardFiles')) {
        id ^= c; id = Math.imul(id, 0x01000193) >>> 0;
      }
      const t0 = performance.now();
      const channel = new MessageChannel();
      const reply = await new Promise((resolve) => {
        channel.port1.onmessage = (ev) => resolve(ev.data);
        window.dispatchEvent(new MessageEvent('korvaz-bridge:call', {
          data: JSON.stringify({ call: 'bench', id, args: [] }), ports: [channel.port2] }));
      });
      if (!reply.ok) throw new Error(reply.error);
      // As the client's runtime does: a large answer is fetched from its one-time address.
      const text = typeof reply.resource === 'string'
        ? await (await fetch(reply.resource, { cache: 'no-store' })).text()
        : JSON.parse(reply.result);
      const list = JSON.parse(text);
      const ms = performance.now() - t0;
      return { ms, files: list.length, chars: list.reduce((n, f) => n + f.data.length, 0) }`))
    if (out.files !== files.length) throw new Error(`expected ${files.length} files, got ${out.files}`)
    host.push(out.ms)
    for (const p of pids) {
      const key = nameOf(p)
      peaks.set(key, [...(peaks.get(key) ?? []), status(p, 'VmHWM') - before.get(p)!])
    }
    await sleep(2000) // let the page collect its garbage between runs
  }
}
finally {
  app.kill('SIGTERM')
  clip.kill('SIGTERM')
  await sleep(500)
  rmSync(work, { recursive: true, force: true })
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!
const mmm = (xs: number[], f: (x: number) => string) => {
  const s = [...xs].sort((a, b) => a - b)
  return `${f(s[0]!)} / ${f(median(s))} / ${f(s[s.length - 1]!)}`
}
console.log(`100 MiB of clipboard files (4 x 25 MiB), ${runs} runs; min / median / max`)
console.log(`through the bridge, parsed in the page: ${mmm(host, x => x.toFixed(0))} ms`)
console.log(`Base64 in one process:                  ${mmm(base, x => x.toFixed(0))} ms`)
console.log(`time ratio (medians): ${(median(host) / median(base)).toFixed(1)}x   (target <= 3x)`)
for (const [name, xs] of peaks) {
  console.log(`peak growth, ${name.padEnd(16)} ${mmm(xs, x => (x / payload).toFixed(2))} x payload   (target <= 3x)`)
}
