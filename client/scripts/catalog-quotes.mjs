#!/usr/bin/env node
// Collects, for every catalog key, the English texts that the product description quotes next to it,
// and checks an English catalog against them.
//
//   node scripts/catalog-quotes.mjs <description.md>                     # JSON: key -> texts found
//   node scripts/catalog-quotes.mjs <description.md> --check <en.json>   # mismatches and counts
//
// A key is written either in backticks or in double quotes; its text sits right after it
// (`key` ("Text"), "key" "Text", `key` | "Text", `key`: "Text") or right before it ("Text" (`key`)).
// Two texts joined by " / " or by ", plural " after a key are its singular and plural forms; two keys
// joined by " / " followed by two texts joined by " / " take one text each. The results are
// candidates for review, not a verdict: the check lists every key whose catalog text differs.
import { readFileSync } from 'node:fs'
import { catalogKeys } from './catalog-keys.mjs'

export function quotedTexts(text, keys) {
  const keySet = new Set(keys)
  const found = new Map()
  const lines = text.split(/\r?\n/)
  const listStart = lines.findIndex(line => line.startsWith('Complete list of keys'))
  const listEnd = lines.findIndex((line, index) => index > listStart && line.startsWith('**'))
  lines.forEach((line, index) => {
    if (listStart >= 0 && index > listStart && index < listEnd) return
    const tokens = []
    const pattern = /`([^`]*)`|"([^"]*)"/g
    let match
    while ((match = pattern.exec(line))) {
      const inner = match[1] ?? match[2]
      tokens.push({ kind: keySet.has(inner) ? 'key' : match[2] !== undefined ? 'text' : 'code', inner, start: match.index, end: pattern.lastIndex })
    }
    const gap = (a, b) => line.slice(a.end, b.start)
    const add = (key, value, how) => {
      if (!found.has(key)) found.set(key, [])
      found.get(key).push({ value, how, line: index + 1 })
    }
    tokens.forEach((token, i) => {
      if (token.kind !== 'key') return
      const next = tokens[i + 1]
      const prev = tokens[i - 1]
      // A bare identifier after a comma is the next item of a list of names, not a text.
      const listed = next && /,/.test(gap(token, next)) && /^[a-z][A-Za-z0-9_]*$/.test(next.inner)
      if (next?.kind === 'text' && !listed && /^\s*[(:|=,]?\s*$/.test(gap(token, next))) {
        const after = tokens[i + 2]
        const paired = prev?.kind === 'key' && gap(prev, token) === ' / '
        if (after?.kind === 'text' && gap(next, after) === ', plural ') add(token.inner, `${next.inner} | ${after.inner}`, 'after, two forms')
        else if (after?.kind === 'text' && gap(next, after) === ' / ') {
          if (paired) {
            add(prev.inner, next.inner, 'after, paired')
            add(token.inner, after.inner, 'after, paired')
          }
          else add(token.inner, `${next.inner} | ${after.inner}`, 'after, two forms')
        }
        else add(token.inner, next.inner, 'after')
      }
      // A bare identifier or a lone symbol before "(key)" names a value or a tab, not a text.
      else if (prev?.kind === 'text' && /[A-Z0-9{ ]/.test(prev.inner) && /^\s*\(\s*$/.test(gap(prev, token)) && /^[),;]/.test(line.slice(token.end))) {
        add(token.inner, prev.inner, 'before')
      }
      else add(token.inner, null, 'mentioned')
    })
  })
  return found
}

/** Dotted key -> message text of a nested catalog. */
export function flatten(catalog, prefix = '') {
  return Object.entries(catalog).flatMap(([name, value]) => typeof value === 'string'
    ? [[prefix + name, value]]
    : flatten(value, `${prefix}${name}.`))
}

/** The text as shown: literal escapes such as {'@'} become their character; parameters stay {name}. */
export function shown(message) {
  return message.replace(/\{'([^']*)'\}/g, '$1')
}

function check(text, keys, catalog) {
  const found = quotedTexts(text, keys)
  const entries = new Map(flatten(catalog))
  const mismatches = []
  let fromKeyedQuote = 0
  let quotedAnywhere = 0
  for (const key of keys) {
    const value = entries.has(key) ? shown(entries.get(key)) : undefined
    if (value === undefined) continue
    const quoted = value.split(' | ').every(form => text.includes(`"${form}"`))
    if (quoted) quotedAnywhere++
    const candidates = [...new Set((found.get(key) ?? []).map(entry => entry.value).filter(v => v !== null))]
    if (candidates.length === 0) continue
    // A quote that holds double quotes is cut short by the scan, and a plural may be quoted form by form
    // ("one" or "many"): accept a longer catalog text that starts with the candidate when it stands quoted.
    const matches = candidates.some(c => c === value || (value.startsWith(c) && quoted))
    if (matches) fromKeyedQuote++
    else mismatches.push({ key, catalog: value, quoted: candidates })
  }
  return { fromKeyedQuote, quotedAnywhere, mismatches }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [file, flag, catalogFile] = process.argv.slice(2)
  if (!file || (flag && (flag !== '--check' || !catalogFile))) {
    console.error('usage: node scripts/catalog-quotes.mjs <description.md> [--check <en.json>]')
    process.exit(2)
  }
  const text = readFileSync(file, 'utf8')
  const keys = catalogKeys(text)
  if (flag) {
    const { fromKeyedQuote, quotedAnywhere, mismatches } = check(text, keys, JSON.parse(readFileSync(catalogFile, 'utf8')))
    for (const m of mismatches) console.log(`${m.key}\n  catalog: ${JSON.stringify(m.catalog)}\n  quoted:  ${m.quoted.map(q => JSON.stringify(q)).join(' or ')}`)
    console.log(`${fromKeyedQuote} keys match the text quoted beside them; ${quotedAnywhere} keys have every form quoted somewhere; ${mismatches.length} differ`)
    process.exit(mismatches.length ? 1 : 0)
  }
  const found = quotedTexts(text, keys)
  const out = {}
  for (const key of keys) if (found.has(key)) out[key] = found.get(key)
  process.stdout.write(JSON.stringify(out, null, 2) + '\n')
}
