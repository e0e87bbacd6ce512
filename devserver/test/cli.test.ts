import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { createInterface } from 'node:readline'
import { test } from 'node:test'
import { fileURLToPath } from 'node:url'

const MAIN = fileURLToPath(new URL('../src/main.ts', import.meta.url))

function run(args: string[]) {
  const child = spawn(process.execPath, [MAIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]()
  let stderr = ''
  child.stderr.on('data', d => (stderr += d))
  return { child, nextLine: async () => (await lines.next()).value as string | undefined, stderr: () => stderr }
}

test('prints the address it listens on and stops cleanly on SIGTERM', async () => {
  const p = run(['--port', '0', '--seed', 'empty', '--web-port', '0'])
  const first = await p.nextLine()
  const m = /^devserver listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(first ?? '')
  assert.ok(m, `first line: ${first}`)
  assert.notEqual(m[2], '0')
  assert.match((await p.nextLine()) ?? '', /^devserver web front end on http:\/\/127\.0\.0\.1:\d+$/)

  const status = await fetch(`${m[1]}/api/v1/system/status`)
  assert.equal(status.status, 200)
  assert.equal((await fetch(`${m[1]}/__test/status`)).status, 404, 'no control API without --test-mode')

  p.child.kill('SIGTERM')
  const [code] = await once(p.child, 'exit')
  assert.equal(code, 0, p.stderr())
})

test('refuses bad arguments with usage and status 2', async () => {
  for (const args of [['--port', 'abc'], ['--port', '70000'], ['--seed', 'galaxy'], ['--colour']]) {
    const p = run(args)
    const [code] = await once(p.child, 'exit')
    assert.equal(code, 2, args.join(' '))
    assert.match(p.stderr(), /usage: node devserver\/src\/main\.ts/)
  }
})
