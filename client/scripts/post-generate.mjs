#!/usr/bin/env node
// Nuxt pre-renders each entry route at its own moment, so the copies of the index page differ
// by the time stamp in their data island. The host serves them as the same page: make the
// ones that must be byte-identical so, and refuse any difference beyond the stamp.
import { readFileSync, writeFileSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { differsOnlyByStamp } from './lib/index-page.mjs'

const root = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', '.output', 'public')
const copies = ['200.html', '404.html', 'add-server/index.html', 'reset-password/index.html', 'verify-email/index.html']

const index = readFileSync(join(root, 'index.html'), 'utf8')
let failed = false
for (const copy of copies) {
  const path = join(root, copy)
  const html = readFileSync(path, 'utf8')
  if (html === index) continue
  if (!differsOnlyByStamp(index, html)) {
    console.error(`post-generate: ${copy} differs from index.html beyond the pre-render time stamp`)
    failed = true
    continue
  }
  writeFileSync(path, index)
}
if (failed) process.exit(1)
console.log(`post-generate: ${copies.length} copies of index.html in ${root}`)
