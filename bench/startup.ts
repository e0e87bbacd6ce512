// Start-up benchmark: time from spawn to the first painted client frame, and
// the memory (PSS) of the whole process tree, WebKit's helper processes
// included; beside a minimal WebKitGTK window on an empty page.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..');
const runs = Number(process.env.BENCH_RUNS ?? 5);

function children(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry), ...children(Number(entry)));
    } catch { /* gone */ }
  }
  return out;
}

function pssKiB(pid: number): number {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

async function once(cmd: string, env: Record<string, string>): Promise<{ ms: number; pss: number }> {
  const home = mkdtempSync(path.join(tmpdir(), 'korvaz-bench-'));
  const t0 = performance.now();
  const child = spawn(cmd, [], {
    env: { ...process.env, ...env, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache` },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const ms = await new Promise<number>((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error(`${cmd}: no first paint in 60 s`)), 60000);
    child.stdout!.on('data', (d) => {
      buf += d;
      if (buf.includes('first-paint')) {
        clearTimeout(timer);
        resolve(performance.now() - t0);
      }
    });
  });
  await new Promise((r) => setTimeout(r, 2000)); // let the helpers settle
  const pss = [child.pid!, ...children(child.pid!)].reduce((sum, p) => sum + pssKiB(p), 0);
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
  rmSync(home, { recursive: true, force: true });
  return { ms, pss };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(name: string, cmd: string, env: Record<string, string>) {
  const ms: number[] = [];
  const pss: number[] = [];
  for (let i = 0; i < runs; i++) {
    const r = await once(cmd, env);
    ms.push(r.ms);
    pss.push(r.pss);
  }
  return { name, ms: median(ms), pss: median(pss) };
}

const app = await measure('korvaz', path.join(root, 'build/korvaz'), { KORVAZ_REPORT_FIRST_PAINT: '1' });
const ref = await measure('minimal webview', path.join(root, 'build/korvaz_bench_minimal'), {});
console.log(`runs per program: ${runs} (median)`);
for (const r of [app, ref]) console.log(`${r.name.padEnd(16)} first paint ${r.ms.toFixed(0).padStart(5)} ms   PSS ${(r.pss / 1024).toFixed(1).padStart(6)} MiB`);
console.log(`ratio start-up ${(app.ms / ref.ms).toFixed(2)}x   ratio memory ${(app.pss / ref.pss).toFixed(2)}x`);
