// A message body as one line of plain text: previews, announcements, copies, quote bars.
// Tags and Markdown syntax go, entities are decoded, whitespace collapses, and mention
// tokens become the names they stand for.
import { resolveReferences, type ReferenceNames } from '../realtime/text'

export interface PlainOptions {
  /** The source is Markdown (message bodies are unless they already hold HTML). */
  markdown?: boolean
  names?: ReferenceNames
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': '\'', '&nbsp;': ' ' }

function stripMarkdown(text: string): string {
  return text
    .replace(/^\s*(```|~~~)[^\n]*$/gm, ' ')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s{0,3}#{1,6}\s+/gm, '')
    .replace(/^\s{0,3}(>\s?)+/gm, '')
    .replace(/^\s*(?:[-*+]|\d+[.)])\s+/gm, '')
    .replace(/\*\*(?=\S)([\s\S]*?\S)\*\*/g, '$1')
    .replace(/(?<!\w)__(?=\S)([\s\S]*?\S)__(?!\w)/g, '$1')
    .replace(/\*(?=\S)([\s\S]*?\S)\*/g, '$1')
    // Underscores inside words (file_name_here) are not emphasis.
    .replace(/(?<!\w)_(?=\S)([\s\S]*?\S)_(?!\w)/g, '$1')
    .replace(/~~(?=\S)([\s\S]*?\S)~~/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
}

export function toPlain(text: string | null | undefined, options: PlainOptions = {}): string {
  let out = text ?? ''
  // An autolink looks like a tag but is the address itself.
  if (options.markdown) out = out.replace(/<((?:https?|mailto):[^>\s]+)>/g, '$1')
  out = out.replace(/<[^>]*>/g, ' ')
  if (options.markdown) out = stripMarkdown(out)
  out = out.replace(/&(?:amp|lt|gt|quot|#39|nbsp);/g, entity => ENTITIES[entity] ?? entity)
  out = out.replace(/\s+/g, ' ').trim()
  return options.names ? resolveReferences(out, options.names) : out
}
