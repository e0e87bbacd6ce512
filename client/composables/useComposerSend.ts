// Whether the composer's content can go, and turning it into what is emitted: a slash command
// (checked against the server's list first), a message body (with the selected GIF) or a
// scheduled one. The editor is cleared as soon as something is emitted.
import { computed, ref, type Ref } from 'vue'
import type { Editor } from '@tiptap/core'
import { MAX_BODY, slashCommandWord, toSendBody } from '~/utils/composer-markdown'
import { isUnknownCommand, type CommandLike } from '~/utils/composer-suggest'
import type { ComposerUploads, GifItem, SendPayload } from '~/utils/composer-types'

interface SendOptions {
  editor: () => Editor | undefined
  /** The editor's text and emptiness (kept up to date by the component). */
  text: Ref<string>
  isEmpty: Ref<boolean>
  uploads: () => ComposerUploads
  editing: () => boolean
  gif: Ref<GifItem | null>
  commands: () => readonly CommandLike[] | null
  /** Loads the command list (once); settles when it is there or failed. */
  loadCommands: () => Promise<void>
  /** Empties the editor (and closes its lists). */
  clear: () => void
  emitSend: (payload: SendPayload) => void
  emitSchedule: (payload: SendPayload & { at: string }) => void
  emitSlashCommand: (text: string) => void
  emitCleared: () => void
}

export function useComposerSend(o: SendOptions) {
  const unknownCommand = ref<string | null>(null)

  const sendable = computed(() => {
    if (o.editing()) return !o.isEmpty.value && o.text.value.length <= MAX_BODY
    const uploads = o.uploads()
    return (!o.isEmpty.value || uploads.hasFiles || !!o.gif.value) && uploads.allCompleted
  })

  /** Why "Send later" is not offered now: files pending, or anything else that blocks it. */
  const scheduleBlock = computed<'noAttachments' | 'other' | null>(() => {
    if (o.uploads().hasFiles) return 'noAttachments'
    if (!sendable.value || o.text.value.length > MAX_BODY || slashCommandWord(o.text.value) !== null) return 'other'
    return null
  })

  function body(withGif: boolean): SendPayload | null {
    const ed = o.editor()
    if (!ed) return null
    const content = { html: ed.getHTML(), text: o.text.value, isEmpty: ed.isEmpty }
    return toSendBody(content, o.uploads().hasFiles, withGif ? o.gif.value?.url ?? null : null)
  }

  function done(): void {
    o.clear()
    unknownCommand.value = null
    o.gif.value = null
    o.emitCleared()
  }

  async function submit(): Promise<void> {
    if (!sendable.value) return
    const text = o.text.value
    const word = o.editing() ? null : slashCommandWord(text)
    if (word !== null) {
      // A command sent before the list arrived is checked once it has.
      if (o.commands() === null) {
        await o.loadCommands()
        if (o.text.value !== text) return
      }
      if (isUnknownCommand(word, o.commands())) {
        unknownCommand.value = word
        return
      }
      o.emitSlashCommand(text)
      o.clear()
      o.emitCleared()
      return
    }
    const payload = body(!o.editing())
    if (!payload) return
    o.emitSend(payload)
    done()
  }

  function sendAsText(): void {
    const text = o.text.value
    unknownCommand.value = null
    if (!text.trim()) return
    o.emitSend({ content: text, format: 'plain' })
    o.clear()
    o.emitCleared()
  }

  function schedule(at: string): void {
    if (scheduleBlock.value) return
    const payload = body(true)
    if (!payload) return
    o.emitSchedule({ ...payload, at })
    done()
  }

  return { sendable, scheduleBlock, unknownCommand, submit, sendAsText, schedule }
}
