#!/usr/bin/env node
// Prints the complete list of catalog keys, one per line and in catalog order, taken from the
// key list of the localisation section of the product description given as the first argument.
//
//   node scripts/catalog-keys.mjs <description.md> > tests/unit/fixtures/catalog-keys.txt
//
// The list is the bulleted block that follows the line beginning "Complete list of keys" and ends
// at the next bold heading; each bullet reads "- <group prefix>: <rest>, <rest>, ...".
import { readFileSync } from 'node:fs'

export function catalogKeys(text) {
  const lines = text.split(/\r?\n/)
  const start = lines.findIndex(line => line.startsWith('Complete list of keys'))
  if (start < 0) throw new Error('no "Complete list of keys" block found')
  const keys = []
  for (const line of lines.slice(start + 1)) {
    if (line.startsWith('**')) break
    const bullet = /^- ([A-Za-z0-9_.]+): (.+)$/.exec(line)
    if (!bullet) continue
    const [, prefix, rest] = bullet
    for (const name of rest.split(',').map(part => part.trim()).filter(Boolean)) {
      if (!/^[A-Za-z0-9_.]+$/.test(name)) throw new Error(`odd key name "${name}" under ${prefix}`)
      keys.push(`${prefix}.${name}`)
    }
  }
  const seen = new Set()
  for (const key of keys) {
    if (seen.has(key)) throw new Error(`duplicate key ${key}`)
    seen.add(key)
  }
  return keys
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const file = process.argv[2]
  if (!file) {
    console.error('usage: node scripts/catalog-keys.mjs <description.md>')
    process.exit(2)
  }
  process.stdout.write(catalogKeys(readFileSync(file, 'utf8')).join('\n') + '\n')
}
