// Helpers shared by the post-generate step and the tree check: the pre-rendered copies of
// the index page may differ from it only inside the JSON data island, by its time stamp.

const ISLAND_RE = /(<script type="application\/json"[^>]*id="__NUXT_DATA__"[^>]*>)([\s\S]*?)(<\/script>)/

/** The data island's fields with their values resolved, or null when the page has none. */
export function readDataIsland(html) {
  const match = ISLAND_RE.exec(html)
  if (!match) return null
  // The island is a flattened list: entry 0 maps each field to the index of its value.
  const list = JSON.parse(match[2])
  const fields = {}
  for (const [key, index] of Object.entries(list[0])) fields[key] = list[index]
  return { raw: match[2], fields }
}

/** The page with its data island's text replaced by `raw`. */
export function replaceDataIsland(html, raw) {
  return html.replace(ISLAND_RE, (_all, open, _body, close) => open + raw + close)
}

/**
 * Whether `copy` equals `index` once their islands agree: both islands must exist and
 * hold the same fields, with only `prerenderedAt` allowed to differ.
 */
export function differsOnlyByStamp(index, copy) {
  const a = readDataIsland(index)
  const b = readDataIsland(copy)
  if (!a || !b) return false
  const { prerenderedAt: _a, ...restA } = a.fields
  const { prerenderedAt: _b, ...restB } = b.fields
  if (typeof _a !== 'number' || typeof _b !== 'number') return false
  if (JSON.stringify(restA) !== JSON.stringify(restB)) return false
  return replaceDataIsland(copy, a.raw) === index
}
