import { parseArgs } from 'node:util'
import { startServer } from './server.ts'
import { SEED_NAMES, type SeedName } from './store/seed.ts'

const USAGE = `usage: node devserver/src/main.ts [--port N] [--host 127.0.0.1] [--test-mode] [--web-port N] [--seed demo|empty]

  --port N        API and WebSocket port (default 8080; 0 picks a free port)
  --host ADDR     address to bind (default 127.0.0.1)
  --test-mode     mount the test-control API under /__test
  --web-port N    also serve a web front end that announces the API (0 = free port)
  --seed NAME     initial world: demo (default) or empty`

function fail(message: string): never {
  console.error(`devserver: ${message}\n\n${USAGE}`)
  process.exit(2)
}

function port(value: string | undefined, flag: string): number | undefined {
  if (value === undefined) return undefined
  const n = Number(value)
  if (!/^\d+$/.test(value) || n > 65535) fail(`${flag} must be a port number (0-65535)`)
  return n
}

let args
try {
  args = parseArgs({
    options: {
      'port': { type: 'string' },
      'host': { type: 'string' },
      'test-mode': { type: 'boolean' },
      'web-port': { type: 'string' },
      'seed': { type: 'string' },
      'help': { type: 'boolean', short: 'h' },
    },
    strict: true,
    allowPositionals: false,
  }).values
}
catch (err) {
  fail((err as Error).message)
}
if (args.help) {
  console.log(USAGE)
  process.exit(0)
}
const seed = args.seed ?? 'demo'
if (!SEED_NAMES.includes(seed as SeedName)) fail(`--seed must be one of: ${SEED_NAMES.join(', ')}`)

const webPort = port(args['web-port'], '--web-port')
const server = await startServer({
  port: port(args.port, '--port') ?? 8080,
  host: args.host ?? '127.0.0.1',
  testMode: args['test-mode'] ?? false,
  seed: seed as SeedName,
  ...(webPort !== undefined ? { webPort } : {}),
}).catch((err: unknown) => {
  console.error(`devserver: could not start: ${(err as Error).message}`)
  process.exit(1)
})

console.log(`devserver listening on ${server.url}`)
if (server.webUrl) console.log(`devserver web front end on ${server.webUrl}`)
if (server.app.testMode) console.log(`devserver test-control API on ${server.url}/__test`)

let stopping = false
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.on(signal, () => {
    if (stopping) return
    stopping = true
    void server.close().then(() => process.exit(0))
  })
}
