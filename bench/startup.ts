// Start-up and memory benchmark of the program as built (BUILD, default
// build/), beside a minimal WebKitGTK window showing a little content.
//
// Start-up: spawn to the first window frame with content, read from the X
// server the same way for both programs (bench/paint_probe). Memory: PSS and
// private memory (USS) of the whole process tree, WebKit's helper processes
// included, a few seconds after that frame ("idle"), and for the program also
// signed in to the demo server with a workspace open. Runs alternate between
// the programs; each figure is given as min / median / max.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = path.resolve(import.meta.dirname, '..');
const build = path.resolve(root, process.env.BUILD ?? 'build');
const runs = Number(process.env.BENCH_RUNS ?? 5);
const settleMs = 3000;
const probe = path.join(build, 'korvaz_paint_probe');
const program = path.join(build, 'korvaz');
const testing = path.join(build, 'korvaz_testing');
const minimal = path.join(build, 'korvaz_bench_minimal');

function descendants(pid: number): number[] {
  const byParent = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      byParent.set(ppid, [...(byParent.get(ppid) ?? []), Number(entry)]);
    } catch { /* gone */ }
  }
  const out: number[] = [];
  const walk = (p: number) => {
    for (const c of byParent.get(p) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

// KiB of the process tree: proportional (PSS) and private (USS).
function treeMemory(pid: number): { pss: number; uss: number } {
  let pss = 0, uss = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const field = (name: string) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      pss += field('Pss');
      uss += field('Private_Clean') + field('Private_Dirty');
    } catch { /* gone */ }
  }
  return { pss, uss };
}

interface Started { probe: ChildProcess; pid: number; ms: number; home: string }

// Starts `cmd` under the probe in a fresh home and waits for its first frame with content.
async function start(cmd: string, env: Record<string, string> = {}): Promise<Started> {
  const home = mkdtempSync(path.join(tmpdir(), 'korvaz-bench-'));
  const child = spawn(probe, [cmd], {
    env: { ...process.env, ...env, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`, TMPDIR: home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr!.on('data', (d) => (log += d));
  const first = await new Promise<{ ms: number; pid: number }>((resolve, reject) => {
    let buf = '';
    child.stdout!.on('data', (d) => {
      buf += d;
      const m = buf.match(/first-content ([\d.]+) (\d+)/);
      if (m) resolve({ ms: Number(m[1]), pid: Number(m[2]) });
    });
    child.on('exit', (code) => reject(new Error(`${cmd}: the probe ended (${code}) before a frame with content\n${log}`)));
  });
  return { probe: child, home, ...first };
}

async function end(s: Started): Promise<void> {
  if (s.probe.exitCode === null) {
    const exited = new Promise((r) => s.probe.on('exit', r));
    s.probe.kill('SIGTERM');
    await exited;
  }
  // The program's own helpers end with it; wait until the tree is gone.
  for (let i = 0; i < 100 && descendants(s.pid).length + (alive(s.pid) ? 1 : 0) > 0; i++) await sleep(50);
  rmSync(s.home, { recursive: true, force: true });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
function alive(pid: number): boolean {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return false;
  }
}

async function evalPage(body: string): Promise<string> {
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'com.korvaz.desktop', '--object-path',
    '/com/korvaz/desktop/Test', '--method', 'com.korvaz.desktop.Test.Eval', body], { timeout: 15000 });
  return stdout.trim();
}

async function until(what: string, probeFn: () => Promise<boolean>, ms = 30000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await probeFn().catch(() => false)) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Signs the test build in to the demo server and opens a workspace, as a user would end up.
async function openWorkspace(url: string): Promise<void> {
  await until('the client', async () => (await evalPage('return document.documentElement.dataset.korvazReady ?? null')).includes('1'));
  const slug = new URL(url).host.replace(/[.:]/g, '-');
  const page = `/s/${slug}/w/acme-studio`;
  await evalPage(`const url = ${JSON.stringify(url)};
    const r = await fetch(url + '/api/v1/auth/login', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'ayse@korvaz.test', password: 'korvaz-demo' }) });
    if (!r.ok) throw new Error('sign-in: HTTP ' + r.status);
    const t = await r.json();
    localStorage.setItem('korvaz-servers', JSON.stringify([{ url, slug: ${JSON.stringify(slug)}, appName: 'Korvaz', features: [] }]));
    localStorage.setItem('korvaz-last-active-server', url);
    localStorage.setItem('korvaz-server-tokens',
      JSON.stringify({ [url]: { accessToken: t.token, refreshToken: t.refreshToken, userId: t.user.id } }));
    location.assign(${JSON.stringify(page)});
    return null`);
  await until('the workspace page', async () =>
    (await evalPage(`return !!document.querySelector('.k-workspace-layout') && location.pathname`)).includes(page));
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const row = (label: string, xs: number[], unit: string, scale = 1, digits = 0) => {
  const { min, median, max } = stats(xs.map((x) => x / scale));
  const f = (v: number) => v.toFixed(digits).padStart(7);
  return `${label.padEnd(34)} ${f(min)} ${f(median)} ${f(max)}  ${unit}`;
};

const { startServer } = await import('../devserver/src/server.ts');
const demo = await startServer({ port: 0 });
const figures = {
  appMs: [] as number[], refMs: [] as number[],
  appIdle: [] as { pss: number; uss: number }[], refIdle: [] as { pss: number; uss: number }[],
  appWorkspace: [] as { pss: number; uss: number }[],
};
try {
  for (let i = 0; i < runs; i++) {
    // Alternating, so drift in the machine's load falls on both.
    const order = i % 2 === 0 ? ['app', 'ref'] : ['ref', 'app'];
    for (const which of order) {
      const s = await start(which === 'app' ? program : minimal);
      await sleep(settleMs);
      const mem = treeMemory(s.pid);
      await end(s);
      if (which === 'app') {
        figures.appMs.push(s.ms);
        figures.appIdle.push(mem);
      } else {
        figures.refMs.push(s.ms);
        figures.refIdle.push(mem);
      }
    }
    const w = await start(testing, { KORVAZ_TEST_CONTROL: '1' });
    try {
      await openWorkspace(demo.url);
      await sleep(settleMs);
      figures.appWorkspace.push(treeMemory(w.pid));
    } finally {
      await end(w);
    }
  }
} finally {
  await demo.close();
}

const med = (xs: number[]) => stats(xs).median;
const pss = (xs: { pss: number }[]) => xs.map((m) => m.pss);
const uss = (xs: { uss: number }[]) => xs.map((m) => m.uss);
console.log(`program ${path.relative(root, program)}, reference ${path.relative(root, minimal)}; ${runs} alternating runs`);
console.log(`${''.padEnd(34)} ${'min'.padStart(7)} ${'median'.padStart(7)} ${'max'.padStart(7)}`);
console.log(row('start-up, korvaz', figures.appMs, 'ms'));
console.log(row('start-up, minimal window', figures.refMs, 'ms'));
for (const [label, list] of [['korvaz idle', figures.appIdle], ['korvaz, workspace open', figures.appWorkspace],
  ['minimal window', figures.refIdle]] as const) {
  console.log(row(`PSS, ${label}`, pss(list), 'MiB', 1024, 1));
  console.log(row(`USS, ${label}`, uss(list), 'MiB', 1024, 1));
}
const startRatio = med(figures.appMs) / med(figures.refMs);
const overPss = (med(pss(figures.appWorkspace)) - med(pss(figures.refIdle))) / 1024;
console.log(`start-up ratio (medians): ${startRatio.toFixed(2)}x   (target <= 1.30x)`);
console.log(`PSS over the minimal window, workspace open (medians): ${overPss.toFixed(1)} MiB   (target <= 60 MiB)`);
console.log(`PSS ratio idle (medians): ${(med(pss(figures.appIdle)) / med(pss(figures.refIdle))).toFixed(2)}x`);
