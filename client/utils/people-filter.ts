// Filtering long people lists while the user types: names are lower-cased once per list, and a
// search stops as soon as it has the rows it may show.

export interface NameIndex<T> {
  /** Up to `limit` entries whose name contains the query (locale lower case), in list order. */
  filter: (query: string, limit?: number) => T[]
  size: number
}

export function createNameIndex<T>(items: readonly T[], nameOf: (item: T) => string, locale?: string): NameIndex<T> {
  const lower = (s: string) => {
    try {
      return s.toLocaleLowerCase(locale)
    }
    catch {
      return s.toLowerCase()
    }
  }
  const names = items.map(item => lower(nameOf(item) ?? ''))
  return {
    size: items.length,
    filter(query, limit = Number.POSITIVE_INFINITY) {
      const needle = lower(query.trim())
      const out: T[] = []
      for (let i = 0; i < items.length && out.length < limit; i++) {
        if (!needle || names[i]!.includes(needle)) out.push(items[i]!)
      }
      return out
    },
  }
}
