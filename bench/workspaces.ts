// Workspace switching, unread-count throttling and the people directory.
//
//   node bench/workspaces.ts
//
// Part one runs the workspace store itself (bundled from client/ for Node) against an API
// client that answers after a few milliseconds, counting the requests a switch sends before
// the conversation list is on screen and the requests of a burst of unread-count calls.
// Part two opens the people directory of the generated client in headless Chromium against
// the devserver, with the people answer replaced by 200 and by 2,000 made-up people, and
// times the list's rendering; it also counts the time formatters the page creates.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const root = path.resolve(import.meta.dirname, '..');
const clientRequire = createRequire(path.join(root, 'client/package.json'));
const runs = Number(process.env.BENCH_RUNS ?? 5);

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0]!, median: sorted[Math.floor(sorted.length / 2)]!, max: sorted.at(-1)! };
};
const ms = (n: number) => `${n.toFixed(2)} ms`;
const line = (label: string, values: number[], unit: (n: number) => string = ms) => {
  const s = stats(values);
  console.log(`${label.padEnd(44)} min ${unit(s.min)}  median ${unit(s.median)}  max ${unit(s.max)}`);
  return s;
};

// ---- Part one: the store ----

async function loadStore() {
  const esbuild = clientRequire('esbuild') as typeof import('esbuild');
  const dir = mkdtempSync(path.join(tmpdir(), 'korvaz-bench-'));
  const out = path.join(dir, 'store.mjs');
  await esbuild.build({
    stdin: {
      contents: `export { createWorkspaceState } from './stores/workspace/state'
export { workspaceOperations } from './stores/workspace/workspaces'
export { watch } from 'vue'`,
      resolveDir: path.join(root, 'client'),
      loader: 'ts',
    },
    bundle: true,
    platform: 'node',
    format: 'esm',
    outfile: out,
    logLevel: 'error',
  });
  const mod = await import(pathToFileURL(out).href);
  rmSync(dir, { recursive: true, force: true });
  return mod as typeof import('../client/stores/workspace/workspaces.ts') & typeof import('../client/stores/workspace/state.ts') & { watch: typeof import('vue').watch };
}

const conversationsOf = (ws: string, n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `${ws}-c${i}`, type: i % 5 === 0 ? 'direct' : 'channel', name: `${ws} channel ${i}`, slug: `c${i}` }));

async function storeBench() {
  const { createWorkspaceState, workspaceOperations, watch } = await loadStore();
  const LATENCY_MS = 5;
  const sent: string[] = [];
  const answer = (value: unknown) => new Promise(resolve => setTimeout(() => resolve(value), LATENCY_MS));
  const api = {
    get: (p: string) => {
      sent.push(p);
      const m = /\/workspaces\/([^/]+)\/(conversations|unread-counts)$/.exec(p);
      if (m?.[2] === 'conversations') return answer({ conversations: conversationsOf(m[1]!, 300) });
      if (m?.[2] === 'unread-counts') return answer({ unreadCounts: {} });
      return answer({});
    },
  };
  const ws = createWorkspaceState('bench');
  const ops = workspaceOperations({ serverUrl: 'http://bench', serverKey: 'bench', api: () => api as never }, ws);
  const A = { id: 'wa', name: 'A', slug: 'a', avatarUrl: null };
  const B = { id: 'wb', name: 'B', slug: 'b', avatarUrl: null };

  // Opens A, then measures switches to B (first time unseen, then seen) and back.
  const unseenTimes: number[] = [];
  const seenTimes: number[] = [];
  const unseenBefore: number[] = [];
  const seenBefore: number[] = [];
  const seenBackground: number[] = [];
  for (let run = 0; run < runs; run++) {
    ws.resetState();
    ops.setActiveWorkspace(A);
    await ops.fetchConversations(A.id);

    const time = async (target: typeof A, times: number[], before: number[]) => {
      const start = sent.length;
      const t0 = performance.now();
      let shown!: () => void;
      const onScreen = new Promise<void>(resolve => (shown = resolve));
      // The list is on screen the moment the store holds the target's conversations: the
      // requests sent up to that moment are the ones the user waited for.
      const stop = watch(ws.state.conversations, (list) => {
        if (list[0]?.id !== `${target.id}-c0`) return;
        times.push(performance.now() - t0);
        before.push(sent.length - start);
        shown();
      }, { flush: 'sync' });
      const switched = ops.switchWorkspace(target);
      await onScreen;
      stop();
      await switched;
      return start;
    };
    await time(B, unseenTimes, unseenBefore);
    const start = await time(A, seenTimes, seenBefore);
    await new Promise(r => setTimeout(r, LATENCY_MS * 4));
    seenBackground.push(sent.length - start - seenBefore.at(-1)!);
  }
  console.log(`switch to an unseen workspace: ${stats(unseenBefore).max} request(s) before the list shows (goal 1)`);
  console.log(`switch to a seen workspace: ${stats(seenBefore).max} request(s) before the list shows, ${stats(seenBackground).max} in the background (goal 0 and 1)`);
  line('  list on screen, unseen workspace', unseenTimes);
  const seen = line('  list on screen, seen workspace', seenTimes);
  const unseen = stats(unseenTimes);
  console.log(`  seen / unseen (median): ${(seen.median / unseen.median).toFixed(3)}`);

  // Ten calls within five seconds, not forced: one request.
  const burst: number[] = [];
  for (let run = 0; run < runs; run++) {
    ws.resetState();
    ops.setActiveWorkspace({ ...A, id: `wa-${run}` });
    const start = sent.length;
    const calls = [];
    for (let i = 0; i < 10; i++) {
      calls.push(ops.fetchUnreadCounts(`wa-${run}`));
      await new Promise(r => setTimeout(r, i % 2 ? 1 : LATENCY_MS * 2));
    }
    await Promise.all(calls);
    burst.push(sent.filter((p, i) => i >= start && p.endsWith('/unread-counts')).length);
  }
  console.log(`10 non-forced unread-count calls within 5 s: ${stats(burst).max} request(s) (goal 1)`);
}

// ---- Part two: the people directory in Chromium ----

const ZONES = ['Europe/Istanbul', 'Europe/London', 'America/New_York', 'America/Los_Angeles', 'Asia/Tokyo', 'Asia/Kolkata',
  'Australia/Sydney', 'Africa/Lagos', 'America/Sao_Paulo', 'Europe/Berlin', 'Pacific/Auckland', 'Asia/Singapore'];

function people(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    id: `p${i}`,
    displayName: `Person ${i}`,
    email: `person${i}@example.com`,
    title: i % 3 ? 'Engineer' : null,
    timezone: ZONES[i % ZONES.length],
    role: ['member', 'admin', 'guest'][i % 3],
    status: ['online', 'away', 'offline'][i % 3],
    joinedAt: '2025-01-01T00:00:00Z',
  }));
}

async function directoryBench() {
  const { chromium } = createRequire(path.join(root, 'e2e/package.json'))('playwright-core') as typeof import('playwright-core');
  const { startStaticServer } = await import('../e2e/browser/static-server.ts');
  const { startServer } = await import('../devserver/src/server.ts');
  const tree = path.join(root, 'client/.output/public');
  const [client, server] = await Promise.all([startStaticServer(tree), startServer({ port: 0, testMode: true })]);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const context = await browser.newContext();
    // Counts the time formatters the page makes for a time zone.
    await context.addInitScript(() => {
      const Original = Intl.DateTimeFormat;
      const w = window as unknown as { zoneFormatters: number };
      w.zoneFormatters = 0;
      Intl.DateTimeFormat = new Proxy(Original, {
        construct(target, args: [string?, Intl.DateTimeFormatOptions?]) {
          if (args[1]?.timeZone) w.zoneFormatters++;
          return new target(...args);
        },
      });
    });
    const page = await context.newPage();
    const api = new URL(server.url);
    const slug = `${api.hostname.replace(/\./g, '-')}-${api.port}`;
    await page.goto(`${client.url}/add-server`);
    await page.locator('#server-url').fill(server.url);
    await page.keyboard.press('Enter');
    await page.locator('.m-server-info__continue').click();
    await page.locator('#login-email').fill('ayse@korvaz.test');
    await page.locator('#login-password').fill('korvaz-demo');
    await page.keyboard.press('Enter');
    await page.waitForURL(url => url.pathname.startsWith(`/s/${slug}/w/`));

    let body = '';
    await page.route(`${server.url}/api/v1/workspaces/*/people*`, route => route.fulfill({ status: 200, contentType: 'application/json', body }));
    const sizes = [200, 2000];
    const times: Record<number, number[]> = { 200: [], 2000: [] };
    let formatters = 0;
    for (let run = 0; run < runs; run++) {
      for (const n of sizes) {
        body = JSON.stringify({ people: people(n) });
        await page.locator('[data-test="workspace-menu-button"]').click();
        await page.locator('[data-test="menu-people"]').click();
        // From the answer's arrival to the list on screen.
        const took = await page.evaluate(async (count) => {
          const started = await new Promise<number>((resolve) => {
            const observer = new PerformanceObserver((list) => {
              for (const e of list.getEntries()) if (e.name.includes('/people')) resolve(e.responseEnd);
            });
            observer.observe({ type: 'resource', buffered: true });
          });
          await new Promise<void>((resolve) => {
            const check = () => (document.querySelectorAll('[data-test="people-card"]').length === count ? resolve() : requestAnimationFrame(check));
            check();
          });
          performance.clearResourceTimings();
          return performance.now() - started;
        }, n);
        times[n]!.push(took);
        formatters = Math.max(formatters, await page.evaluate(() => (window as unknown as { zoneFormatters: number }).zoneFormatters));
        await page.keyboard.press('Escape');
        await page.locator('[data-test="people-dialog"]').waitFor({ state: 'detached' });
      }
    }
    const small = line('people directory, 200 people', times[200]!);
    const large = line('people directory, 2,000 people', times[2000]!);
    console.log(`  2,000 / 200 (median): ${(large.median / small.median).toFixed(2)} (goal at most 12)`);
    console.log(`time formatters created: ${formatters} for ${ZONES.length} distinct zones (goal at most the zones)`);
  }
  finally {
    await browser.close();
    await Promise.all([client.close(), server.close()]);
  }
}

console.log('-- workspace store');
await storeBench();
console.log('-- people directory');
await directoryBench();
