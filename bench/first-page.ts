// First-page weight: the JavaScript the built client tree makes the browser load
// before the first page settles, raw and gzip, for the two first pages a user
// meets: the add-server page on a fresh start, and the sign-in page on a start
// with one registered server. Headless Chromium over a static server of the
// generated tree (as the host serves it) and the local demo server; no desktop
// session needed.
//
//   node bench/first-page.ts [tree …]   default tree: client/.output/public
//
// With more than one tree (say a build of the main branch first), each later
// tree is also given as a ratio against the first.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import type { BrowserContext, Page } from 'playwright-core';
import { startStaticServer, type StaticServer } from '../e2e/browser/static-server.ts';

const root = path.resolve(import.meta.dirname, '..');
const { chromium } = createRequire(path.join(root, 'e2e/package.json'))('playwright-core') as typeof import('playwright-core');

const GOAL_GZIP_KIB = 150;
// The page counts as settled once no request has been under way for this long.
const QUIET_MS = 750;
const runs = Number(process.env.BENCH_RUNS ?? 3);

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic',
];

interface Weight {
  files: number;
  raw: number;
  gzip: number;
  names: string[];
}

/** Follows the page's requests; `settled` resolves once none has been open for QUIET_MS. */
function trackRequests(page: Page, origin: string) {
  const scripts = new Map<string, Promise<Buffer | null>>();
  let open = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let wake: () => void = () => {};
  const quiet = () => {
    if (timer) clearTimeout(timer);
    timer = open === 0 ? setTimeout(() => wake(), QUIET_MS) : null;
  };
  page.on('request', () => {
    open++;
    quiet();
  });
  const done = () => {
    open = Math.max(0, open - 1);
    quiet();
  };
  page.on('requestfailed', done);
  page.on('requestfinished', done);
  page.on('response', (response) => {
    const url = new URL(response.url());
    const type = response.headers()['content-type'] ?? '';
    if (url.origin === origin && (type.includes('javascript') || url.pathname.endsWith('.js'))) {
      scripts.set(url.pathname, response.body().catch(() => null));
    }
  });
  return {
    settled: () => new Promise<void>((resolve) => {
      wake = resolve;
      quiet();
    }),
    async weight(): Promise<Weight> {
      const w: Weight = { files: 0, raw: 0, gzip: 0, names: [] };
      for (const [name, pending] of scripts) {
        const body = await pending;
        if (!body) throw new Error(`${name}: no body`);
        w.files++;
        w.raw += body.length;
        w.gzip += gzipSync(body, { level: 9 }).length;
        w.names.push(`${name} ${(body.length / 1024).toFixed(1)} KiB`);
      }
      return w;
    },
  };
}

async function firstPage(context: BrowserContext, url: string, origin: string, ready: string): Promise<{ page: Page, weight: Weight }> {
  const page = await context.newPage();
  const tracker = trackRequests(page, origin);
  await page.goto(url);
  await page.locator(ready).waitFor({ timeout: 30000 });
  await tracker.settled();
  return { page, weight: await tracker.weight() };
}

async function measureTree(tree: string, apiUrl: string) {
  if (!existsSync(path.join(tree, 'index.html'))) throw new Error(`no generated client at ${tree}`);
  const client: StaticServer = await startStaticServer(tree);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  try {
    const results: { addServer: Weight, signIn: Weight }[] = [];
    for (let i = 0; i < runs; i++) {
      const context = await browser.newContext();
      // Fresh start: the start-up router sends the user to the add-server page.
      const fresh = await firstPage(context, `${client.url}/`, client.url, '#server-url');
      // Register the demo server the way a user does; its sign-in page is then the first page of the next start.
      await fresh.page.locator('#server-url').fill(apiUrl);
      await fresh.page.keyboard.press('Enter');
      await fresh.page.locator('.m-server-info__continue').click();
      await fresh.page.locator('#login-email').waitFor({ timeout: 30000 });
      await fresh.page.close();
      const again = await firstPage(context, `${client.url}/`, client.url, '#login-email');
      if (!new URL(again.page.url()).pathname.endsWith('/login')) throw new Error(`the second start ended on ${again.page.url()}`);
      results.push({ addServer: fresh.weight, signIn: again.weight });
      await context.close();
    }
    return results;
  }
  finally {
    await browser.close();
    await client.close();
  }
}

const kib = (bytes: number) => (bytes / 1024).toFixed(1).padStart(6);
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);

function line(label: string, weights: Weight[]): { gzip: number, raw: number } {
  const raw = sorted(weights.map((w) => w.raw));
  const gzip = sorted(weights.map((w) => w.gzip));
  const mid = Math.floor(weights.length / 2);
  console.log(`  ${label.padEnd(12)} ${String(weights[0].files).padStart(3)} files   raw ${kib(raw[mid])} KiB   gzip ${kib(gzip[mid])} KiB`
    + `   (gzip min ${kib(gzip[0]).trim()} / max ${kib(gzip.at(-1)!).trim()})   ${(gzip[mid] / 1024 / GOAL_GZIP_KIB).toFixed(2)}x of the ${GOAL_GZIP_KIB} KiB goal`);
  return { gzip: gzip[mid], raw: raw[mid] };
}

const trees = process.argv.length > 2 ? process.argv.slice(2).map((t) => path.resolve(t)) : [path.join(root, 'client/.output/public')];
const { startServer } = await import('../devserver/src/server.ts');
const api = await startServer({ port: 0, testMode: true });
try {
  console.log(`first-page JavaScript (gzip -9), runs per tree: ${runs} (median)`);
  const reference: Record<string, { gzip: number, raw: number }> = {};
  for (const [index, tree] of trees.entries()) {
    const results = await measureTree(tree, api.url);
    console.log(`${path.relative(root, tree) || tree}`);
    for (const [key, label] of [['addServer', 'add-server'], ['signIn', 'sign-in']] as const) {
      const median = line(label, results.map((r) => r[key]));
      if (index === 0) reference[key] = median;
      else console.log(`  ${''.padEnd(12)} ratio against the first tree: gzip ${(median.gzip / reference[key].gzip).toFixed(2)}x   raw ${(median.raw / reference[key].raw).toFixed(2)}x`);
    }
    if (process.env.BENCH_VERBOSE) for (const key of ["addServer", "signIn"] as const) console.log(`  ${key}:\n${results[0][key].names.map((n) => `    ${n}`).join("\n")}`);
  }
}
finally {
  await api.close();
}
