import { describe, expect, it } from 'vitest'
import { createParser, type CompileError } from '@intlify/message-compiler'
import en from '../../locales/en.json'
import tr from '../../locales/tr.json'

type Catalog = { [name: string]: string | Catalog }
type AstNode = { type: number, key?: unknown, body?: AstNode, cases?: AstNode[], items?: AstNode[] }

const NAMED = 4

/** Dotted key → message text. */
function flatten(catalog: Catalog, prefix = ''): Map<string, string> {
  const entries = new Map<string, string>()
  for (const [name, value] of Object.entries(catalog)) {
    const key = prefix ? `${prefix}.${name}` : name
    if (typeof value === 'string') entries.set(key, value)
    else for (const [k, v] of flatten(value, key)) entries.set(k, v)
  }
  return entries
}

/** Compiles a message as the build does; answers its named parameters and any syntax errors. */
function analyse(message: string): { params: string[], errors: string[] } {
  const errors: string[] = []
  const ast = createParser({ onError: (error: CompileError) => errors.push(error.message) }).parse(message) as AstNode
  const params = new Set<string>()
  const walk = (node: AstNode | undefined): void => {
    if (!node) return
    if (node.type === NAMED) params.add(String(node.key))
    walk(node.body)
    node.cases?.forEach(walk)
    node.items?.forEach(walk)
  }
  walk(ast)
  return { params: [...params].sort(), errors }
}

const catalogs = { en: flatten(en as Catalog), tr: flatten(tr as Catalog) }

describe('locale catalogs', () => {
  it('hold the same keys', () => {
    expect([...catalogs.tr.keys()].sort()).toEqual([...catalogs.en.keys()].sort())
  })

  it('use the same named parameters for each key', () => {
    for (const [key, message] of catalogs.en) {
      expect(analyse(catalogs.tr.get(key) ?? '').params, key).toEqual(analyse(message).params)
    }
  })

  it.each(Object.entries(catalogs))('%s: every message compiles and is not blank', (_code, entries) => {
    for (const [key, message] of entries) {
      expect(message.trim(), key).not.toBe('')
      expect(analyse(message).errors, key).toEqual([])
    }
  })
})
