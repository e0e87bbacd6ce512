// The composer's keys, in order: open suggestion lists first, then code blocks (Ctrl/Cmd+Enter
// sends, Shift+Enter breaks the line, Enter adds a line), "```lang" + Enter, Enter in lists, Enter
// to send, Escape to end an edit or a quote, ArrowUp in an empty editor to edit the last message.
// An input method's Enter never sends.
import type { Editor } from '@tiptap/core'
import type { EditorView } from '@tiptap/pm/view'

const FENCE_LINE = /^```([\w+#-]*)$/

interface KeyOptions {
  editor: () => Editor | undefined
  /** Keys taken before the editor's own (paste shortcuts, suggestion lists); true when used. */
  beforeKey: (event: KeyboardEvent) => boolean
  send: () => void
  editing: () => boolean
  quoting: () => boolean
  hasFiles: () => boolean
  cancelEdit: () => void
  cancelQuote: () => void
  editLast: () => void
}

export function useComposerKeys(o: KeyOptions) {
  function onEnter(view: EditorView, event: KeyboardEvent, ed: Editor): boolean {
    const mod = event.ctrlKey || event.metaKey
    const { $from, empty } = view.state.selection
    if ($from.parent.type.name === 'codeBlock') {
      if (mod) {
        o.send()
        return true
      }
      if (event.shiftKey) {
        view.dispatch(view.state.tr.insertText('\n'))
        return true
      }
      return false
    }
    if (!event.shiftKey && !mod && !event.altKey && empty && $from.parent.type.name === 'paragraph'
      && $from.parentOffset === $from.parent.content.size) {
      const fence = FENCE_LINE.exec($from.parent.textContent)
      if (fence) {
        ed.chain().deleteRange({ from: $from.start(), to: $from.end() }).setNode('codeBlock', { language: fence[1] || null }).run()
        return true
      }
    }
    if (event.shiftKey) return false
    const inList = [...Array($from.depth + 1).keys()].some(d => $from.node(d).type.name === 'listItem')
    if (inList && !mod) return false
    o.send()
    return true
  }

  return function onKeyDown(view: EditorView, event: KeyboardEvent): boolean {
    const ed = o.editor()
    if (!ed) return false
    if (o.beforeKey(event)) {
      event.preventDefault()
      return true
    }
    const composing = event.isComposing || view.composing || event.keyCode === 229
    // The input method's Enter commits the composition: it neither sends nor splits the block.
    if (event.key === 'Enter') return composing || onEnter(view, event, ed)
    if (event.key === 'Escape') {
      if (o.editing()) o.cancelEdit()
      else if (o.quoting()) o.cancelQuote()
      else return false
      return true
    }
    const plain = !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey
    if (event.key === 'ArrowUp' && plain && !composing && !o.editing() && !o.hasFiles() && ed.isEmpty) {
      o.editLast()
      return true
    }
    return false
  }
}
