// The conversation palette's list: matching conversations grouped by kind, and the selection
// that moves through them with wrap-around.

export type PaletteGroupKey = 'channels' | 'groups' | 'directMessages'

export interface PaletteEntry<T> {
  conversation: T
  label: string
}

export interface PaletteGroup<T> {
  key: PaletteGroupKey
  entries: PaletteEntry<T>[]
}

interface Listable {
  id: string
  isArchived?: boolean
}

/**
 * The non-archived conversations whose label contains the text (case-insensitive), channels
 * first, then groups, then direct conversations, each list in the order given. Empty groups drop.
 */
export function paletteGroups<T extends Listable>(
  lists: Record<PaletteGroupKey, readonly T[]>,
  text: string,
  label: (c: T) => string,
  locale?: string,
): PaletteGroup<T>[] {
  const needle = text.trim().toLocaleLowerCase(locale)
  const order: PaletteGroupKey[] = ['channels', 'groups', 'directMessages']
  return order
    .map(key => ({
      key,
      entries: lists[key]
        .filter(c => !c.isArchived)
        .map(c => ({ conversation: c, label: label(c) }))
        .filter(e => !needle || e.label.toLocaleLowerCase(locale).includes(needle)),
    }))
    .filter(g => g.entries.length > 0)
}

/** The next selected index after Up (-1) or Down (+1), wrapping at both ends. */
export function movePaletteSelection(index: number, step: 1 | -1, count: number): number {
  if (count <= 0) return 0
  return (index + step + count) % count
}
