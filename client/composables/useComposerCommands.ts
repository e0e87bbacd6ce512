// What the toolbar and the exposed methods do to the composer's document.
import type { Editor, JSONContent } from '@tiptap/core'
import { closeHistory } from '@tiptap/pm/history'

export type FormatName = 'bold' | 'italic' | 'strike' | 'code' | 'codeBlock' | 'blockquote' | 'bulletList' | 'orderedList'

const lines = (text: string): JSONContent[] => text.replace(/\r\n?/g, '\n').split('\n')
  .map(line => (line ? { type: 'paragraph', content: [{ type: 'text', text: line }] } : { type: 'paragraph' }))

export function useComposerCommands(editor: () => Editor | undefined) {
  function format(name: FormatName): void {
    const ed = editor()
    if (!ed) return
    if (name === 'codeBlock') {
      toggleCodeBlock(ed)
      return
    }
    const chain = ed.chain().focus()
    const toggles: Record<Exclude<FormatName, 'codeBlock'>, () => unknown> = {
      bold: () => chain.toggleBold(),
      italic: () => chain.toggleItalic(),
      strike: () => chain.toggleStrike(),
      code: () => chain.toggleCode(),
      blockquote: () => chain.toggleBlockquote(),
      bulletList: () => chain.toggleBulletList(),
      orderedList: () => chain.toggleOrderedList(),
    }
    toggles[name]()
    chain.run()
  }

  // In a code block, or within one block: toggle. Across blocks: their text becomes one code block.
  function toggleCodeBlock(ed: Editor): void {
    const { from, to, $from, $to } = ed.state.selection
    const text: string[] = []
    ed.state.doc.nodesBetween(from, to, (node) => {
      if (!node.isTextblock) return true
      text.push(node.textContent)
      return false
    })
    if (ed.isActive('codeBlock') || text.length <= 1) {
      ed.chain().focus().toggleCodeBlock().run()
      return
    }
    const joined = text.join('\n')
    const start = $from.depth ? $from.before(1) : 0
    const end = $to.depth ? $to.after(1) : ed.state.doc.content.size
    ed.chain().focus().insertContentAt({ from: start, to: end }, {
      type: 'codeBlock', content: joined ? [{ type: 'text', text: joined }] : [],
    }).run()
  }

  /** Removes the link under the caret; false when there is none (the address field opens instead). */
  function removeLink(): boolean {
    const ed = editor()
    if (!ed?.isActive('link')) return false
    ed.chain().focus().extendMarkRange('link').unsetLink().run()
    return true
  }

  function setLink(href: string): void {
    const ed = editor()
    if (!ed) return
    if (ed.state.selection.empty) ed.chain().focus().insertContent({ type: 'text', text: href, marks: [{ type: 'link', attrs: { href } }] }).run()
    else ed.chain().focus().extendMarkRange('link').setLink({ href }).run()
  }

  /** Text at the caret, as text (never parsed as markup); several lines as paragraphs. */
  function insertAtCaret(value: string): void {
    const ed = editor()
    if (!ed || !value) return
    const content = value.includes('\n') || value.includes('\r') ? lines(value) : { type: 'text', text: value }
    ed.chain().focus().insertContent(content).run()
  }

  /** The whole content replaced by a text (a command chip), with a trailing space; one undo step. */
  function replaceAll(value: string): void {
    const ed = editor()
    if (!ed) return
    const full = /\s$/.test(value) ? value : `${value} `
    ed.chain().focus().command(({ tr, state }) => {
      // Its own undo step, even right after typing.
      closeHistory(tr)
      tr.replaceWith(0, state.doc.content.size, state.schema.node('paragraph', null, state.schema.text(full)))
      return true
    }).focus('end').run()
  }

  return { format, removeLink, setLink, insertAtCaret, replaceAll }
}
