// What the composer does with what the editor hands it: adds the uploaded attachments, turns an
// over-long body into a text file with a preview, and keeps text, files and the stored draft
// until the server took the message. A refused send puts the text back into the editor.
import { reactive, watch } from 'vue'
import type { BodyFormat, SendPayload } from '../utils/composer-types'
import { MAX_BODY_LENGTH, longMessageFile, longMessagePreview } from '../utils/composer-long'
import { createDraftSaver, type DraftBook, type DraftInput } from '../stores/drafts'
import type { ComposerUploadsState } from './useComposerUploads'

export const COMPOSER_ERROR_MS = 3000

export interface SubmitBody {
  content: string
  format: BodyFormat
  attachmentIds?: string[]
}

/** What the wrapper needs of the editor. */
export interface EditorHandle {
  getHtml(): string
  restore(html: string): void
}

export interface ComposerSessionDeps {
  editor: () => EditorHandle | null
  uploads: ComposerUploadsState
  drafts: Pick<DraftBook, 'get' | 'save' | 'remove'>
  draftKey: () => string
  /** The conversation a thread draft belongs to. */
  conversationId: () => string
  editing: () => boolean
  submit: (body: SubmitBody) => Promise<void>
  submitSchedule: (body: SubmitBody, at: string) => Promise<void>
  runCommand?: (text: string) => Promise<void>
  now?: () => Date
  saveDelayMs?: number
}

/** A refused send whose text stays in the timeline as a "not sent" row to retry from there. */
export const keptInRow = (error: unknown) => (error as { keptInRow?: unknown } | null)?.keptInRow === true

export function useComposerSession(deps: ComposerSessionDeps) {
  const now = deps.now ?? (() => new Date())
  const state = reactive({
    /** Catalog key of the error shown above the composer, or null. */
    errorKey: null as string | null,
    /** A message (or schedule, or command) is on its way. */
    busy: false,
    /** The over-long body waits for its file to upload. */
    longPending: false,
  })
  const saver = createDraftSaver((key, input) => deps.drafts.save(key, input), deps.saveDelayMs)
  // What the editor last reported, to save with a change of the attachments.
  let last = { html: deps.drafts.get(deps.draftKey())?.content ?? '', text: deps.drafts.get(deps.draftKey())?.plainText ?? '' }
  let errorTimer: ReturnType<typeof setTimeout> | undefined
  let longDelivery: { fileId: string, body: string, html: string, reported: typeof last } | null = null

  const draftInput = (html: string, text: string): DraftInput => ({
    content: html,
    plainText: text,
    attachments: deps.uploads.completedAttachments,
    conversationId: deps.conversationId(),
  })

  // While something is on its way the stored draft keeps the text that went, until the outcome
  // is known; what the editor reports meanwhile is remembered for then.
  const holding = () => state.busy || state.longPending

  function onDraftChange(html: string, text: string) {
    // An edit's text is no draft: the conversation's draft waits for the edit to end.
    if (deps.editing()) return
    last = { html, text }
    if (!holding()) saver.change(deps.draftKey(), draftInput(html, text))
  }

  /** The editor emptied itself after handing over its content. */
  function onDraftCleared() {
    if (deps.editing()) return
    last = { html: '', text: '' }
    if (!holding()) settleDraft()
  }

  /** Stores the draft as the composer stands now (deleted unless text or attachments remain). */
  function settleDraft() {
    saver.cancel()
    deps.drafts.save(deps.draftKey(), draftInput(last.html, last.text))
  }

  // A finished, removed or restored upload changes what the draft holds.
  watch(() => deps.uploads.completedIds.join('\n'), () => {
    if (!holding() && !deps.editing()) saver.change(deps.draftKey(), draftInput(last.html, last.text))
  })

  function showError(key: string) {
    state.errorKey = key
    clearTimeout(errorTimer)
    errorTimer = setTimeout(() => (state.errorKey = null), COMPOSER_ERROR_MS)
  }

  // The editor may have emptied itself already: then its last report is the content.
  const currentHtml = () => deps.editor()?.getHtml() || last.html

  function restoreEditor(html: string) {
    const editor = deps.editor()
    if (html && editor) editor.restore(html)
  }

  /**
   * Puts refused text back, before anything written since. The editor does not report that as
   * a change, so the text the draft is saved with is set here.
   */
  function giveBack(html: string, reported: typeof last, isDraft: boolean) {
    const since = deps.editor()?.getHtml() ?? ''
    restoreEditor(since ? html + since : html)
    if (!isDraft) return
    last = since
      ? { html: reported.html + last.html, text: `${reported.text}\n${last.text}` }
      : reported
  }

  /**
   * Runs one hand-over (send, edit, schedule, command). The text is stored as the draft first,
   * so a restart meanwhile loses nothing; success drops the draft (unless something new was
   * written or attached meanwhile), failure puts the text back and shows the error.
   */
  async function handOver(action: () => Promise<void>, html: string, errorKey: string,
    options: { edit?: boolean, afterSuccess?: () => void, reported?: typeof last } = {}) {
    saver.flush()
    // Called before the editor empties itself: this is what it reported for the text handed over.
    const before = options.reported ?? last
    state.busy = true
    try {
      await action()
    }
    catch (error) {
      state.busy = false
      if (!options.edit && keptInRow(error)) {
        // The "not sent" row keeps the text and survives a restart; a draft would bring it twice.
        settleDraft()
      }
      else {
        giveBack(html, before, !options.edit)
      }
      showError(errorKey)
      return
    }
    state.busy = false
    options.afterSuccess?.()
    if (!options.edit) settleDraft()
  }

  function deliver(body: SubmitBody, html: string, reported?: typeof last) {
    const sentFiles = deps.uploads.files.filter(f => f.status === 'completed').map(f => f.id)
    return handOver(() => deps.submit(body), html, 'workspace.chat.sendError', {
      reported,
      afterSuccess: () => {
        for (const id of sentFiles) deps.uploads.remove(id)
      },
    })
  }

  function startLongDelivery(body: string, html: string) {
    saver.flush()
    const [fileId] = deps.uploads.add([longMessageFile(body, now())])
    if (!fileId) return
    longDelivery = { fileId, body, html, reported: last }
    state.longPending = true
    checkLongDelivery()
  }

  function checkLongDelivery() {
    const job = longDelivery
    if (!job || state.busy) return
    if (!deps.uploads.files.some(f => f.id === job.fileId)) {
      // Removing the file calls the message off; its text goes back into the editor.
      longDelivery = null
      state.longPending = false
      giveBack(job.html, job.reported, true)
      return
    }
    if (!deps.uploads.allCompleted) return
    longDelivery = null
    const body = { content: longMessagePreview(job.body), format: 'plain' as const, attachmentIds: deps.uploads.completedIds }
    void deliver(body, job.html, job.reported).finally(() => (state.longPending = false))
  }

  watch(() => [deps.uploads.allCompleted, deps.uploads.files.length], checkLongDelivery)

  // Files kept from an earlier visit may have finished meanwhile: the draft learns of them.
  if (deps.uploads.completedIds.length) saver.change(deps.draftKey(), draftInput(last.html, last.text))

  async function onSend(payload: SendPayload) {
    const html = currentHtml()
    if (deps.editing()) {
      await handOver(() => deps.submit({ content: payload.content, format: payload.format }), html, 'workspace.chat.sendError', { edit: true })
      return
    }
    if (payload.content.length > MAX_BODY_LENGTH) {
      startLongDelivery(payload.content, html)
      return
    }
    const ids = deps.uploads.completedIds
    await deliver({ content: payload.content, format: payload.format, ...(ids.length ? { attachmentIds: ids } : {}) }, html)
  }

  async function onSchedule(payload: SendPayload & { at: string }) {
    const html = currentHtml()
    await handOver(() => deps.submitSchedule({ content: payload.content, format: payload.format }, payload.at), html, 'workspace.chat.schedule.error')
  }

  async function onSlashCommand(text: string) {
    const run = deps.runCommand
    if (!run) return
    await handOver(() => run(text), currentHtml(), 'workspace.chat.slashCommands.error')
  }

  function dispose() {
    saver.flush()
    clearTimeout(errorTimer)
  }

  return { state, onSend, onSchedule, onSlashCommand, onDraftChange, onDraftCleared, flush: saver.flush, dispose }
}
